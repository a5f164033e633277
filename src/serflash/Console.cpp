#include "serflash/Console.h"

#include "common/Terminal.h"
#include "serflash/AutoSequence.h"
#include "serflash/Uprogress.h"

#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>
#include <mutex>

const char* const kSerflashUsage =
    "Usage: serflash PORT FW FR PW PR FIRMWARE_FILE PROJECT_FILE\n"
    "       serflash --console [--trace] PORT FW FR PW PR FIRMWARE_FILE PROJECT_FILE\n"
    "       serflash            (no parameters: the manual panel)\n"
    "\n"
    "Writes the firmware (program area 0, from 0x004000) and the project image (program\n"
    "area 1, from 0x024000) through the device's boot loader, reads them back and compares.\n"
    "\n"
    "  PORT           the serial port's device path (/dev/ttyUSB0, \\\\.\\COM3)\n"
    "  FW             FW writes the firmware, any other word (NO) skips it\n"
    "  FR             FR reads the firmware back and compares (only with FW)\n"
    "  PW             PW writes the project image\n"
    "  PR             PR reads the project image back and compares (only with PW)\n"
    "\n"
    "  --console      no window: status lines, progress and a summary on the terminal\n"
    "  --trace        (console) every frame sent and reply received, time-stamped, on stderr\n"
    "  --help, --version\n"
    "\n"
    "Console exit codes: 0 every requested phase OK, 2 usage error, 3 port not opened\n"
    "(Device Not Found), 4 protected device, 5 a file not found, 6 a transfer failed (Error),\n"
    "7 the read-back differed (Error After Read).\n";

namespace {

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

QString rate(double bytesPerSecond) {
    return bytesPerSecond >= 1000 ? QStringLiteral("%1 kB/s").arg(bytesPerSecond / 1000, 0, 'f', 1)
                                  : QStringLiteral("%1 B/s").arg(qint64(bytesPerSecond));
}

} // namespace

int runConsole(const QStringList& argsIn) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = argsIn;
    const bool trace = args.removeAll(QStringLiteral("--trace")) > 0;
    for (const QString& a : args)
        if (a.startsWith(QStringLiteral("--"))) {
            err << "serflash: unknown option '" << a << "'\n" << kSerflashUsage;
            return 2;
        }
    static const char* const names[] = {"PORT", "FW", "FR", "PW", "PR", "FIRMWARE_FILE", "PROJECT_FILE"};
    if (args.size() < 7) {
        err << "serflash: missing " << names[args.size()] << " (7 parameters expected, " << args.size()
            << " given)\n";
        return 2;
    }
    if (args.size() > 7) {
        err << "serflash: unexpected parameter '" << args[7] << "' (7 parameters expected)\n";
        return 2;
    }
    const SerflashArgs a = SerflashArgs::parse(args);
    if (!a.anyWrite()) {
        err << "Error!!! No update must do into device.\n";
        return 2;
    }

    const bool tty = braxel::isTerminal(stdout);
    TAutoSequence seq(a);
    std::mutex traceMutex;
    QElapsedTimer clock;
    clock.start();
    if (trace) {
        seq.Trace = [&](bool sent, const QByteArray& bytes) {
            std::lock_guard lock(traceMutex);
            std::fprintf(stderr, "[%10.3f] %s %s\n", double(clock.nsecsElapsed()) / 1e9, sent ? ">" : "<",
                         printable(bytes).toLocal8Bit().constData());
        };
    }
    int lastI = -1, lastF = -1, lastP = -1;
    bool barOnScreen = false;
    auto endBar = [&] {
        if (barOnScreen) out << "\n";
        barOnScreen = false;
    };
    seq.Show_Status = [&](int i, int f, int p) {
        endBar();
        if (i != lastI) out << "INIT : " << initStatus(i).text << "\n";
        if (i != lastI && i == 2 && seq.worker()) {
            // Why the port did not open, and what to do about it.
            const Tarm_SER* w = seq.worker();
            const QString why = openProblemAdvice(w->openProblem(), a.Com_Port_Param, w->openErrorText());
            if (!why.isEmpty()) {
                out.flush();
                err << "serflash: " << why << "\n";
                err.flush();
            }
        }
        if (f != lastF) out << "FIRMWARE : " << firmwareStatus(f).text << "\n";
        if (p != lastP) out << "PROJECT : " << projectStatus(p).text << "\n";
        lastI = i, lastF = f, lastP = p;
        out.flush();
    };
    QElapsedTimer transfer, shown;
    seq.Transfer_Started = [&] {
        transfer.start();
        shown.start();
    };
    seq.Pump = [&] {
        Tarm_SER* w = seq.worker();
        if (!w || !transfer.isValid() || w->Request.load() == Tarm_SER::Req_Idle) return;
        if (shown.elapsed() < (tty ? 100 : 3000)) return;
        shown.restart();
        const qint64 span = qint64(w->End_Address) - qint64(w->Start_Address) + 1;
        const qint64 done = qMin(span, qint64(w->Current_Address) - qint64(w->Start_Address));
        const int pct = int(done * 100 / qMax<qint64>(span, 1));
        const double secs = qMax<double>(transfer.elapsed(), 1) / 1000.0;
        const QString figures = QStringLiteral("%1% %2/%3 B %4").arg(pct, 3).arg(done).arg(span).arg(rate(done / secs));
        if (tty) {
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
    if (const QString problem = recordSerflashRun(seq, a.Project_File); !problem.isEmpty()) {
        out.flush();
        err << "serflash: " << problem << "\n";
        err.flush();
    }

    const auto& t = seq.totals;
    QStringList what;
    if (a.Write_Firmware)
        what << QStringLiteral("firmware %1 B %2").arg(t.firmwareBytes).arg(seq.F == 2 ? (a.Read_Firmware ? "written and verified" : "written") : "not completed");
    if (a.Write_Project)
        what << QStringLiteral("project %1 B %2").arg(t.projectBytes).arg(seq.P == 2 ? (a.Read_Project ? "written and verified" : "written") : "not completed");
    const double secs = double(t.elapsedMs) / 1000.0;
    const qint64 bytes = t.firmwareBytes * (a.Read_Firmware ? 2 : 1) + t.projectBytes * (a.Read_Project ? 2 : 1);
    out << "SUMMARY : " << what.join(QStringLiteral(", ")) << "; " << QString::number(secs, 'f', 1) << " s, "
        << qint64(bytes / qMax(secs, 0.001)) << " B/s, " << t.blocks << " blocks, " << t.retries
        << " blocks retried\n";
    out.flush();
    return seq.exitCode();
}
