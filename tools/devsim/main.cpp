// devsim: a simulated device answering the serial boot loader on a pseudo-terminal.
#include "DevSim.h"
#include "common/CommandLine.h"
#include "common/ExitCodes.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
// The signal handlers do nothing but set these flags, and the loop in main does the work on its
// next pass. Printing, touching files or calling the simulator inside a handler could interrupt
// the same code halfway through, while a volatile sig_atomic_t can be written there. A flag is not
// a counter: two SIGUSR1 before the loop looks count as one.
volatile std::sig_atomic_t g_stop = 0, g_connect = 0, g_disconnect = 0, g_adapter = 0;
void onSignal(int) { g_stop = 1; }
void onPresence(int sig) {
    // One handler serves three signals. The last branch stands for SIGALRM, so a further signal
    // registered with it would need a branch of its own.
    if (sig == SIGUSR1) g_connect = 1;
    else if (sig == SIGUSR2) g_disconnect = 1;
    else g_adapter = 1;
}

// A number option's value; false (with the refusal printed) when it is not one.
bool number(braxel::CommandLine& cl, const QString& name, int base, long long* into) {
    // An option that was not given counts as success and leaves *into alone, which is how the
    // caller's default survives.
    if (!cl.isSet(name)) return true;
    const QString v = cl.value(name);
    bool ok = false;
    // The width matters for --protected: A55A5AA5 is 2774162085, too large for a signed 32-bit
    // int. Text that is not wholly a number, or that overflows long long, clears ok.
    const long long n = v.toLongLong(&ok, base);
    if (!ok || n < 0) {
        cl.refuse(QStringLiteral("--%1 expects %2, not '%3'").arg(name, base == 16 ? "a hex number" : "a number", v));
        return false;
    }
    *into = n;
    return true;
}

} // namespace

