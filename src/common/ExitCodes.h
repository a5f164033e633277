#pragma once

#include <QString>

#include <initializer_list>

namespace braxel {

// One table of exit codes for every program: a number means the same thing
// wherever it is returned. Scripts on a production line branch on them.
enum class Exit : int {
    OK = 0,
    Config = 1,    // the configuration could not be read, validated, compiled or written
    Usage = 2,     // a bad option, argument or request; nothing was touched
    Port = 3,      // the port could not be opened, or no device answers on it
    Protected = 4, // the device is protected
    File = 5,      // a file to write was not found (firmware, image, MASTER)
    Transfer = 6,  // a transfer failed after its retries
    Verify = 7,    // the read-back differs from what was written
    Record = 8,    // the production record cannot be read or written
    Differs = 9,   // the device holds other settings than the configuration
    Hangup = 129,     // stopped by SIGHUP (the terminal was closed)
    Cancelled = 130,  // stopped by Ctrl-C (SIGINT)
    Terminated = 143, // stopped by SIGTERM
};

inline int code(Exit e) { return int(e); }

// What the code means, in one line.
QString exitText(Exit e);
// "Exit codes:" and one line per code, for a program's --help.
QString exitCodeHelp(std::initializer_list<Exit> codes);

} // namespace braxel
