#include "common/StopSignals.h"
#include "common/StopSignalsSystem.h"

#include <csignal>
#include <unistd.h>

namespace braxel {

static_assert(SIGHUP == Stop_Hangup && SIGINT == Stop_Interrupt && SIGTERM == Stop_Terminate);

namespace {
void onStop(int sig) {
    // Asked twice: the devices are not waited for. Their records stay "In progress"
    // and are completed as "Interrupted" by the next program that opens the record.
    if (const int first = noteStopSignal(sig)) ::_exit(128 + first);
}
} // namespace

void installStopSignals() {
    struct sigaction sa = {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    // A closed output is no reason to stop writing a device.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void onSessionEnd(std::function<void()>) {}

QString hangupName() { return QStringLiteral("SIGHUP (the terminal was closed)"); }

} // namespace braxel