// Runs in a fixed order: declare and read the options, fill DevSim::Options, build the simulator,
// preload its memory, open the port, make the link, print PORT, then poll the flags until a stop
// signal. Removing the link and writing the dump come after the loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    braxel::CommandLine cl(
        QStringLiteral("devsim"),
        QStringLiteral("Opens a pseudo-terminal, prints 'PORT <path>' and answers the serial boot loader's\n"
                       "frames on it until it is stopped (SIGINT, SIGTERM). Like a real boot loader it does\n"
                       "not answer a frame it does not take: a length other than 0080 (read, write) or 0000\n"
                       "(erase), an unknown selector or command, a write outside the program areas and the\n"
                       "external memory, an erase of program memory, characters after the frame's end."));
    // Placeholders for the help text. An option declared with one takes a value, and one declared
    // without is a plain switch read through isSet.
    const QString N = QStringLiteral("N"), MS = QStringLiteral("MS");
    cl.addOption({"version"}, "Show the version.");
    cl.addOption({"link"}, "Also make PATH a symbolic link to the port.", "PATH");
    cl.addOption({"baud"}, "Emulate the line's speed: 10 bits a character at N bit/s (115200 gives about "
                           "87 us a character); 0 = no delay (default).", N);
    cl.addOption({"protected"}, "Protection word, hex (default A55A5AA5, the unprotected marker; 0 also counts "
                                "as unprotected).", "WORD");
    cl.addOption({"silent"}, "Never answer.");
    cl.addOption({"bad-checksum"}, "The first N read replies carry a wrong checksum.", N);
    cl.addOption({"late-replies"}, "The first N read replies come after the reader's wait (--late milliseconds "
                                   "late: a slow adapter or a busy machine).", N);
    cl.addOption({"late"}, "How late --late-replies come (default 250).", MS);
    cl.addOption({"prompt"}, "Read replies begin with a line end and a prompt.");
    cl.addOption({"lowercase"}, "Read replies in lower-case hex.");
    cl.addOption({"ack-ok-first"}, "Acknowledgments begin with O.K. (in the wrong place).");
    cl.addOption({"drop-acks"}, "The first N write acknowledgments are not sent.", N);
    cl.addOption({"late-ack"}, "Acknowledgments come MS milliseconds late.", MS);
    cl.addOption({"char-gap"}, "Replies come one character every MS milliseconds.", MS);
    cl.addOption({"pause-after"}, "Every reply stops after its N-th character (a USB adapter's packet boundary) "
                                  "for --pause milliseconds.", N);
    cl.addOption({"pause"}, "The pause of --pause-after (default 16, a common latency timer).", MS);
    cl.addOption({"ack-tail"}, "Acknowledgments are followed by a line end and a prompt.");
    cl.addOption({"unplug-after"}, "After N frames the port vanishes (adapter unplugged).", N);
    cl.addOption({"reset-after"}, "After N frames the device restarts and answers with its prompt.", N);
    cl.addOption({"garbage"}, "N random bytes before the first reply.", N);
    cl.addOption({"flip"}, "The program byte at ADDR (hex) reads back changed.", "ADDR");
    cl.addOption({"dump"}, "At exit write PREFIX-program.bin (256 KiB) and PREFIX-external.bin.", "PREFIX");
    cl.addOption({"load-program"}, "Preload program memory at ADDR (hex) from FILE.", "ADDR:FILE");
    cl.addOption({"absent"}, "Start with no device on the line: nothing answers until SIGUSR1.");
    cl.setEpilogue(QStringLiteral("Presence: SIGUSR1 connects a new device (erased memory, the protection word\n"
                                  "given), SIGUSR2 disconnects it (nothing answers), SIGALRM unplugs the adapter\n"
                                  "(the port and its --link vanish) and, the next time, plugs it back (a new port,\n"
                                  "the link made again). Each change is printed on a line of its own: DEVICE\n"
                                  "connected, DEVICE disconnected, ADAPTER gone, ADAPTER back, then PORT <path>.\n\n") +
                   braxel::exitCodeHelp({braxel::Exit::OK, braxel::Exit::Usage, braxel::Exit::Port}) +
                   QStringLiteral("(3: the pseudo-terminal or its link could not be made)\n"));
    // A result of 0 or more is the exit code of a run that ends here; a negative one means go on.
    if (const int r = cl.handle(app.arguments().mid(1), QStringLiteral("devsim 1.0")); r >= 0) return r;

    DevSim::Options o;
    // Each starts at the device's default: an option not given changes nothing.
    long long baud = 0, word = o.protectionWord, badChecksum = o.badChecksumReplies, dropAcks = o.dropAcks,
              lateAck = o.lateAckMs, charGap = o.charGapMs, pauseAfter = 0, pauseMs = 16, unplug = o.unplugAfterFrames,
              reset = o.resetAfterFrames, garbage = o.garbageBytes, flip = o.flipAddress, lateReplies = 0, lateMs = 250;
    // The chain stops at the first bad value, so a single refusal is printed even when several
    // options are wrong.
    if (!number(cl, "baud", 10, &baud) || !number(cl, "protected", 16, &word) || !number(cl, "bad-checksum", 10, &badChecksum) ||
        !number(cl, "drop-acks", 10, &dropAcks) || !number(cl, "late-ack", 10, &lateAck) ||
        !number(cl, "char-gap", 10, &charGap) || !number(cl, "pause-after", 10, &pauseAfter) ||
        !number(cl, "pause", 10, &pauseMs) || !number(cl, "unplug-after", 10, &unplug) ||
        !number(cl, "reset-after", 10, &reset) || !number(cl, "garbage", 10, &garbage) || !number(cl, "flip", 16, &flip) ||
        !number(cl, "late-replies", 10, &lateReplies) || !number(cl, "late", 10, &lateMs))
        return braxel::code(braxel::Exit::Usage);
    // Ten bits at N bit/s, in microseconds: 9600 gives 10,000,000 / 9600, about 1042 us a
    // character. The test for 0 avoids a division by zero and means no delay.
    o.charUsec = baud > 0 ? 10e6 / double(baud) : 0;
    o.protectionWord = uint32_t(word);
    o.silent = cl.isSet("silent");
    o.badChecksumReplies = int(badChecksum);
    o.prompt = cl.isSet("prompt");
    o.lowercase = cl.isSet("lowercase");
    o.ackOkFirst = cl.isSet("ack-ok-first");
    o.dropAcks = int(dropAcks);
    o.lateAckMs = int(lateAck);
    o.charGapMs = int(charGap);
    // --pause has an effect only together with --pause-after.
    if (cl.isSet("pause-after")) o.pauseAfterChars = int(pauseAfter), o.pauseMs = int(pauseMs);
    o.ackTail = cl.isSet("ack-tail");
    o.unplugAfterFrames = int(unplug);
    o.resetAfterFrames = int(reset);
    o.garbageBytes = int(garbage);
    o.flipAddress = int(flip);
    const QString link = cl.value("link"), dump = cl.value("dump");
    QList<QPair<uint32_t, QString>> loads;
    if (cl.isSet("load-program")) {
        const QString v = cl.value("load-program");
        const qsizetype colon = v.indexOf(u':');
        bool ok = false;
        // For 1000:fw.bin the colon is at 4, so the address is 0x1000 and the file fw.bin. With no
        // colon, or one in first place, ok stays false and the value is refused, as is 1000: with
        // no file name. The split is at the first colon, so the file name may contain others.
        const uint32_t at = colon > 0 ? v.left(colon).toUInt(&ok, 16) : 0;
        if (!ok || colon + 1 >= v.size())
            return cl.refuse(QStringLiteral("--load-program expects ADDR:FILE (hex address), not '%1'").arg(v));
        loads.append({at, v.mid(colon + 1)});
    }
    DevSim sim(o);
    for (const auto& [at, file] : loads) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) { return cl.refuse(QStringLiteral("cannot read %1").arg(file)); }
        // Space 0 is program memory, the same number the dump at exit reads. This happens before
        // start, so the contents are in place before a port exists.
        sim.setMemory(0, at, f.readAll());
    }
    if (!sim.start()) { err << "devsim: cannot open a pseudo-terminal\n"; return braxel::code(braxel::Exit::Port); }
    if (!link.isEmpty()) {
        // QFile::link does not replace an existing name, so a link left by an earlier run would
        // make this start fail.
        QFile::remove(link);
        if (!QFile::link(sim.portPath(), link)) { err << "devsim: cannot link " << link << "\n"; return braxel::code(braxel::Exit::Port); }
    }
    // This setting goes in by a call and not through Options. Without --late-replies, --late
    // changes nothing.
    if (lateReplies > 0) sim.delayReadReplies(int(lateMs), int(lateReplies));
    if (cl.isSet("absent")) sim.disconnectDevice();
    // Printed once the link is in place, so a script that has read this line can open either path.
    // Qt::endl also flushes, which a reader on a pipe depends on.
    out << "PORT " << sim.portPath() << Qt::endl;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    for (int sig : {SIGUSR1, SIGUSR2, SIGALRM}) std::signal(sig, onPresence);
    int unheardSaid = 0;
    bool saidEmpty = false;
    bool present = true;
    // No Qt event loop runs here, so a timer or queued call on this thread would not fire. A flag
    // is noticed within about 20 ms.
    while (!g_stop) {
        ::usleep(20000);
        // Gone by --unplug-after: said and unlinked as if it had been pulled.
        if (present && !sim.adapterPresent()) {
            if (!link.isEmpty()) QFile::remove(link);
            out << "ADAPTER gone" << Qt::endl;
        }
        // Said once each time the line is empty: a frame came and nobody heard it (a
        // script waits for this before it connects a device that must be new).
        if (!sim.devicePresent() && sim.framesUnheard > unheardSaid) {
            // Updated even when nothing is printed. Otherwise frames missed before a connect would
            // count as new after the next disconnect, and the line would appear with no fresh
            // frame.
            unheardSaid = sim.framesUnheard;
            if (!saidEmpty) out << "LINE empty: a frame went unheard" << Qt::endl;
            saidEmpty = true;
        }
        if (g_connect) {
            // Cleared before acting, so a signal arriving during the call is kept for the next
            // pass.
            g_connect = 0;
            sim.connectDevice();
            saidEmpty = false;
            out << "DEVICE connected" << Qt::endl;
        }
        if (g_disconnect) {
            g_disconnect = 0;
            sim.disconnectDevice();
            out << "DEVICE disconnected" << Qt::endl;
        }
        if (g_adapter) {
            g_adapter = 0;
            // The adapter's present state decides the direction, so after --unplug-after has
            // removed the port the next SIGALRM plugs it back.
            if (sim.adapterPresent()) {
                if (!link.isEmpty()) QFile::remove(link);
                sim.removeAdapter();
                out << "ADAPTER gone" << Qt::endl;
            } else if (sim.returnAdapter()) {
                // The port may have a new path, so the link is made afresh and the path printed
                // again.
                if (!link.isEmpty()) QFile::link(sim.portPath(), link);
                out << "ADAPTER back" << Qt::endl << "PORT " << sim.portPath() << Qt::endl;
            }
        }
        // Remembered after the SIGALRM branch, so a removal already announced there is not
        // announced again at the top of the next pass.
        present = sim.adapterPresent();
    }
    sim.stop();
    if (!link.isEmpty()) QFile::remove(link);
    if (!dump.isEmpty()) {
        QFile p(dump + "-program.bin"), e(dump + "-external.bin");
        // 0x40000 is 262144 bytes, the 256 KiB of program memory; space 1 below is the external
        // memory, 0x20000 or 128 KiB.
        if (p.open(QIODevice::WriteOnly)) p.write(sim.memory(0, 0, 0x40000));
        if (e.open(QIODevice::WriteOnly)) e.write(sim.memory(1, 0, 0x20000));
    }
    return 0;
}
