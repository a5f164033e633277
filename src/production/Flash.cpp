#include "production/Flash.h"

#include "comm/ParGenFile.h"
#include "common/Paths.h"
#include "common/StopSignals.h"
#include "common/Terminal.h"
#include "common/XmlKeys.h"
#include "image/USaveBincc.h"
#include "image/ValueCheck.h"
#include "records/Records.h"
#include "records/Sender.h"
#include "serflash/AutoSequence.h"
#include "serflash/TransferFigures.h"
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
#include <tuple>
#include <vector>

namespace production {

namespace {

using braxel::Exit;

int usage(const QString& what) {
    braxel::errStream() << "braxel-cli flash: " << what << " (see 'braxel-cli flash --help')\n";
    braxel::errStream().flush();
    return code(Exit::Usage);
}

QString phaseText(Init_Status i, Firmware_Status f, Project_Status p);

// One device: its sequence runs on a thread of its own and reports to the device,
// which commits each report to the record (on that thread) and leaves the phase
// for the main thread under the lock.
struct Device : RunJournal {
    explicit Device(std::unique_ptr<records::DeviceJournal> j) : journal(std::move(j)) {}
    void runStarted(const RunReport& r) override { journal->runStarted(r); }
    void runChanged(const RunReport& r) override {
        journal->runChanged(r);
        std::lock_guard guard(lock);
        phase = phaseText(r.init, r.firmware, r.project);
    }
    void runEnded(const RunReport& r) override { journal->runEnded(r); }

    std::unique_ptr<records::DeviceJournal> journal;

    QString port;
    std::unique_ptr<TAutoSequence> seq;
    std::thread thread;
    std::atomic<bool> done{false};
    bool joined = false;
    records::DeviceRecord record; // once joined

    std::mutex lock;
    QString phase = QStringLiteral("Waiting...");
    qint64 retriesBefore = 0;
    QElapsedTimer transfer;
};

QString phaseText(Init_Status i, Firmware_Status f, Project_Status p) {
    // The phase that runs, else the last one that ended.
    const QString init = QStringLiteral("Init: ") + look(i).text;
    const QString firmware = QStringLiteral("Firmware: ") + look(f).text;
    const QString configuration = QStringLiteral("Configuration: ") + look(p).text;
    if (i != Init_Status::OK) return init;
    if (running(f)) return firmware;
    if (running(p)) return configuration;
    if (failed(f)) return firmware;
    if (int(p) >= int(Project_Status::OK)) return configuration;
    if (f == Firmware_Status::OK) return firmware;
    return init;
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
            const TransferFigures t = transferFigures(*w);
            l.percent = t.percent;
            l.bytesPerSecond = transferRate(t.done, d.transfer.elapsed());
        }
    }
    return l;
}

QString tableRow(const QString& port, const QString& phase, const QString& pct, const QString& bps, const QString& retries) {
    return QStringLiteral("%1 %2 %3 %4 %5").arg(port, -20).arg(phase, -36).arg(pct, 4).arg(bps, 8).arg(retries, 7);
}

} // namespace

