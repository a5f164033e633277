#pragma once

#include <QTextStream>

#include <cstdio>

namespace braxel {

// The program's standard output and error as text streams, one of each.
QTextStream& outStream();
QTextStream& errStream();
// True when `f` is a terminal, where a live table or a progress bar may be drawn.
bool isTerminal(std::FILE* f);

} // namespace braxel
