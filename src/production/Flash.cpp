#include "production/Flash.h"

#include "comm/ParGenFile.h"
#include "common/Paths.h"
#include "common/Terminal.h"
#include "common/XmlKeys.h"
#include "image/USaveBincc.h"
#include "records/Records.h"
#include "serflash/AutoSequence.h"
#include "state/UComon.h"
#include "update/UpdateLogic.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace production {

const char* const kFlashUsage =
    "Usage: braxel-cli flash CONFIG_FOLDER --ports PORT[,PORT...] [OPTIONS]\n"
    "Compiles the configuration as Update Device does and writes it, with the firmware of\n"
    "MASTER, into up to 16 devices at once, one serial port each; every device's run is\n"
    "appended to the production record.\n"
    "\n"
    "  --ports LIST     the devices' serial ports (device paths), separated by commas\n"
    "  --what WHAT      both (default), firmware or configuration\n"
    "  --no-read-back   do not read back and compare\n"
    "  --label TEXT     stored with each record (an order or batch number)\n"
    "\n"
    "Records: records.sqlite in the program folder; BRAXEL_RECORDS=postgresql://USER@HOST[:PORT]/DB\n"
    "sends them to a shared PostgreSQL server as well (password in PGPASSWORD or ~/.pgpass).\n"
    "Exit codes: 0 every device OK; else the highest of 3 port, 4 protected, 5 file,\n"
    "6 transfer, 7 read-back that a device got; 1 the configuration could not be compiled;\n"
    "2 usage; 8 the record cannot be written; 130 cancelled (Ctrl-C).\n";

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
void onInterrupt(int) { g_interrupted = 1; }

int usage(const QString& what) {
    braxel::errStream() << "braxel-cli flash: " << what << "\n" << "Try 'braxel-cli flash --help'.\n";
    braxel::errStream().flush();
    return Exit_Usage;
}

// One device: its sequence runs on a thread of its own; the main thread reads
// what the callbacks left under the lock.
struct Device {
    QString port;
    std::unique_ptr<TAutoSequence> seq;
    std::thread thread;
    std::atomic<bool> done{false};
    bool recorded = false;
    records::DeviceRecord record; // once recorded

    std::mutex lock;
    QString phase = QStringLiteral("Waiting...");
    qint64 retriesBefore = 0;
    QElapsedTimer transfer;
};

QString phaseText(int i, int f, int p) {
    // The phase that runs, else the last one that ended.
    if (i != 1) return QStringLiteral("Init: ") + initStatus(i).text;
    if (f == 3 || f == 4) return QStringLiteral("Firmware: ") + firmwareStatus(f).text;
    if (p == 3 || p == 4) return QStringLiteral("Configuration: ") + projectStatus(p).text;
    if (f >= 5) return QStringLiteral("Firmware: ") + firmwareStatus(f).text;
    if (p >= 2) return QStringLiteral("Configuration: ") + projectStatus(p).text;
    if (f == 2) return QStringLiteral("Firmware: ") + firmwareStatus(f).text;
    return QStringLiteral("Init: ") + initStatus(i).text;
}

QString rate(double bytesPerSecond) {
    return bytesPerSecond >= 1000 ? QStringLiteral("%1k").arg(bytesPerSecond / 1000, 0, 'f', 1)
                                  : QString::number(qint64(bytesPerSecond));
}

struct Live {
    int percent = 0;
    double bytesPerSecond = 0;
    qint64 retries = 0;
    QString phase;
};

Live liveOf(Device& d) {
    Live l;
    std::lock_guard guard(d.lock);
    l.phase = d.phase;
    l.retries = d.retriesBefore;
    if (d.done && l.phase.endsWith(QStringLiteral(": OK"))) l.percent = 100;
    if (Tarm_SER* w = d.seq->worker()) {
        l.retries += w->Retry_Count;
        if (w->Request.load() != Tarm_SER::Req_Idle && d.transfer.isValid()) {
            const qint64 span = qint64(w->End_Address) - qint64(w->Start_Address) + 1;
            const qint64 done = qBound<qint64>(0, qint64(w->Current_Address) - qint64(w->Start_Address), span);
            l.percent = int(done * 100 / qMax<qint64>(span, 1));
            l.bytesPerSecond = double(done) * 1000.0 / double(qMax<qint64>(d.transfer.elapsed(), 1));
        }
    }
    return l;
}

