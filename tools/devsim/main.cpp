// devsim: a simulated device answering the serial boot loader on a pseudo-terminal.
#include "DevSim.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

const char* const kUsage =
    "Usage: devsim [OPTIONS]\n"
    "Opens a pseudo-terminal, prints 'PORT <path>' and answers the serial boot loader's\n"
    "frames on it until it is stopped (SIGINT, SIGTERM). Like a real boot loader it does\n"
    "not answer a frame it does not take: a length other than 0080 (read, write) or 0000\n"
    "(erase), an unknown selector or command, a write outside the program areas and the\n"
    "external memory, an erase of program memory, characters after the frame's end.\n"
    "\n"
    "  --link PATH          also make PATH a symbolic link to the port\n"
    "  --baud N             emulate the line's speed: 10 bits a character at N bit/s\n"
    "                       (115200 gives about 87 us a character); 0 = no delay (default)\n"
    "  --protected WORD     protection word, hex (default A55A5AA5, the unprotected marker;\n"
    "                       0 also counts as unprotected)\n"
    "  --silent             never answer\n"
    "  --bad-checksum N     the first N read replies carry a wrong checksum\n"
    "  --prompt             read replies begin with a line end and a prompt\n"
    "  --lowercase          read replies in lower-case hex\n"
    "  --ack-ok-first       acknowledgments begin with O.K. (in the wrong place)\n"
    "  --drop-acks N        the first N write acknowledgments are not sent\n"
    "  --late-ack MS        acknowledgments come MS milliseconds late\n"
    "  --char-gap MS        replies come one character every MS milliseconds\n"
    "  --pause-after N MS   every reply stops for MS milliseconds after its N-th character\n"
    "                       (a USB adapter's packet boundary; 16 ms is a common latency timer)\n"
    "  --ack-tail           acknowledgments are followed by a line end and a prompt\n"
    "  --unplug-after N     after N frames the port vanishes (adapter unplugged)\n"
    "  --reset-after N      after N frames the device restarts and answers with its prompt\n"
    "  --garbage N          N random bytes before the first reply\n"
    "  --flip ADDR          the program byte at ADDR (hex) reads back changed\n"
    "  --dump PREFIX        at exit write PREFIX-program.bin (256 KiB) and PREFIX-external.bin\n"
    "  --load-program ADDR FILE  preload program memory at ADDR (hex) from FILE\n"
    "  --help, --version\n";
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    DevSim::Options o;
    QString link, dump;
    QList<QPair<uint32_t, QString>> loads;
    const QStringList a = app.arguments();
    auto need = [&](int& i, const char* what) -> QString {
        if (i + 1 >= a.size()) {
            err << "devsim: " << a[i] << " needs " << what << "\n";
            std::exit(2);
        }
        return a[++i];
    };
    auto number = [&](int& i, int base = 10) -> long long {
        const QString opt = a[i];
        const QString v = need(i, base == 16 ? "a hex number" : "a number");
        bool ok = false;
        const long long n = v.toLongLong(&ok, base);
        if (!ok || n < 0) {
            err << "devsim: " << opt << " expects " << (base == 16 ? "a hex number" : "a number") << ", not '"
                << v << "'\n";
            std::exit(2);
        }
        return n;
    };
    for (int i = 1; i < a.size(); ++i) {
        const QString s = a[i];
        if (s == "--help") { out << kUsage; return 0; }
        else if (s == "--version") { out << "devsim 1.0\n"; return 0; }
        else if (s == "--link") link = need(i, "a path");
        else if (s == "--baud") { const long long b = number(i); o.charUsec = b > 0 ? 10e6 / double(b) : 0; }
        else if (s == "--protected") o.protectionWord = uint32_t(number(i, 16));
        else if (s == "--silent") o.silent = true;
        else if (s == "--bad-checksum") o.badChecksumReplies = int(number(i));
        else if (s == "--prompt") o.prompt = true;
        else if (s == "--lowercase") o.lowercase = true;
        else if (s == "--ack-ok-first") o.ackOkFirst = true;
        else if (s == "--drop-acks") o.dropAcks = int(number(i));
        else if (s == "--late-ack") o.lateAckMs = int(number(i));
        else if (s == "--char-gap") o.charGapMs = int(number(i));
        else if (s == "--pause-after") { o.pauseAfterChars = int(number(i)); o.pauseMs = int(number(i)); }
        else if (s == "--ack-tail") o.ackTail = true;
        else if (s == "--unplug-after") o.unplugAfterFrames = int(number(i));
        else if (s == "--reset-after") o.resetAfterFrames = int(number(i));
        else if (s == "--garbage") o.garbageBytes = int(number(i));
        else if (s == "--flip") o.flipAddress = int(number(i, 16));
        else if (s == "--dump") dump = need(i, "a path prefix");
        else if (s == "--load-program") { const uint32_t at = uint32_t(number(i, 16)); loads.append({at, need(i, "a file")}); }
        else { err << "devsim: unknown option '" << s << "' (see --help)\n"; return 2; }
    }
    DevSim sim(o);
    for (const auto& [at, file] : loads) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) { err << "devsim: cannot read " << file << "\n"; return 2; }
        sim.setMemory(0, at, f.readAll());
    }
    if (!sim.start()) { err << "devsim: cannot open a pseudo-terminal\n"; return 1; }
    if (!link.isEmpty()) {
        QFile::remove(link);
        if (!QFile::link(sim.portPath(), link)) { err << "devsim: cannot link " << link << "\n"; return 1; }
    }
    out << "PORT " << sim.portPath() << Qt::endl;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!g_stop) ::usleep(50000);
    sim.stop();
    if (!link.isEmpty()) QFile::remove(link);
    if (!dump.isEmpty()) {
        QFile p(dump + "-program.bin"), e(dump + "-external.bin");
        if (p.open(QIODevice::WriteOnly)) p.write(sim.memory(0, 0, 0x40000));
        if (e.open(QIODevice::WriteOnly)) e.write(sim.memory(1, 0, 0x20000));
    }
    return 0;
}
