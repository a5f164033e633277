#pragma once

#include "common/ExitCodes.h"

#include <QString>

#include <functional>

namespace braxel {

// A stop request becomes a cancel that the program's loop reads; a second one while
// cancelling ends the process at once. Linux: SIGINT, SIGTERM and SIGHUP (SIGPIPE is
// ignored: a closed output is no reason to stop writing a device). Windows: Ctrl-C,
// Ctrl-Break, the console closed, logoff and shutdown.
void installStopSignals();
// Programs with windows: the end of the user's session (logoff, shutdown) is a stop
// request too. On Windows such a program has no console and hears of it only through
// its windows' messages; the system ends the process as soon as it has answered, so
// `recordNow` runs there and then, on the window thread, and must leave every device
// recorded. Linux sends SIGTERM or SIGHUP instead, and this does nothing.
void onSessionEnd(std::function<void()> recordNow);
// The signal that asked to stop (0: none yet). Safe to read from any thread.
int stopSignal();
// 130, 143 or 129 for the signal, as a shell reports a process it stopped.
Exit exitForSignal(int signal);
// "Ctrl-C", "SIGTERM", "SIGHUP (the terminal was closed)", "Ctrl-Break", ...: for the
// record's reason.
QString signalName(int signal);

} // namespace braxel