QString tableRow(const QString& port, const QString& phase, const QString& pct, const QString& bps, const QString& retries) {
    return QStringLiteral("%1 %2 %3 %4 %5").arg(port, -20).arg(phase, -36).arg(pct, 4).arg(bps, 8).arg(retries, 7);
}

} // namespace

int runFlash(const QStringList& argsIn) {
    if (argsIn.contains(QStringLiteral("--help"))) {
        braxel::outStream() << kFlashUsage;
        return 0;
    }
    QString folderArg, portsArg, what = QStringLiteral("both"), label;
    bool readBack = true, portsGiven = false;
    for (int i = 0; i < argsIn.size(); ++i) {
        const QString a = argsIn[i];
        auto value = [&](QString& into) {
            if (i + 1 >= argsIn.size()) return false;
            into = argsIn[++i];
            return true;
        };
        if (a == QStringLiteral("--ports")) {
            if (!value(portsArg)) return usage(QStringLiteral("--ports needs a list of ports"));
            portsGiven = true;
        } else if (a == QStringLiteral("--what")) {
            if (!value(what)) return usage(QStringLiteral("--what needs both, firmware or configuration"));
        } else if (a == QStringLiteral("--label")) {
            if (!value(label)) return usage(QStringLiteral("--label needs a text"));
        } else if (a == QStringLiteral("--no-read-back")) {
            readBack = false;
        } else if (a.startsWith(QStringLiteral("--"))) {
            return usage(QStringLiteral("unknown option '%1'").arg(a));
        } else if (folderArg.isEmpty()) {
            folderArg = a;
        } else {
            return usage(QStringLiteral("unexpected argument '%1'").arg(a));
        }
    }
    if (folderArg.isEmpty()) return usage(QStringLiteral("missing CONFIG_FOLDER"));
    if (!portsGiven) return usage(QStringLiteral("missing --ports"));
    const int option = what == QStringLiteral("both")          ? 0
                       : what == QStringLiteral("firmware")      ? 1
                       : what == QStringLiteral("configuration") ? 2
                                                                 : -1;
    if (option < 0) return usage(QStringLiteral("--what must be both, firmware or configuration, not '%1'").arg(what));
    QStringList ports;
    for (const QString& p : portsArg.split(u',')) {
        const QString port = p.trimmed();
        if (port.isEmpty()) return usage(QStringLiteral("an empty port name in --ports '%1'").arg(portsArg));
        const QString canonical = QFileInfo(port).canonicalFilePath();
        for (const QString& seen : ports)
            if (seen == port || (!canonical.isEmpty() && QFileInfo(seen).canonicalFilePath() == canonical))
                return usage(QStringLiteral("port '%1' is given twice").arg(port));
        ports << port;
    }
    if (ports.size() > Max_Ports)
        return usage(QStringLiteral("%1 ports given; at most %2 devices are written at once").arg(ports.size()).arg(Max_Ports));

    const QString folder = QDir::cleanPath(QDir(QDir::fromNativeSeparators(folderArg)).absolutePath());
    if (!QFileInfo(folder).isDir()) return usage(QStringLiteral("CONFIG_FOLDER '%1' is not a folder").arg(folderArg));
    UComon::Set_Folders(braxel::programFolder());
    const QString parGen = braxel::joinPath(folder, QStringLiteral("ParGen.xml"));

    // As Update Device: compile both images into the configuration's bin folder;
    // the Ethernet hardware is updated by the other road.
    QString hardware;
    try {
        if (ParGen::hardwareType(parGen) == 1)
            return usage(QStringLiteral("the configuration's hardware type (%1) is updated over Ethernet, not by serial port")
                             .arg(ParGen::readForDialog(parGen).Hardware_Type));
        hardware = ParGen::readForDialog(parGen).Hardware_Type;
        TSaveBincc compiler;
        compiler.Compile_Configuration(parGen);
        if (const QString failure = compiler.Save_Bank_Files(folder); !failure.isEmpty()) {
            braxel::errStream() << "braxel-cli flash: " << failure << "\n";
            return Exit_Compile;
        }
    } catch (const braxel::XmlError& e) {
        braxel::errStream() << "braxel-cli flash: " << e.text << "\n";
        return Exit_Compile;
    }

    records::RecordStore store;
    QString recordError;
    if (!store.open(records::defaultRecordsFile(UComon::Exe_Dir), qEnvironmentVariable("BRAXEL_RECORDS"), &recordError)) {
        braxel::errStream() << "braxel-cli flash: " << recordError << "\nNo device was touched.\n";
        return Exit_Record;
    }
    if (store.hasServer() && store.pendingCount() > 0) {
        const int before = store.pendingCount();
        const int left = store.sendPending(&recordError);
        braxel::outStream() << "records: " << before - left << " waiting record(s) sent to the server"
              << (left ? QStringLiteral(", %1 still waiting").arg(left) : QString()) << "\n";
    }

    const bool tty = braxel::isTerminal(stdout);
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < ports.size(); ++i) {
        auto d = std::make_unique<Device>();
        d->port = ports[i];
        const QStringList serflashArgs =
            UpdateLogic::serflashArguments(ports[i], option, readBack, UComon::Master_Dir, folder);
        d->seq = std::make_unique<TAutoSequence>(SerflashArgs::parse(serflashArgs));
        // Two devices, of this run or of another on the same station, never share a read-back file.
        d->seq->Read_Back_Tag = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(i + 1);
        Device* dev = d.get();
        d->seq->Show_Status = [dev](int ii, int f, int p) {
            std::lock_guard guard(dev->lock);
            dev->phase = phaseText(ii, f, p);
        };
        d->seq->Transfer_Started = [dev] {
            std::lock_guard guard(dev->lock);
            dev->retriesBefore = dev->seq->totals.retries;
            dev->transfer.start();
        };
        devices.push_back(std::move(d));
    }

    g_interrupted = 0;
    auto previous = std::signal(SIGINT, onInterrupt);
    for (auto& d : devices) d->thread = std::thread([dev = d.get()] {
        dev->seq->Run_Auto_Sequence();
        dev->done = true;
    });

    int linesOnScreen = 0;
    QStringList lastPhases(int(devices.size()));
    int recordsWritten = 0, recordsWaiting = 0;
    QStringList recordFailures;
    bool cancelled = false;
    auto recordFinished = [&] {
        for (auto& d : devices) {
            if (!d->done || d->recorded) continue;
            if (d->thread.joinable()) d->thread.join();
            d->recorded = true;
            records::DeviceRecord& r = d->record;
            r = d->seq->record();
            r.station = records::stationName();
            r.label = label;
            r.configuration = QFileInfo(folder).fileName();
            r.hardware_type = hardware;
            r.version = QStringLiteral("braxel-cli ") + UComon::Software_Version;
            QString why;
            if (!store.append(r, &why)) {
                // Not lost: the whole record goes to the terminal.
                recordFailures << QStringLiteral("%1: not recorded (%2): %3").arg(d->port, why, r.csvLine());
                continue;
            }
            ++recordsWritten;
            if (!r.sent) ++recordsWaiting;
        }
    };
    QElapsedTimer drawn;
    drawn.start();
    while (true) {
        if (g_interrupted && !cancelled) {
            cancelled = true;
            for (auto& d : devices) d->seq->Abort();
        }
        recordFinished();
        bool all = true;
        for (auto& d : devices) all = all && d->recorded;
        if (tty && (drawn.elapsed() >= 250 || all)) {
            drawn.restart();
            if (linesOnScreen) braxel::outStream() << "\x1b[" << linesOnScreen << "A";
            braxel::outStream() << "\x1b[2K" << tableRow(QStringLiteral("PORT"), QStringLiteral("PHASE"), QStringLiteral("%"),
                                            QStringLiteral("B/s"), QStringLiteral("RETRIES"))
                  << "\n";
            for (auto& d : devices) {
                const Live l = liveOf(*d);
                braxel::outStream() << "\x1b[2K"
                      << tableRow(d->port, l.phase, QStringLiteral("%1%").arg(l.percent), rate(l.bytesPerSecond),
                                  QString::number(l.retries))
                      << "\n";
            }
            linesOnScreen = int(devices.size()) + 1;
            braxel::outStream().flush();
        } else if (!tty) {
            for (size_t i = 0; i < devices.size(); ++i) {
                const QString phase = liveOf(*devices[i]).phase;
                if (phase == lastPhases[int(i)]) continue;
                lastPhases[int(i)] = phase;
                braxel::outStream() << devices[i]->port << " : " << phase << "\n";
            }
            braxel::outStream().flush();
        }
        if (all) break;
        QThread::msleep(50);
    }
    std::signal(SIGINT, previous);

    braxel::outStream() << "\n" << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                         .arg(QStringLiteral("PORT"), -20)
                         .arg(QStringLiteral("OUTCOME"), -18)
                         .arg(QStringLiteral("INIT"), -16)
                         .arg(QStringLiteral("FIRMWARE"), -22)
                         .arg(QStringLiteral("CONFIGURATION"), -22)
                         .arg(QStringLiteral("SECONDS"), 8)
                         .arg(QStringLiteral("RETRIES"), 7)
          << "\n";
    int ok = 0, exitCode = 0;
    for (auto& d : devices) {
        const records::DeviceRecord& r = d->record;
        braxel::outStream() << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                     .arg(d->port, -20)
                     .arg(r.outcome, -18)
                     .arg(r.init, -16)
                     .arg(r.firmware, -22)
                     .arg(r.project, -22)
                     .arg(QString::number(r.seconds, 'f', 1), 8)
                     .arg(r.blocks_retried, 7)
              << "\n";
        if (r.outcome == QStringLiteral("OK")) ++ok;
        else exitCode = std::max(exitCode, d->seq->exitCode());
    }
    for (const QString& f : recordFailures) braxel::errStream() << "braxel-cli flash: " << f << "\n";
    braxel::outStream() << "SUMMARY : " << devices.size() << " device(s), " << ok << " OK, " << int(devices.size()) - ok
          << " not OK" << (cancelled ? QStringLiteral(" (cancelled)") : QString()) << "; " << recordsWritten
          << " record(s) written";
    if (recordsWaiting)
        braxel::outStream() << ", " << recordsWaiting << " waiting in " << QDir::toNativeSeparators(records::defaultRecordsFile(UComon::Exe_Dir))
              << " for the server (" << recordError << ")";
    braxel::outStream() << "\n";
    braxel::outStream().flush();
    braxel::errStream().flush();
    if (cancelled) return Exit_Cancelled;
    if (!recordFailures.isEmpty()) return std::max(exitCode, Exit_Record);
    return exitCode;
}

