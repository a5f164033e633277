/*
 * Keeps the process's first stop request in one atomic: the system handlers store it through
 * noteStopSignal, stopSignal reads it, and the other functions turn it into an exit code or words.
 */
#include "common/StopSignals.h"

#include "common/StopSignalsSystem.h"

namespace braxel {

namespace {
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
} // namespace

int noteStopSignal(int sig) {
    int expected = 0;
    // A failed exchange loads the stored request into expected: SIGINT then SIGTERM returns 0,
    // then 2, and g_signal stays 2.
    g_signal.compare_exchange_strong(expected, sig);
    return expected;
}

int stopSignal() { return g_signal.load(); }

Exit exitForSignal(int sig) {
    switch (sig) {
    case Stop_Hangup: return Exit::Hangup;
    case Stop_Terminate:
    case Stop_Session_End: return Exit::Terminated;
    default: return Exit::Cancelled;
    }
}

QString signalName(int sig) {
    switch (sig) {
    case Stop_Hangup: return hangupName();
    case Stop_Terminate: return QStringLiteral("SIGTERM");
    case Stop_Break: return QStringLiteral("Ctrl-Break");
    case Stop_Session_End: return QStringLiteral("logoff or shutdown");
    default: return QStringLiteral("Ctrl-C");
    }
}

} // namespace braxel
