#include "common/FileLock.h"

#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace braxel {

#ifdef _WIN32

bool FileLock::tryLock(const QString& path, QString* error) {
    release();
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = QStringLiteral("%1 cannot be made (error %2)").arg(path).arg(GetLastError());
        return false;
    }
    OVERLAPPED o = {};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) {
        CloseHandle(h);
        if (error) *error = QStringLiteral("%1 is locked by another process").arg(path);
        return false;
    }
    m_handle = h;
    m_path = path;
    return true;
}

bool FileLock::locked() const { return m_handle != nullptr; }

void shareWithFolderGroup(const QString&) {}

void FileLock::release(bool remove) {
    if (!m_handle) return;
    if (remove) QFile::remove(m_path);
    CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

#else

bool FileLock::tryLock(const QString& path, QString* error) {
    release();
    // Never through a link: in a folder a group shares, a link planted at this name
    // would have us open, and open up, a file of someone else's.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0664);
    if (fd < 0) {
        if (error) *error = QStringLiteral("%1 cannot be made (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    shareWithFolderGroup(fd, QFileInfo(path).absolutePath());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (error) *error = QStringLiteral("%1 is locked by another process").arg(path);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    return true;
}

bool FileLock::locked() const { return m_fd >= 0; }

void shareWithFolderGroup(int fd, const QString& folderPath) {
    struct stat folder {}, own {};
    if (::stat(QFile::encodeName(folderPath).constData(), &folder) != 0 || !(folder.st_mode & S_ISGID)) return;
    // Changed through the descriptor: the file opened is the file changed. Only our
    // own, and only a plain file: another's is not ours to change.
    if (::fstat(fd, &own) == 0 && S_ISREG(own.st_mode) && own.st_uid == ::geteuid() &&
        (own.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        ::fchmod(fd, (own.st_mode & 07777) | S_IRGRP | S_IWGRP);
}

void shareWithFolderGroup(const QString& file) {
    // Not opened here: closing any descriptor of a database file would drop the
    // locks this process holds on it. Looked at without following a link instead.
    struct stat folder {}, own {};
    const QByteArray path = QFile::encodeName(file);
    if (::stat(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &folder) != 0 || !(folder.st_mode & S_ISGID))
        return;
    if (::lstat(path.constData(), &own) == 0 && S_ISREG(own.st_mode) && own.st_uid == ::geteuid() &&
        (own.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        ::chmod(path.constData(), (own.st_mode & 07777) | S_IRGRP | S_IWGRP);
}

void FileLock::release(bool remove) {
    if (m_fd < 0) return;
    if (remove) QFile::remove(m_path);
    ::close(m_fd); // drops the lock
    m_fd = -1;
}

#endif

} // namespace braxel
