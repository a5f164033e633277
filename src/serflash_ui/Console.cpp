/*
 * Runs the automatic sequence on a terminal, without a window. The command line is checked first,
 * then the record is opened, and only then does the sequence run, calling back into lambdas that
 * share runConsole()'s local state. Statuses, progress and the summary go to stdout, while
 * reasons, warnings and the trace go to stderr. A stop signal is noticed in the Pump hook, which
 * aborts the run; the summary is still printed afterwards and the signal decides the exit code.
 */
#include "serflash_ui/Console.h"

#include "common/CommandLine.h"
#include "common/Paths.h"
#include "common/StopSignals.h"
#include "common/Terminal.h"
#include "common/Version.h"
#include "serflash/AutoSequence.h"
#include "serflash/TransferFigures.h"
#include "serflash_ui/SerflashRecord.h"

#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>
#include <mutex>

namespace {

// Makes raw bytes readable on one line: the bytes 41 0D 06 (hex) come out as A\r\x06. The uchar
// cast keeps bytes from 0x80 up from turning negative where char is signed. A backslash in the
// data is printed as it is.
QString printable(const QByteArray& b) {
    QString s;
    for (char c : b) {
        if (c == '\r') s += QStringLiteral("\\r");
        else if (c == '\n') s += QStringLiteral("\\n");
        else if (uchar(c) < 32 || uchar(c) > 126) s += QStringLiteral("\\x%1").arg(uchar(c), 2, 16, QChar(u'0'));
        else s += QChar(c);
    }
    return s;
}

// 1536 gives "1.5 kB/s"; below 1000 the fraction is cut off, so 999.9 gives "999 B/s".
QString rate(double bytesPerSecond) {
    return bytesPerSecond >= 1000 ? QStringLiteral("%1 kB/s").arg(bytesPerSecond / 1000, 0, 'f', 1)
                                  : QStringLiteral("%1 B/s").arg(qint64(bytesPerSecond));
}

} // namespace

QString serflashDescription() {
    return QStringLiteral(
        "Writes the firmware (program area 0, from 0x004000) and the project image (program\n"
        "area 1, from 0x024000) through the device's boot loader, reads them back and compares.\n"
        "\n"
        "  serflash PORT FW FR PW PR FIRMWARE_FILE PROJECT_FILE\n"
        "      the automatic sequence in a window\n"
        "  serflash --console [--trace] PORT FW FR PW PR FIRMWARE_FILE PROJECT_FILE\n"
        "      the same without a window: status lines, progress and a summary\n"
        "  serflash\n"
        "      the manual panel\n"
        "\n"
        "FW writes the firmware and any other word (NO) skips it; FR reads it back and compares\n"
        "(only with FW); PW writes the project image; PR reads it back (only with PW).");
}

