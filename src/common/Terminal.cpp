#include "common/Terminal.h"

namespace braxel {

namespace {
bool g_plain = false;
} // namespace

void setPlainLines(bool plain) { g_plain = plain; }

bool canRedraw(std::FILE* f) {
    // Asked for plain lines (a console that shows escape codes as they are, a log
    // that records what a terminal printed): never drawn in place.
    if (g_plain || qgetenv("TERM") == "dumb") return false;
    return systemCanRedraw(f);
}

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
