/*
 * Opens the path in the file system's encoding; null means failure.
 */
#include "common/FileOpen.h"

#include <QFile>

namespace braxel {

std::FILE* openFile(const QString& path, const char* mode) { return std::fopen(QFile::encodeName(path).constData(), mode); }

} // namespace braxel