int runFlash(const FlashRequest& request) {
    // From here on a signal is a cancel: before any device is touched, it ends the run at once.
    braxel::installStopSignals();
    const QStringList& ports = request.ports;
    const QString& label = request.label;
    const QString folder = QDir::cleanPath(QDir(QDir::fromNativeSeparators(request.folder)).absolutePath());
    if (!QFileInfo(folder).isDir()) return usage(QStringLiteral("CONFIG_FOLDER '%1' is not a folder").arg(request.folder));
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
        // A serial value the device would not get as written stops the run before
        // anything is compiled or opened; the rest are said as they are by compile.
        const ValueCheck::Result values = ValueCheck::check(parGen);
        if (values.serialFindings()) {
            braxel::errStream() << "braxel-cli flash: the configuration holds serial settings the device would not get "
                                   "as written ('braxel-cli check' lists them):\n";
            for (const ValueCheck::Finding& f : values.findings) braxel::errStream() << "  " << f.line << "\n";
            braxel::errStream() << "No device was touched.\n";
            return code(Exit::Config);
        }
        TSaveBincc compiler;
        compiler.Compile_Configuration(parGen);
        if (const QString failure = compiler.Save_Bank_Files(folder); !failure.isEmpty()) {
            braxel::errStream() << "braxel-cli flash: " << failure << "\n";
            return code(Exit::Config);
        }
    } catch (const braxel::XmlError& e) {
        braxel::errStream() << "braxel-cli flash: " << e.text << "\n";
        return code(Exit::Config);
    }

    // Every file a device will get is found before any port is opened.
    {
        const SerflashArgs files = SerflashArgs::parse(
            UpdateLogic::serflashArguments(QString(), int(request.what), request.readBack, UComon::Master_Dir, folder));
        for (const auto& [needed, file, what] : {std::tuple{files.Write_Firmware, files.Firmware_File, "firmware file"},
                                                 std::tuple{files.Write_Project, files.Project_File, "configuration image"}}) {
            if (needed && !QFileInfo(file).isFile()) {
                braxel::errStream() << "braxel-cli flash: the " << what << " " << QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())
                                    << " does not exist" << (QString(what) == QStringLiteral("firmware file")
                                                                 ? " (firmware files come from the maker, into MASTER)"
                                                                 : "")
                                    << "\nNo device was touched.\n";
                return code(Exit::File);
            }
        }
    }

    // The record first: no device is touched without one.
    records::RecordStore store;
    records::RunLock run;
    QString recordError;
    const QString storeFile = records::defaultRecordsFile(UComon::Exe_Dir);
    if (!store.open(storeFile, qEnvironmentVariable("BRAXEL_RECORDS"), &recordError) || !run.acquire(storeFile, &recordError)) {
        braxel::errStream() << "braxel-cli flash: " << recordError << "\nNo device was touched.\n";
        return code(Exit::Record);
    }
    if (store.interruptedOnOpen() > 0)
        braxel::outStream() << "records: " << store.interruptedOnOpen()
                            << " record(s) of a run that was stopped completed as Interrupted\n";
    // The shared server: one that answers and refuses this station stops the run
    // here; one that does not answer lets it go on, the records waiting.
    std::unique_ptr<records::Sender> sender;
    if (store.hasServer()) {
        sender = std::make_unique<records::Sender>(storeFile, store.address());
        QString why;
        switch (sender->connect(&why)) {
        case records::Sender::Reach::Refused:
            braxel::errStream() << "braxel-cli flash: the record server " << store.address().shown()
                                << " refuses this station: " << why << "\nNo device was touched.\n";
            return code(Exit::Record);
        case records::Sender::Reach::Silent:
            braxel::outStream() << "records: the server " << store.address().shown() << " does not answer (" << why
                                << "); the records wait in " << QDir::toNativeSeparators(storeFile) << "\n";
            break;
        case records::Sender::Reach::Answered: sender->sendSoon(); break; // what waits from before
        }
    }

    const bool tty = braxel::isTerminal(stdout);
    std::vector<std::unique_ptr<Device>> devices;
    records::DeviceRecord context;
    context.station = records::stationName();
    context.label = label;
    context.configuration = QFileInfo(folder).fileName();
    context.hardware_type = hardware;
    context.version = QStringLiteral("braxel-cli ") + UComon::Software_Version;
    for (int i = 0; i < ports.size(); ++i) {
        auto d = std::make_unique<Device>(
            std::make_unique<records::DeviceJournal>(storeFile, run.id(), context, store.hasServer()));
        d->port = ports[i];
        const QStringList serflashArgs =
            UpdateLogic::serflashArguments(ports[i], int(request.what), request.readBack, UComon::Master_Dir, folder);
        d->seq = std::make_unique<TAutoSequence>(SerflashArgs::parse(serflashArgs));
        // Two devices, of this run or of another on the same station, never share a read-back file.
        d->seq->Read_Back_Tag = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(i + 1);
        Device* dev = d.get();
        d->seq->Journal = dev;
        d->seq->Transfer_Started = [dev] {
            std::lock_guard guard(dev->lock);
            dev->retriesBefore = dev->seq->totals.retries;
            dev->transfer.start();
        };
        devices.push_back(std::move(d));
    }

    if (const int sig = braxel::stopSignal()) return code(braxel::exitForSignal(sig));
    for (auto& d : devices) d->thread = std::thread([dev = d.get()] {
        dev->seq->Run_Auto_Sequence();
        dev->done = true;
    });

    int linesOnScreen = 0;
    QStringList lastPhases(int(devices.size()));
    int recordsWritten = 0;
    QStringList recordFailures;
    int stoppedBy = 0;
    auto recordFinished = [&] {
        bool ended = false;
        for (auto& d : devices) {
            if (!d->done || d->joined) continue;
            if (d->thread.joinable()) d->thread.join();
            d->joined = true;
            ended = true;
            d->record = d->journal->record();
            if (const QString why = d->journal->error(); !why.isEmpty()) {
                // Not lost: the whole record goes to the terminal.
                recordFailures << QStringLiteral("%1: not recorded (%2): %3").arg(d->port, why, d->record.csvLine());
                continue;
            }
            ++recordsWritten;
        }
        if (ended && sender) sender->sendSoon();
    };
    QElapsedTimer drawn;
    drawn.start();
    while (true) {
        if (const int sig = braxel::stopSignal(); sig && !stoppedBy) {
            stoppedBy = sig;
            for (auto& d : devices) d->seq->Abort(QStringLiteral("cancelled by ") + braxel::signalName(sig));
        }
        recordFinished();
        bool all = true;
        for (auto& d : devices) all = all && d->joined;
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
    // The run ends soon after its last device, whatever the server does.
    records::Sender::Result shared;
    if (sender) shared = sender->finish();
    braxel::outStream() << "SUMMARY : " << devices.size() << " device(s), " << ok << " OK, " << int(devices.size()) - ok
          << " not OK" << (stoppedBy ? QStringLiteral(" (cancelled by %1)").arg(braxel::signalName(stoppedBy)) : QString()) << "; " << recordsWritten
          << " record(s) written";
    if (sender) {
        braxel::outStream() << "; " << shared.sent << " sent to the server";
        if (shared.refused) braxel::outStream() << ", " << shared.refused << " refused by it";
        if (shared.waiting)
            braxel::outStream() << ", " << shared.waiting << " waiting in " << QDir::toNativeSeparators(storeFile)
                                << " for the server (" << shared.why << ")";
    }
    braxel::outStream() << "\n";
    braxel::outStream().flush();
    braxel::errStream().flush();
    if (stoppedBy) return code(braxel::exitForSignal(stoppedBy));
    if (!recordFailures.isEmpty()) return std::max(exitCode, code(Exit::Record));
    return exitCode;
}

} // namespace production
