#include "common/StopSignals.h"

#include <atomic>
#include <csignal>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace braxel {

namespace {

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

void onStop(int sig) {
    int expected = 0;
    if (!g_signal.compare_exchange_strong(expected, sig)) {
        // Asked twice: the devices are not waited for. Their records stay "In progress"
        // and are completed as "Interrupted" by the next program that opens the record.
#ifdef _WIN32
        std::_Exit(128 + expected);
#else
        ::_exit(128 + expected);
#endif
    }
}

} // namespace

void installStopSignals() {
#ifdef _WIN32
    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
#else
    struct sigaction sa = {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
#endif
}

int stopSignal() { return g_signal.load(); }

Exit exitForSignal(int sig) {
#ifndef _WIN32
    if (sig == SIGHUP) return Exit::Hangup;
#endif
    if (sig == SIGTERM) return Exit::Terminated;
    return Exit::Cancelled;
}

QString signalName(int sig) {
#ifndef _WIN32
    if (sig == SIGHUP) return QStringLiteral("SIGHUP (the terminal was closed)");
#endif
    if (sig == SIGTERM) return QStringLiteral("SIGTERM");
    return QStringLiteral("Ctrl-C");
}

} // namespace braxel