int runRecords(const QStringList& args) {
    QDateTime since;
    QString port;
    bool csv = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == QStringLiteral("--csv")) {
            csv = true;
        } else if (a == QStringLiteral("--since") && i + 1 < args.size()) {
            const QString v = args[++i];
            since = QDateTime::fromString(v, Qt::ISODate);
            if (!since.isValid()) since = QDateTime(QDate::fromString(v, Qt::ISODate), QTime(0, 0), Qt::UTC);
            if (!since.isValid()) {
                braxel::errStream() << "braxel-cli records: --since expects a date (2026-12-01) or a time (2026-12-01T08:00:00Z), not '"
                      << v << "'\n";
                return Exit_Usage;
            }
            if (since.timeSpec() == Qt::LocalTime && v.size() > 10 && !v.endsWith(u'Z')) since.setTimeSpec(Qt::UTC);
        } else if (a == QStringLiteral("--port") && i + 1 < args.size()) {
            port = args[++i];
        } else {
            braxel::errStream() << "braxel-cli records: unexpected argument '" << a << "'\n"
                  << "Usage: braxel-cli records [--since DATE] [--port PORT] [--csv]\n";
            return Exit_Usage;
        }
    }
    records::RecordStore store;
    QString error;
    QList<records::DeviceRecord> list;
    if (!store.open(records::defaultRecordsFile(braxel::programFolder()), qEnvironmentVariable("BRAXEL_RECORDS"), &error) ||
        !store.list(since, port, &list, &error)) {
        braxel::errStream() << "braxel-cli records: " << error << "\n";
        return Exit_Record;
    }
    if (csv) {
        // RFC 4180: a header, CRLF line ends.
        braxel::outStream() << records::DeviceRecord::columns().join(u',') << "\r\n";
        for (const auto& r : list) braxel::outStream() << r.csvLine() << "\r\n";
        return 0;
    }
    for (const auto& r : list)
        braxel::outStream() << r.time.toString(Qt::ISODate) << "  " << QString(r.port).leftJustified(20) << " "
              << QString(r.outcome).leftJustified(24) << " " << r.configuration << (r.label.isEmpty() ? "" : " [" + r.label + "]")
              << "  " << r.bytes_verified << "/" << r.bytes_written << " B verified, " << QString::number(r.seconds, 'f', 1)
              << " s, " << r.blocks_retried << " retried, " << r.station << "\n";
    braxel::outStream() << list.size() << " record(s)\n";
    return 0;
}

} // namespace production
