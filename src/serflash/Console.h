#pragma once

#include <QStringList>

// serflash --console: the automatic sequence for scripts and production lines.
int runConsole(const QStringList& args);
extern const char* const kSerflashUsage;
