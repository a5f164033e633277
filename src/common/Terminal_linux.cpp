/*
 * Queries the descriptor behind a stream for terminal facts; the console hooks do nothing.
 */
#include "common/Terminal.h"

#include <QByteArray>

#include <sys/ioctl.h>
#include <unistd.h>

namespace braxel {

bool isTerminal(std::FILE* f) { return isatty(fileno(f)) != 0; }

bool systemCanRedraw(std::FILE* f) { return isTerminal(f) && !qgetenv("TERM").isEmpty(); }

int systemTerminalColumns(std::FILE* f) {
    winsize ws{};
    // On 0, terminalColumns tries COLUMNS, then settles for 80.
    return ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

void prepareConsoleOutput() {}

void useParentConsole() {}

} // namespace braxel
