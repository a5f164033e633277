/*
 * Answers the terminal questions from the file descriptor and TERM; the console preparations are
 * empty here.
 */
#include "common/Terminal.h"

#include <QByteArray>

#include <sys/ioctl.h>
#include <unistd.h>

namespace braxel {

bool isTerminal(std::FILE* f) { return isatty(fileno(f)) != 0; }

bool canRedraw(std::FILE* f) {
    if (!isTerminal(f)) return false;
    const QByteArray term = qgetenv("TERM");
    return !term.isEmpty() && term != "dumb";
}

int systemTerminalColumns(std::FILE* f) {
    winsize ws{};
    // A failed call gives 0, on which terminalColumns turns to COLUMNS.
    return ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

void prepareConsoleOutput() {}

void useParentConsole() {}

} // namespace braxel
