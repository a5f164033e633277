#pragma once

#include <QStringList>

// serflash's command line when its first argument is an option: --console (the
// automatic sequence for scripts and production lines), --help, --version; a
// mistake is answered on the terminal, never in a window.
int runConsole(const QStringList& args);

