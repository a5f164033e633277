// flash: up to 16 devices at once from one configuration, each with a record.
// The run is production::FlashRun's; the terminal's tables, lines and JSON are here.
#include "cli/Command.h"
#include "common/StopSignals.h"
#include "common/Terminal.h"
#include "common/TextTable.h"
#include "production/Flash.h"
#include "production/PortList.h"
#include "records/Session.h"
#include "serflash/Statuses.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QThread>

#include <QElapsedTimer>

#include <cstdio>

namespace {

using braxel::Exit;
using braxel::TextColumn;

// A phase of a device that ended before it began.
QString ended(const QString& phase) { return phase == look(Init_Status::Waiting).text ? QStringLiteral("not started") : phase; }

// From 1000 up the figure is in thousands with one decimal, so 11520 gives "11.5k"; below that the
// fraction is cut off, so 999.9 gives "999".
QString rate(double bytesPerSecond) {
    return bytesPerSecond >= 1000 ? QStringLiteral("%1k").arg(bytesPerSecond / 1000, 0, 'f', 1)
                                  : QString::number(qint64(bytesPerSecond));
}

// The columns are matched by position alone: runFlash builds each row as port, phase, percent,
// rate, retries, and a column added or moved here needs the same change there.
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

// The row built after the run must follow this order: port, outcome, firmware, configuration,
// seconds, retries. A number in the third place is the width a column may be narrowed to; OUTCOME
// has none.
const QList<TextColumn>& finalColumns() {
    static const QList<TextColumn> c{{QStringLiteral("PORT"), false, 12, TextColumn::Shorten::Names, 20},
                                     {QStringLiteral("OUTCOME")}, // whole: it is what the row says
                                     {QStringLiteral("FIRMWARE"), false, 10},
                                     {QStringLiteral("CONFIGURATION"), false, 10},
                                     {QStringLiteral("SECONDS"), true},
                                     {QStringLiteral("RETRIES"), true}};
    return c;
}

// Where a run's words go: the tables and the summary on standard output, or on
// standard error when standard output carries the JSON document.
struct Output {
    // Decides info() and infoFile() together. The two must name the same stream, because the
    // terminal is measured through the FILE while the text goes through the QTextStream.
    bool json = false;
    QTextStream& info() const { return json ? braxel::errStream() : braxel::outStream(); }
    std::FILE* infoFile() const { return json ? stderr : stdout; }

