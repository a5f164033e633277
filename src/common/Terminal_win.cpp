#include "common/Terminal.h"

#include <windows.h>

#include <cstdio>
#include <io.h>

namespace braxel {

namespace {
HANDLE handleOf(std::FILE* f) { return GetStdHandle(f == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE); }
} // namespace

bool isTerminal(std::FILE* f) { return _isatty(_fileno(f)) != 0; }

bool systemCanRedraw(std::FILE* f) {
    if (!isTerminal(f)) return false;
    // Windows 10 and later move the cursor on the same escape sequences as a terminal,
    // once asked to.
    DWORD mode = 0;
    const HANDLE h = handleOf(f);
    return GetConsoleMode(h, &mode) && SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int systemTerminalColumns(std::FILE* f) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    return GetConsoleScreenBufferInfo(handleOf(f), &info) ? info.srWindow.Right - info.srWindow.Left + 1 : 0;
}

void prepareConsoleOutput() {
    // The streams write UTF-8; the console shows it as such only in its code page.
    static const bool done = SetConsoleOutputCP(CP_UTF8);
    (void)done;
}

void useParentConsole() {
    if (GetStdHandle(STD_ERROR_HANDLE) != nullptr && GetFileType(GetStdHandle(STD_ERROR_HANDLE)) != FILE_TYPE_UNKNOWN)
        return; // already has somewhere to write (a pipe, a file)
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

} // namespace braxel
