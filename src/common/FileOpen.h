#pragma once

#include <QString>

#include <cstdio>

namespace braxel {

// A C stream on a file named in any script: the file system's own encoding on
// Linux, the wide name on Windows (its narrow calls know only the ANSI code page).
std::FILE* openFile(const QString& path, const char* mode);

} // namespace braxel
