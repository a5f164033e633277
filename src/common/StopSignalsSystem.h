#pragma once

// Between the stop requests' common part and each system's file.
#include <QString>

#include <atomic>

namespace braxel {

// The requests, numbered as the signals a shell reports (Ctrl-C 2, SIGTERM 15,
// SIGHUP 1); Ctrl-Break and the end of a Windows session have no signal of their own.
enum Stop_Request : int {
    Stop_Hangup = 1,
    Stop_Interrupt = 2,
    Stop_Terminate = 15,
    Stop_Break = 21,
    Stop_Session_End = 64,
};
// Records the first request and returns 0; asked twice, returns the first request,
// read in the same step (two requests may arrive at once on two threads).
int noteStopSignal(int sig);
// "SIGHUP (the terminal was closed)", or the console's words on Windows.
QString hangupName();

} // namespace braxel
