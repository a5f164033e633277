#pragma once

#include "common/ExitCodes.h"

#include <QString>

namespace braxel {

// SIGINT, SIGTERM and SIGHUP become a cancel that the program's loop reads; a
// second one while cancelling ends the process at once with the same code.
// SIGPIPE is ignored: a closed output is no reason to stop writing a device.
void installStopSignals();
// The signal that asked to stop (0: none yet). Safe to read from any thread.
int stopSignal();
// 130, 143 or 129 for the signal, as a shell reports a process it stopped.
Exit exitForSignal(int signal);
// "Ctrl-C", "SIGTERM", "SIGHUP": for the record's reason.
QString signalName(int signal);

} // namespace braxel
