/*
 * Hands out one shared stream per output, preparing the console first, and settles the width to
 * draw in.
 */
#include "common/Terminal.h"

namespace braxel {

QTextStream& outStream() {
    prepareConsoleOutput();
    static QTextStream s(stdout);
    return s;
}

QTextStream& errStream() {
    prepareConsoleOutput();
    static QTextStream s(stderr);
    return s;
}

int terminalColumns(std::FILE* f) {
    if (!isTerminal(f)) return 0;
    if (const int columns = systemTerminalColumns(f); columns > 0) return columns;
    bool ok = false;
    // COLUMNS counts only when the system reports no width; unset, not a number or not positive,
    // it gives way to 80.
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

} // namespace braxel
