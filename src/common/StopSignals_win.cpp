#include "common/StopSignals.h"
#include "common/StopSignalsSystem.h"

#include <windows.h>

#include <cstdlib>

namespace braxel {

namespace {
BOOL WINAPI onConsoleEvent(DWORD event) {
    int request = Stop_Interrupt;
    switch (event) {
    case CTRL_C_EVENT: request = Stop_Interrupt; break;
    case CTRL_BREAK_EVENT: request = Stop_Break; break;
    case CTRL_CLOSE_EVENT: request = Stop_Hangup; break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: request = Stop_Session_End; break;
    default: return FALSE;
    }
    // Asked twice: the devices are not waited for; their records are completed as
    // "Interrupted" by the next program that opens the record.
    if (const int first = noteStopSignal(request)) std::_Exit(128 + first);
    if (request == Stop_Hangup || request == Stop_Session_End) {
        // The system ends the process as soon as this returns: the run gets the time
        // the system allows (a few seconds) to record its devices, and the process
        // ends from its own main when it has.
        for (;;) Sleep(1000);
    }
    return TRUE;
}
} // namespace

void installStopSignals() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

QString hangupName() { return QStringLiteral("the console was closed"); }

} // namespace braxel
