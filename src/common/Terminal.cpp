#include "common/Terminal.h"

#include <QByteArray>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace braxel {

QTextStream& outStream() {
    static QTextStream s(stdout);
    return s;
}

QTextStream& errStream() {
    static QTextStream s(stderr);
    return s;
}

bool isTerminal(std::FILE* f) {
#ifdef Q_OS_WIN
    return _isatty(_fileno(f)) != 0;
#else
    return isatty(fileno(f)) != 0;
#endif
}

bool canRedraw(std::FILE* f) {
    if (!isTerminal(f)) return false;
#ifdef Q_OS_WIN
    return true;
#else
    const QByteArray term = qgetenv("TERM");
    return !term.isEmpty() && term != "dumb";
#endif
}

int terminalColumns(std::FILE* f) {
    if (!isTerminal(f)) return 0;
#ifdef Q_OS_WIN
    CONSOLE_SCREEN_BUFFER_INFO info;
    const HANDLE h = GetStdHandle(f == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (GetConsoleScreenBufferInfo(h, &info)) return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize ws{};
    if (ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
#endif
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

} // namespace braxel
