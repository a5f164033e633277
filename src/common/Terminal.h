#pragma once

#include <QTextStream>

#include <cstdio>

namespace braxel {

// The program's standard output and error as text streams, one of each.
QTextStream& outStream();
QTextStream& errStream();
// True when `f` is a terminal, where a live table or a progress bar may be drawn.
bool isTerminal(std::FILE* f);
// A terminal that can move its cursor and erase lines, and nothing asked for plain
// lines: neither setPlainLines(true) (a program's --plain) nor TERM=dumb, on every system.
bool canRedraw(std::FILE* f);
void setPlainLines(bool plain);
// The terminal's width in columns now (it changes when the window is resized);
// 0 when `f` is no terminal.
int terminalColumns(std::FILE* f);
// A program with windows started from a console writes its --help and its refusals
// there (Windows starts such a program without one; elsewhere nothing to do).
void useParentConsole();

// Each system's file: the console's width as the system reports it (0: unknown), and
// the console made ready for the streams' UTF-8 before their first line.
int systemTerminalColumns(std::FILE* f);
bool systemCanRedraw(std::FILE* f);
void prepareConsoleOutput();

} // namespace braxel