    // A request refused before any device was touched: the lines on standard
    // error, and with --json one JSON object on standard output as well.
    int fail(Exit exit, const QString& text) const {
        // A usage mistake gets the pointer to --help on the same line; any other refusal gets the
        // extra line about the devices instead.
        const bool usage = exit == Exit::Usage;
        braxel::errStream() << "braxel-cli flash: " << text
                            << (usage ? QStringLiteral(" (see 'braxel-cli flash --help')") : QString()) << "\n"
                            << (usage ? "" : "No device was touched.\n");
        // Flushed before the JSON is written, so that the message comes first where both streams
        // end in the same terminal.
        braxel::errStream().flush();
        if (json) {
            braxel::outStream() << QJsonDocument(QJsonObject{{"error", text}, {"exit", code(exit)}}).toJson(QJsonDocument::Indented);
            braxel::outStream().flush();
        }
        // Handed back so that the caller can report and leave in one statement, with the same
        // number the JSON carries.
        return code(exit);
    }
};

// The live table, drawn again in place: up over what the last frame left, then
// erased to the end of the screen (which also takes an echoed ^C away).
class LiveTable {
public:
    // The file must be the one behind the stream later given to draw(): the width is measured on
    // the file, the frames are written to the stream.
    explicit LiveTable(std::FILE* file) : m_file(file) {}
    void draw(QTextStream& out, const QList<QStringList>& rows) {
        const int columns = braxel::terminalColumns(m_file);
        // Never the last column: some terminals wrap a line that fills it.
        const QStringList lines = braxel::renderTable(liveColumns(), rows, std::max(20, columns - 1));
        // A terminal that was narrowed may have broken the old lines in two or more.
        int up = 0;
        // Counts the screen rows an old line takes at the present width, rounded up: 100
        // characters in 60 columns take (100 + 59) / 60 = 2 rows, 60 characters take 1. The outer
        // max counts an empty line as one row, the inner one keeps the divisor from being zero.
        for (int length : m_lengths) up += std::max(1, (length + columns - 1) / std::max(1, columns));
        out << "\r";
        // Left out for the first frame, since terminals take a count of 0 as 1 and would move up
        // over a line that is not the table's.
        if (up) out << "\x1b[" << up << "A";
        out << "\x1b[J";
        // The lengths must describe just the frame now on the screen; old ones left in the list
        // would send the next draw too far up, over earlier output.
        m_lengths.clear();
        for (const QString& l : lines) {
            out << l << "\n";
            m_lengths << int(l.size());
        }
        out.flush();
        // Kept for resized(), which compares it with the width at the time it is asked.
        m_columns = columns;
    }
    // Also true before the first draw on a terminal of known width, since m_columns is still 0;
    // the first frame therefore does not wait for the redraw interval.
    bool resized() const { return braxel::terminalColumns(m_file) != m_columns; }

private:
    std::FILE* m_file;
    // Length of each line of the last frame, in order; empty until something was drawn.
    QList<int> m_lengths;
    int m_columns = 0;
};

// A device's line while it runs, or how it ended.
QString phaseOf(const production::FlashRun& run, int i, const production::DeviceProgress& p) {
    // result(i) gives null until the device has ended. From then on the outcome and its reason
    // replace the phase, so both the live table and the plain lines finish on how the device
    // ended.
    if (const production::DeviceResult* r = run.result(i)) return endText(r->record.outcome, r->record.reason);
    return p.phase;
}

// Runs one request from start to exit code: prepare() may refuse it, start() sets the devices
// going, the loop polls and shows them until all have ended, and finish() yields the report that
// the table, the summary and the JSON are made from. The order of these calls matters, as each
// part uses what the one before it left.
int runFlash(const production::FlashRequest& request, bool json) {
    // From here on a signal is a cancel: before any device is touched, it ends the run at once.
    braxel::installStopSignals();
    const Output out{json};
    production::FlashRun run(request);
    // A refusal carries either a job, whose text is asked for with an indent of two blanks, or a
    // plain sentence in record. In both cases the function returns before start().
    if (const auto refusal = run.prepare())
        return out.fail(refusal->exit(), refusal->job ? refusal->job->text(nullptr, QStringLiteral("  ")) : refusal->record);
    const records::Session& session = run.session();
    if (session.interruptedOnOpen() > 0)
        out.info() << "records: " << session.interruptedOnOpen() << " record(s) of a run that was stopped completed as Interrupted\n";
    if (!session.note().isEmpty()) out.info() << "records: " << session.note() << "\n";
    // Catches a signal that came while prepare() was at work. After start() a signal no longer
    // returns from here; the loop turns it into a cancel and waits for the devices.
    if (const int sig = braxel::stopSignal()) return code(braxel::exitForSignal(sig));
    run.start();

    // A live table where the terminal can redraw one; plain lines otherwise.
    const bool live = braxel::canRedraw(out.infoFile());
    LiveTable table(out.infoFile());
    // One entry per device, used for plain lines only. They begin empty, so the first phase that
    // has a text counts as a change and is printed.
    QStringList lastPhases(run.size());
    // The first signal seen, or 0. It is set once, so a second signal neither cancels again nor
    // changes the name and the exit code reported at the end.
    int stoppedBy = 0;
    QElapsedTimer drawn;
    drawn.start();
    bool redrawNow = false;
    while (true) {
        if (const int sig = braxel::stopSignal(); sig && !stoppedBy) {
            stoppedBy = sig;
            // Cancelling does not leave the loop: it goes on until poll() says that all devices
            // have ended, so that each one has its result for the report.
            run.cancel(QStringLiteral("cancelled by ") + braxel::signalName(sig));
            redrawNow = true; // over the ^C the terminal echoed
        }
        // Polled before the output and tested after it: the pass that finds all devices ended
        // still shows their final state before the loop is left.
        const bool all = run.poll();
        // A frame is due every 250 ms, and at once when all have ended, when a signal came or when
        // the width changed. With passes about 50 ms apart, most of them draw nothing.
        if (live && (drawn.elapsed() >= 250 || all || redrawNow || table.resized())) {
            drawn.restart();
            redrawNow = false;
            QList<QStringList> rows;
            for (int i = 0; i < run.size(); ++i) {
                const production::DeviceProgress p = run.progress(i);
                const production::DeviceResult* r = run.result(i);
                // An ended device no longer shows its last progress: it stands at 100 when its
                // outcome is OK and at 0 otherwise, and its rate is set to 0 in the same way. A
                // device that failed at 80 percent thus reads 0%.
                const int percent = r ? (r->record.is(Outcome::OK) ? 100 : 0) : p.percent;
                rows << QStringList{run.port(i), phaseOf(run, i, p), QStringLiteral("%1%").arg(percent),
                                    rate(r ? 0 : p.bytesPerSecond), QString::number(p.retries)};
            }
            table.draw(out.info(), rows);
        } else if (!live) {
            // Without a table a line is written only when a device's phase text changes; percent,
            // rate and retries are left out, which keeps a log file short.
            for (int i = 0; i < run.size(); ++i) {
                const QString phase = phaseOf(run, i, run.progress(i));
                if (phase == lastPhases[i]) continue;
                lastPhases[i] = phase;
                out.info() << run.port(i) << " : " << phase << "\n";
            }
            out.info().flush();
        }
        if (all) break;
        // Sets the pace of the loop, and with it how soon a signal or a finished device is
        // noticed.
        QThread::msleep(50);
    }

    // Called only after poll() has reported all devices ended; everything printed below comes from
    // this report, not from the live progress.
    const production::FlashReport report = run.finish();
    const int count = int(report.devices.size());
    if (!out.json) {
        // The final table fits the terminal; each failure's reason follows its row,
        // whole, broken between words. Into a file or a pipe nothing is shortened.
        const int columns = braxel::terminalColumns(stdout);
        // One column is left free, with 20 as the least: 80 columns give 79, 15 give 20. No width
        // at all gives 0, which below means that reasons are not wrapped.
        const int width = columns > 0 ? std::max(20, columns - 1) : 0;
        QList<QStringList> rows;
        for (const production::DeviceResult& d : report.devices) {
            const records::DeviceRecord& r = d.record;
            rows << QStringList{d.port, r.outcome, ended(r.firmware), ended(r.project), QString::number(r.seconds, 'f', 1),
                                QString::number(r.blocks_retried)};
        }
        const QStringList lines = braxel::renderTable(finalColumns(), rows, width);
        braxel::outStream() << "\n" << lines[0] << "\n";
        for (int i = 0; i < count; ++i) {
            braxel::outStream() << lines[i + 1] << "\n";
            const production::DeviceResult& d = report.devices[size_t(i)];
            // A device written well but not recorded counts as not OK: the line says why.
            const QString why = !d.record.is(Outcome::OK) ? d.record.reason
                                : d.recordError.isEmpty() ? QString()
                                                          : QStringLiteral("written, but not recorded: ") + d.recordError;
            if (!why.isEmpty())
                for (const QString& l : width ? braxel::wrapped(why, width, QStringLiteral("    "))
                                              : QStringList{QStringLiteral("    ") + why})
                    braxel::outStream() << l << "\n";
        }
    }
    // Done with and without --json, since standard error is free for it in both cases.
    for (const production::DeviceResult& d : report.devices)
        if (!d.recordError.isEmpty())
            // Not lost: the whole record goes to the terminal.
            braxel::errStream() << "braxel-cli flash: "
                                << QStringLiteral("%1: not recorded (%2): %3").arg(d.port, d.recordError, d.record.csvLine()) << "\n";
    QTextStream& summary = out.info();
    summary << "SUMMARY : " << count << " device(s), " << report.ok << " OK, " << count - report.ok << " not OK"
            << (stoppedBy ? QStringLiteral(" (cancelled by %1)").arg(braxel::signalName(stoppedBy)) : QString()) << "; "
            << report.recordsWritten << " record(s) written";
    // The server's part appears only when the run had one. Its reason is given once: after the
    // waiting count if records wait, otherwise after the refused count.
    if (report.hasServer) {
        summary << "; " << report.shared.sent << " sent to the server";
        if (report.shared.refused) summary << ", " << report.shared.refused << " refused by it";
        if (report.shared.waiting)
            summary << ", " << report.shared.waiting << " waiting in " << QDir::toNativeSeparators(report.storeFile)
                    << " for the server (" << report.shared.why << ")";
        else if (report.shared.refused)
            summary << " (" << report.shared.why << ")";
        if (!report.plainText.isEmpty()) summary << "; " << report.plainText;
    }
    summary << "\n";
    summary.flush();

    // A signal's code goes before whatever the devices ended with. It is worked out before the
    // JSON, so that "exit" there and the process's exit code are the same number.
    const int result = stoppedBy ? code(braxel::exitForSignal(stoppedBy)) : code(report.exit);
    if (out.json) {
        QJsonArray list;
        for (const production::DeviceResult& d : report.devices) list.append(d.record.json());
        // "cancelled_by" is present in each document, as null when no signal came, while the three
        // server counts below are added only for a run with a server.
        QJsonObject doc{{"devices", list},
                        {"ok", report.ok},
                        {"not_ok", count - report.ok},
                        {"records_written", report.recordsWritten},
                        {"cancelled_by", stoppedBy ? QJsonValue(braxel::signalName(stoppedBy)) : QJsonValue()},
                        {"exit", result}};
        if (report.hasServer) {
            doc.insert(QStringLiteral("sent"), report.shared.sent);
            doc.insert(QStringLiteral("refused"), report.shared.refused);
            doc.insert(QStringLiteral("waiting"), report.shared.waiting);
        }
        braxel::outStream() << QJsonDocument(doc).toJson(QJsonDocument::Indented);
    }
    braxel::outStream().flush();
    braxel::errStream().flush();
    return result;
}

// Holds no state of its own: execute() turns the command line into a FlashRequest and leaves the
// run to runFlash().
class FlashCommand : public Command {
public:
    QString name() const override { return QStringLiteral("flash"); }
    QString summary() const override { return QStringLiteral("write up to 16 devices at once, each with a record"); }

protected:
    // The names given here are the ones execute() asks for by text; a name changed in one place
    // only would no longer be found in the other.
    void define(braxel::CommandLine& cl) const override {
        cl.addArgument(QStringLiteral("CONFIG_FOLDER"), QStringLiteral("The configuration's folder (PROJECTS/NAME)."));
        cl.addOption({QStringLiteral("ports")}, QStringLiteral("The devices' serial ports (device paths), separated by commas."),
                     QStringLiteral("PORT[,PORT...]"));
        cl.addOption({QStringLiteral("what")}, QStringLiteral("both (default), firmware or configuration."), QStringLiteral("WHAT"));
        cl.addOption({QStringLiteral("no-read-back")}, QStringLiteral("Do not read back and compare."));
        cl.addOption({QStringLiteral("label")}, QStringLiteral("Stored with each record (an order or batch number)."),
                     QStringLiteral("TEXT"));
        cl.addOption({QStringLiteral("json")},
                     QStringLiteral("Print one JSON document on standard output (every device's record, the counts and the\n"
                                    "exit code, or the error); progress and the summary go to standard error."));
        cl.addOption({QStringLiteral("plain")},
                     QStringLiteral("Plain lines, no table drawn in place (as into a file, or with TERM=dumb)."));
        cl.setEpilogue(
            QStringLiteral("Compiles the configuration as Update Device does and writes it, with the firmware of\n"
                           "MASTER, into every device, one serial port each; each device's run is appended to the\n"
                           "production record (records.sqlite in the program folder, and the shared server of\n"
                           "BRAXEL_RECORDS when it is set). A configuration with a serial setting the dialog does\n"
                           "not offer is refused ('braxel-cli check' names it); nothing is opened before the\n"
                           "firmware file, the images and the record are found.\n\n") +
            braxel::exitCodeHelp({Exit::OK, Exit::Config, Exit::Usage, Exit::Port, Exit::Protected, Exit::File,
                                  Exit::Transfer, Exit::Verify, Exit::Record, Exit::Hangup, Exit::Cancelled, Exit::Terminated}) +
            QStringLiteral("When devices fail differently, the highest of their codes (3 to 7) is returned.\n"));
    }

