/*
 * Converts path and mode to wide strings, because _wfopen takes both wide; a failed open returns
 * null.
 */
#include "common/FileOpen.h"

#include <QDir>

#include <cwchar>

namespace braxel {

std::FILE* openFile(const QString& path, const char* mode) {
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const std::wstring wmode = QString::fromLatin1(mode).toStdWString();
    return ::_wfopen(name.c_str(), wmode.c_str());
}

} // namespace braxel