int runConsole(const QStringList& argsIn) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    braxel::CommandLine cl(QStringLiteral("serflash"), serflashDescription());
    cl.addOption({QStringLiteral("console")}, QStringLiteral("No window: status lines, progress and a summary on the terminal."));
    cl.addOption({QStringLiteral("trace")}, QStringLiteral("Every frame sent and reply received, time-stamped, on stderr."));
    cl.addOption({QStringLiteral("version")}, QStringLiteral("Show the version."));
    cl.addArgument(QStringLiteral("PORT"), QStringLiteral("The serial port's device path (/dev/ttyUSB0, \\\\.\\COM3)."));
    cl.addArgument(QStringLiteral("FW"), QStringLiteral("FW writes the firmware; any other word skips it."));
    cl.addArgument(QStringLiteral("FR"), QStringLiteral("FR reads the firmware back and compares."));
    cl.addArgument(QStringLiteral("PW"), QStringLiteral("PW writes the project image."));
    cl.addArgument(QStringLiteral("PR"), QStringLiteral("PR reads the project image back and compares."));
    cl.addArgument(QStringLiteral("FIRMWARE_FILE"), QStringLiteral("The firmware file."));
    cl.addArgument(QStringLiteral("PROJECT_FILE"), QStringLiteral("The project image (bank2.bin)."));
    using braxel::Exit;
    cl.setEpilogue(braxel::exitCodeHelp({Exit::OK, Exit::Usage, Exit::Port, Exit::Protected, Exit::File, Exit::Transfer,
                                         Exit::Verify, Exit::Record, Exit::Hangup, Exit::Cancelled, Exit::Terminated}) +
                   QStringLiteral("(console mode; the window's exit code is always 0)\n\n") + braxel::programFolderHelp());
    // A result of zero or more is the exit code to end with; a negative one means carry on.
    if (const int r = cl.handle(argsIn, QStringLiteral("serflash ") + QString::fromLatin1(braxel::kSerflashVersion)); r >= 0)
        return r;
    // Without --console only help, version or a mistake come here.
    if (!cl.isSet(QStringLiteral("console"))) return cl.refuse(QStringLiteral("options are for the console mode: add --console"));
    const bool trace = cl.isSet(QStringLiteral("trace"));
    const QStringList args = cl.arguments();
    // Installed before the record is opened, so that a signal during the opening is picked up by
    // the check that follows it.
    braxel::installStopSignals();
    const SerflashArgs a = SerflashArgs::parse(args);
    if (!a.anyWrite()) {
        err << "Error!!! No update must do into device.\n";
        return braxel::code(Exit::Usage);
    }

    const bool tty = braxel::isTerminal(stdout);
    TAutoSequence seq(a);
    std::mutex traceMutex;
    QElapsedTimer clock;
    clock.start();
    if (trace) {
        seq.Trace = [&](bool sent, const QByteArray& bytes) {
            // One lock per line keeps the lines whole if frames are reported from more than one
            // thread. The time is in seconds since clock.start(): 1234567890 ns prints as 1.235.
            std::lock_guard lock(traceMutex);
            std::fprintf(stderr, "[%10.3f] %s %s\n", double(clock.nsecsElapsed()) / 1e9, sent ? ">" : "<",
                         printable(bytes).toLocal8Bit().constData());
        };
    }
    // The values last printed; Show_Status writes a line only for a status that differs from them.
    int lastI = -1, lastF = -1, lastP = -1;
    bool barOnScreen = false;
    // The bar is redrawn with \r and leaves the cursor on its own line. Without this newline the
    // next text would be written over it.
    auto endBar = [&] {
        if (barOnScreen) out << "\n";
        barOnScreen = false;
    };
    // The record first: no port is opened without one.
    SerflashRecord record;
    if (QString why; !record.open(a.Project_File, &why)) {
        err << "serflash: " << why << "\nNothing was sent to the device.\n";
        return braxel::code(Exit::Record);
    }
    if (!record.note().isEmpty()) {
        err << "serflash: " << record.note() << "\n";
        err.flush();
    }
    // A signal that came in while the record was being opened ends the program here, before the
    // sequence starts.
    if (const int sig = braxel::stopSignal()) return braxel::code(braxel::exitForSignal(sig));
    seq.Journal = &record;
    seq.Show_Status = [&](Init_Status i, Firmware_Status f, Project_Status p) {
        endBar();
        if (int(i) != lastI) out << "INIT : " << look(i).text << "\n";
        if (int(i) != lastI && i == Init_Status::Device_Not_Found) {
            // Why: the port did not open (and what to do about it), it went away, or nothing answered.
            const QString why = seq.report().reason;
            if (!why.isEmpty()) {
                // The two streams are buffered separately; flushing stdout first keeps the INIT
                // line ahead of its reason when both go to one terminal.
                out.flush();
                err << "serflash: " << why << "\n";
                err.flush();
            }
        }
        if (int(f) != lastF) out << "FIRMWARE : " << look(f).text << "\n";
        if (int(p) != lastP) out << "PROJECT : " << look(p).text << "\n";
        lastI = int(i), lastF = int(f), lastP = int(p);
        out.flush();
    };
    QElapsedTimer transfer, shown;
    // Both clocks restart with each transfer, so the rate covers the current transfer alone and
    // its first figures appear one interval after the start.
    seq.Transfer_Started = [&] {
        transfer.start();
        shown.start();
    };
    int stoppedBy = 0;
    seq.Pump = [&] {
        // Only the first signal is kept, so Abort() is called once from here however often Pump
        // runs, and the summary names that signal.
        if (const int sig = braxel::stopSignal(); sig && !stoppedBy) {
            stoppedBy = sig;
            seq.Abort(QStringLiteral("cancelled by ") + braxel::signalName(sig));
        }
        Tarm_SER* w = seq.worker();
        // Nothing to show without a worker, before the first transfer has started its clock, or
        // while the worker is idle.
        if (!w || !transfer.isValid() || w->Request.load() == Tarm_SER::Req_Idle) return;
        // A terminal gets a bar redrawn at most every 100 ms; a pipe or file gets a new line at
        // most every 3 s, which keeps logs short.
        if (shown.elapsed() < (tty ? 100 : 3000)) return;
        shown.restart();
        const TransferFigures t = transferFigures(*w);
        const int pct = t.percent;
        const QString figures =
            QStringLiteral("%1% %2/%3 B %4").arg(pct, 3).arg(t.done).arg(t.size).arg(rate(transferRate(t.done, transfer.elapsed())));
        if (tty) {
            // At 50 percent, 50 * 30 / 100 gives 15 marks and 15 dots. The spaces after the
            // figures cover what a slightly longer earlier line left behind.
            const int width = 30, filled = pct * width / 100;
            out << "\r  [" << QString(filled, u'#') << QString(width - filled, u'.') << "] " << figures << "   ";
            barOnScreen = true;
        } else {
            out << "  progress " << figures << "\n";
        }
        out.flush();
    };
    seq.Run_Auto_Sequence();
    endBar();
    // record is declared after seq and so is destroyed before it; clearing the pointer keeps seq
    // from holding one to a dead object.
    seq.Journal = nullptr;
    record.wait(); // the record's passage to the server
    // Read after wait(), because the thread that talks to the server may set the problem as late
    // as its last step.
    if (const QString problem = record.problem(); !problem.isEmpty()) {
        out.flush();
        err << "serflash: " << problem << "\n";
        err.flush();
    }

    const auto& t = seq.totals;
    QStringList what;
    if (a.Write_Firmware) {
        const char* done = seq.F == Firmware_Status::OK ? (a.Read_Firmware ? "written and verified" : "written") : "not completed";
        // An empty file goes as one block of zeros: rarely what was meant, so said.
        if (seq.F == Firmware_Status::OK && t.firmwareBytes == 0)
            what << QStringLiteral("firmware file empty (0 B): one block of zeros %1").arg(done);
        else
            what << QStringLiteral("firmware %1 B %2").arg(t.firmwareBytes).arg(done);
    }
    if (a.Write_Project)
        what << QStringLiteral("project %1 B %2").arg(t.projectBytes).arg(seq.P == Project_Status::OK ? (a.Read_Project ? "written and verified" : "written") : "not completed");
    const double secs = double(t.elapsedMs) / 1000.0;
    // Data that is read back crosses the line twice: 1000 B of firmware with FR and 500 B of
    // project without PR count as 2500 B, which over 2 s is 1250 B/s.
    const qint64 bytes = t.firmwareBytes * (a.Read_Firmware ? 2 : 1) + t.projectBytes * (a.Read_Project ? 2 : 1);
    // The floor of 0.001 s avoids a division by zero when the elapsed time is 0 ms.
    out << "SUMMARY : " << what.join(QStringLiteral(", ")) << "; " << QString::number(secs, 'f', 1) << " s, "
        << qint64(bytes / qMax(secs, 0.001)) << " B/s, " << t.blocks << " blocks, " << t.retries
        << " blocks retried" << (stoppedBy ? QStringLiteral(" (cancelled by %1)").arg(braxel::signalName(stoppedBy)) : QString())
        << "\n";
    out.flush();
    // A signal takes precedence over the sequence's own result.
    return stoppedBy ? braxel::code(braxel::exitForSignal(stoppedBy)) : seq.exitCode();
}