    // Every mistake in the options is refused here, before runFlash() is entered and thus before a
    // run object exists.
    int execute(const braxel::CommandLine& cl) override {
        production::FlashRequest r;
        r.folder = cl.argument(0);
        // The ports are an option, not an argument, but there is no default for them, so their
        // absence is checked by hand.
        if (!cl.isSet(QStringLiteral("ports"))) return cl.refuse(QStringLiteral("missing --ports"));
        // The parsed ports go straight into the request; the text returned is the reason for a
        // refusal, and empty means the list was taken.
        if (const QString why = production::parsePortList(cl.value(QStringLiteral("ports")), production::Max_Ports, &r.ports);
            !why.isEmpty())
            return cl.refuse(why);
        const QString what = cl.isSet(QStringLiteral("what")) ? cl.value(QStringLiteral("what")) : QStringLiteral("both");
        // The comparison is exact, letter case included: "Both" is refused.
        if (what == QStringLiteral("both")) r.what = Update_What::Both;
        else if (what == QStringLiteral("firmware")) r.what = Update_What::Firmware;
        else if (what == QStringLiteral("configuration")) r.what = Update_What::Configuration;
        else return cl.refuse(QStringLiteral("--what must be both, firmware or configuration, not '%1'").arg(what));
        r.readBack = !cl.isSet(QStringLiteral("no-read-back"));
        r.label = cl.value(QStringLiteral("label"));
        // Set before runFlash(), which asks only once, ahead of its loop, whether the terminal can
        // redraw.
        braxel::setPlainLines(cl.isSet(QStringLiteral("plain")));
        return runFlash(r, cl.isSet(QStringLiteral("json")));
    }
};

} // namespace

// FlashCommand is local to its file, so this function is how the rest of the program gets one.
std::unique_ptr<Command> makeFlashCommand() { return std::make_unique<FlashCommand>(); }
