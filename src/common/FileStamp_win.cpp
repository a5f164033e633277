#include "common/FileStamp.h"

#include <QDir>

#include <windows.h>

namespace braxel {

FileStamp fileStamp(const QString& path) {
    FileStamp s;
    if (path.isEmpty()) return s;
    // Attributes only: a file another program has open for writing is looked at too.
    HANDLE h = CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return s;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info)) {
        s.exists = true;
        s.size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        // 100-nanosecond steps since 1601: only compared, never shown.
        s.mtimeNs = ((qint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime) * 100;
        s.identity = (qint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    CloseHandle(h);
    return s;
}

} // namespace braxel
