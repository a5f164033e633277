#include "common/FileLock.h"

#include <QDir>
#include <QFile>

#include <windows.h>

namespace braxel {

bool FileLock::tryLock(const QString& path, QString* error) {
    release();
    HANDLE h = CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error)
            *error = QStringLiteral("%1 cannot be made (error %2)").arg(QDir::toNativeSeparators(path)).arg(GetLastError());
        return false;
    }
    // One byte, exclusively, without waiting: the system drops it with the handle,
    // however the process ends.
    OVERLAPPED o = {};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) {
        CloseHandle(h);
        if (error) *error = QStringLiteral("%1 is locked by another process").arg(QDir::toNativeSeparators(path));
        return false;
    }
    m_lock = reinterpret_cast<std::intptr_t>(h);
    m_path = path;
    return true;
}

bool FileLock::locked() const { return m_lock != -1; }

void FileLock::release(bool remove) {
    if (m_lock == -1) return;
    if (remove) QFile::remove(m_path);
    CloseHandle(reinterpret_cast<HANDLE>(m_lock));
    m_lock = -1;
}

// The station folder's rights are the installer's (every user of the PC may write
// there, and what one makes the next may change): nothing to add per file.
void shareWithFolderGroup(const QString&) {}

} // namespace braxel
