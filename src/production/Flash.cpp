#include "production/Flash.h"

#include "comm/ParGenFile.h"
#include "common/Paths.h"
#include "common/StopSignals.h"
#include "common/Terminal.h"
#include "common/TextTable.h"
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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
using braxel::TextColumn;

// One device: its sequence runs on a thread of its own and reports to the device,
// which commits each report to the record (on that thread) and leaves the phase
// for the main thread under the lock.
struct Device : RunJournal {
    explicit Device(std::unique_ptr<records::DeviceJournal> j) : journal(std::move(j)) {}
    void runStarted(const RunReport& r) override { journal->runStarted(r); }
    void runChanged(const RunReport& r) override {
        journal->runChanged(r);
        std::lock_guard guard(lock);
        phase = currentPhase(r);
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

// How a device ended, in one cell.
QString endText(const records::DeviceRecord& r) { return ::endText(r.outcome, r.reason); }

// A phase of a device that ended before it began.
QString ended(const QString& phase) {
    return phase == QStringLiteral("Waiting...") ? QStringLiteral("not started") : phase;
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
    l.phase = d.joined ? endText(d.record) : d.phase;
    l.retries = d.retriesBefore;
    if (d.joined && d.record.outcome == QStringLiteral("OK")) l.percent = 100;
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

const QList<TextColumn>& liveColumns() {
    static const QList<TextColumn> c{
        {QStringLiteral("PORT"), false, 12, TextColumn::Shorten::Names, 20},
        // As wide as "Configuration: Write in Progress..." at least: the table does not jump as phases change.
        {QStringLiteral("PHASE"), false, 16, TextColumn::Shorten::End, 35},
        {QStringLiteral("%"), true},
        {QStringLiteral("B/s"), true},
        {QStringLiteral("RETRIES"), true}};
    return c;
}

const QList<TextColumn>& finalColumns() {
    static const QList<TextColumn> c{{QStringLiteral("PORT"), false, 12, TextColumn::Shorten::Names, 20},
                                     {QStringLiteral("OUTCOME"), false, 10},
                                     {QStringLiteral("FIRMWARE"), false, 10},
                                     {QStringLiteral("CONFIGURATION"), false, 10},
                                     {QStringLiteral("SECONDS"), true},
                                     {QStringLiteral("RETRIES"), true}};
    return c;
}

// Where a run's words go: the tables and the summary on standard output, or on
// standard error when standard output carries the JSON document.
struct Output {
    bool json = false;
    QTextStream& info() const { return json ? braxel::errStream() : braxel::outStream(); }
    std::FILE* infoFile() const { return json ? stderr : stdout; }

    // A request refused before any device was touched: the lines on standard
    // error, and with --json one JSON object on standard output as well.
    int fail(Exit exit, const QString& text) const {
        const bool usage = exit == Exit::Usage;
        braxel::errStream() << "braxel-cli flash: " << text
                            << (usage ? QStringLiteral(" (see 'braxel-cli flash --help')") : QString()) << "\n"
                            << (usage ? "" : "No device was touched.\n");
        braxel::errStream().flush();
        if (json) {
            braxel::outStream() << QJsonDocument(QJsonObject{{"error", text}, {"exit", code(exit)}}).toJson(QJsonDocument::Indented);
            braxel::outStream().flush();
        }
        return code(exit);
    }
};

// The live table, drawn again in place: up over what the last frame left, then
// erased to the end of the screen (which also takes an echoed ^C away).
class LiveTable {
public:
    explicit LiveTable(std::FILE* file) : m_file(file) {}
    void draw(QTextStream& out, const QList<QStringList>& rows) {
        const int columns = braxel::terminalColumns(m_file);
        // Never the last column: some terminals wrap a line that fills it.
        const QStringList lines = braxel::renderTable(liveColumns(), rows, std::max(20, columns - 1));
        // A terminal that was narrowed may have broken the old lines in two or more.
        int up = 0;
        for (int length : m_lengths) up += std::max(1, (length + columns - 1) / std::max(1, columns));
        out << "\r";
        if (up) out << "\x1b[" << up << "A";
        out << "\x1b[J";
        m_lengths.clear();
        for (const QString& l : lines) {
            out << l << "\n";
            m_lengths << int(l.size());
        }
        out.flush();
        m_columns = columns;
    }
    bool resized() const { return braxel::terminalColumns(m_file) != m_columns; }

private:
    std::FILE* m_file;
    QList<int> m_lengths;
    int m_columns = 0;
};

} // namespace

int runFlash(const FlashRequest& request) {
    // From here on a signal is a cancel: before any device is touched, it ends the run at once.
    braxel::installStopSignals();
    const Output out{request.json};
    const QStringList& ports = request.ports;
    const QString& label = request.label;
    const QString folder = QDir::cleanPath(QDir(QDir::fromNativeSeparators(request.folder)).absolutePath());
    if (!QFileInfo(folder).isDir())
        return out.fail(Exit::Usage, QStringLiteral("CONFIG_FOLDER '%1' is not a folder").arg(request.folder));
    UComon::Set_Folders(braxel::programFolder());
    const QString parGen = braxel::joinPath(folder, QStringLiteral("ParGen.xml"));

    // As Update Device: compile both images into the configuration's bin folder;
    // the Ethernet hardware is updated by the other road.
    QString hardware;
    try {
        if (ParGen::hardwareType(parGen) == 1)
            return out.fail(Exit::Usage,
                            QStringLiteral("the configuration's hardware type (%1) is updated over Ethernet, not by serial port")
                                .arg(ParGen::readForDialog(parGen).Hardware_Type));
        hardware = ParGen::readForDialog(parGen).Hardware_Type;
        // A serial value the device would not get as written stops the run before
        // anything is compiled or opened; the rest are said as they are by compile.
        const ValueCheck::Result values = ValueCheck::check(parGen);
        if (values.serialFindings()) {
            QStringList lines{QStringLiteral("the configuration holds serial settings the device would not get as written "
                                             "('braxel-cli check' lists them):")};
            for (const ValueCheck::Finding& f : values.findings) lines << QStringLiteral("  ") + f.line;
            return out.fail(Exit::Config, lines.join(u'\n'));
        }
        TSaveBincc compiler;
        compiler.Compile_Configuration(parGen);
        if (const QString failure = compiler.Save_Bank_Files(folder); !failure.isEmpty())
            return out.fail(Exit::Config, failure);
    } catch (const braxel::XmlError& e) {
        return out.fail(Exit::Config, e.text);
    }

    // Every file a device will get is found before any port is opened.
    {
        const SerflashArgs files = SerflashArgs::parse(
            UpdateLogic::serflashArguments(QString(), int(request.what), request.readBack, UComon::Master_Dir, folder));
        for (const auto& [needed, file, what] : {std::tuple{files.Write_Firmware, files.Firmware_File, "firmware file"},
                                                 std::tuple{files.Write_Project, files.Project_File, "configuration image"}}) {
            if (needed && !QFileInfo(file).isFile())
                return out.fail(Exit::File, QStringLiteral("the %1 %2 does not exist%3")
                                                .arg(QLatin1String(what), QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()),
                                                     QString(what) == QStringLiteral("firmware file")
                                                         ? QStringLiteral(" (firmware files come from the maker, into MASTER)")
                                                         : QString()));
        }
    }

    // The record first: no device is touched without one.
    records::RecordStore store;
    records::RunLock run;
    QString recordError;
    const QString storeFile = records::defaultRecordsFile(braxel::recordsFolder());
    if (!store.open(storeFile, qEnvironmentVariable("BRAXEL_RECORDS"), &recordError) || !run.acquire(storeFile, &recordError))
        return out.fail(Exit::Record, recordError);
    if (store.interruptedOnOpen() > 0)
        out.info() << "records: " << store.interruptedOnOpen() << " record(s) of a run that was stopped completed as Interrupted\n";
    // The shared server: one that answers and refuses this station stops the run
    // here; one that does not answer lets it go on, the records waiting.
    std::unique_ptr<records::Sender> sender;
    if (store.hasServer()) {
        sender = std::make_unique<records::Sender>(storeFile, store.address());
        QString why;
        switch (sender->connect(&why)) {
        case records::Sender::Reach::Refused:
            return out.fail(Exit::Record, QStringLiteral("the record server %1 refuses this station: %2").arg(store.address().shown(), why));
        case records::Sender::Reach::Silent:
            out.info() << "records: the server " << store.address().shown() << " does not answer (" << why
                       << "); the records wait in " << QDir::toNativeSeparators(storeFile) << "\n";
            break;
        case records::Sender::Reach::Answered: sender->sendSoon(); break; // what waits from before
        }
    }

    // A live table where the terminal can redraw one; plain lines otherwise.
    const bool live = braxel::canRedraw(out.infoFile());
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

    LiveTable table(out.infoFile());
    QStringList lastPhases(int(devices.size()));
    int recordsWritten = 0;
    QStringList recordFailures;
    int stoppedBy = 0;
    auto recordFinished = [&] {
        bool ended = false;
        for (auto& d : devices) {
            if (!d->done || d->joined) continue;
            if (d->thread.joinable()) d->thread.join();
            ended = true;
            {
                std::lock_guard guard(d->lock);
                d->record = d->journal->record();
                d->joined = true;
            }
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
    bool redrawNow = false;
    while (true) {
        if (const int sig = braxel::stopSignal(); sig && !stoppedBy) {
            stoppedBy = sig;
            for (auto& d : devices) d->seq->Abort(QStringLiteral("cancelled by ") + braxel::signalName(sig));
            redrawNow = true; // over the ^C the terminal echoed
        }
        recordFinished();
        bool all = true;
        for (auto& d : devices) all = all && d->joined;
        if (live && (drawn.elapsed() >= 250 || all || redrawNow || table.resized())) {
            drawn.restart();
            redrawNow = false;
            QList<QStringList> rows;
            for (auto& d : devices) {
                const Live l = liveOf(*d);
                rows << QStringList{d->port, l.phase, QStringLiteral("%1%").arg(l.percent), rate(l.bytesPerSecond),
                                    QString::number(l.retries)};
            }
            table.draw(out.info(), rows);
        } else if (!live) {
            for (size_t i = 0; i < devices.size(); ++i) {
                const QString phase = liveOf(*devices[i]).phase;
                if (phase == lastPhases[int(i)]) continue;
                lastPhases[int(i)] = phase;
                out.info() << devices[i]->port << " : " << phase << "\n";
            }
            out.info().flush();
        }
        if (all) break;
        QThread::msleep(50);
    }

    int ok = 0, exitCode = 0;
    for (auto& d : devices) {
        if (d->record.outcome == QStringLiteral("OK")) ++ok;
        else exitCode = std::max(exitCode, d->seq->exitCode());
    }
    if (!out.json) {
        // The final table fits the terminal; each failure's reason follows its row,
        // whole, broken between words. Into a file or a pipe nothing is shortened.
        const int columns = braxel::terminalColumns(stdout);
        const int width = columns > 0 ? std::max(20, columns - 1) : 0;
        QList<QStringList> rows;
        for (auto& d : devices) {
            const records::DeviceRecord& r = d->record;
            rows << QStringList{d->port, r.outcome, ended(r.firmware), ended(r.project), QString::number(r.seconds, 'f', 1),
                                QString::number(r.blocks_retried)};
        }
        const QStringList lines = braxel::renderTable(finalColumns(), rows, width);
        braxel::outStream() << "\n" << lines[0] << "\n";
        for (size_t i = 0; i < devices.size(); ++i) {
            braxel::outStream() << lines[int(i) + 1] << "\n";
            const records::DeviceRecord& r = devices[i]->record;
            if (r.outcome != QStringLiteral("OK") && !r.reason.isEmpty())
                for (const QString& l : width ? braxel::wrapped(r.reason, width, QStringLiteral("    "))
                                              : QStringList{QStringLiteral("    ") + r.reason})
                    braxel::outStream() << l << "\n";
        }
    }
    for (const QString& f : recordFailures) braxel::errStream() << "braxel-cli flash: " << f << "\n";
    // The run ends soon after its last device, whatever the server does.
    records::Sender::Result shared;
    if (sender) shared = sender->finish();
    QTextStream& summary = out.info();
    summary << "SUMMARY : " << devices.size() << " device(s), " << ok << " OK, " << int(devices.size()) - ok << " not OK"
            << (stoppedBy ? QStringLiteral(" (cancelled by %1)").arg(braxel::signalName(stoppedBy)) : QString()) << "; "
            << recordsWritten << " record(s) written";
    if (sender) {
        summary << "; " << shared.sent << " sent to the server";
        if (shared.refused) summary << ", " << shared.refused << " refused by it";
        if (shared.waiting)
            summary << ", " << shared.waiting << " waiting in " << QDir::toNativeSeparators(storeFile) << " for the server ("
                    << shared.why << ")";
    }
    summary << "\n";
    summary.flush();

    int result = exitCode;
    if (stoppedBy) result = code(braxel::exitForSignal(stoppedBy));
    else if (!recordFailures.isEmpty()) result = std::max(exitCode, code(Exit::Record));
    if (out.json) {
        QJsonArray list;
        for (auto& d : devices) list.append(d->record.json());
        QJsonObject doc{{"devices", list},
                        {"ok", ok},
                        {"not_ok", int(devices.size()) - ok},
                        {"records_written", recordsWritten},
                        {"cancelled_by", stoppedBy ? QJsonValue(braxel::signalName(stoppedBy)) : QJsonValue()},
                        {"exit", result}};
        if (sender) {
            doc.insert(QStringLiteral("sent"), shared.sent);
            doc.insert(QStringLiteral("refused"), shared.refused);
            doc.insert(QStringLiteral("waiting"), shared.waiting);
        }
        braxel::outStream() << QJsonDocument(doc).toJson(QJsonDocument::Indented);
    }
    braxel::outStream().flush();
    braxel::errStream().flush();
    return result;
}

} // namespace production
