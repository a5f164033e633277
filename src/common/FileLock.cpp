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
    // Nor through a second name: a hard link planted here would lock, and open up, a
    // file that is also somewhere else.
    struct stat own {};
    if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode) || own.st_nlink != 1) {
        if (error) *error = QStringLiteral("%1 is not a lock file of its own (it has another name)").arg(path);
        ::close(fd);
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

namespace {
// Only our own plain file of one name, not yet shared: another's is not ours to change,
// and a second name (a hard link) would open up the file it also is elsewhere.
bool oursToShare(const struct stat& own) {
    return S_ISREG(own.st_mode) && own.st_nlink == 1 && own.st_uid == ::geteuid() &&
           (own.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP);
}

bool sharedFolder(const QString& folderPath) {
    struct stat folder {};
    return ::stat(QFile::encodeName(folderPath).constData(), &folder) == 0 && (folder.st_mode & S_ISGID);
}
} // namespace

void shareWithFolderGroup(int fd, const QString& folderPath) {
    struct stat own {};
    // Changed through the descriptor: the file opened is the file changed.
    if (sharedFolder(folderPath) && ::fstat(fd, &own) == 0 && oursToShare(own))
        ::fchmod(fd, (own.st_mode & 07777) | S_IRGRP | S_IWGRP);
}

void shareWithFolderGroup(const QString& file) {
    if (!sharedFolder(QFileInfo(file).absolutePath())) return;
    // A name looked at, then changed, would follow a link swapped in between: the file
    // is held by a descriptor instead, and the descriptor is what is looked at and
    // changed. An O_PATH one: it opens nothing for reading or writing, and closing it
    // leaves alone the POSIX locks this process holds on the file (SQLite's; closing
    // any other descriptor of a database file would drop them). With O_NOFOLLOW a link
    // is held as itself, and is no plain file. fchmod takes no O_PATH descriptor; its
    // name under /proc/self/fd leads to the very file held, whatever the folder's name
    // now leads to. Without /proc nothing is changed.
    const int fd = ::open(QFile::encodeName(file).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat own {};
    if (::fstat(fd, &own) == 0 && oursToShare(own))
        ::chmod(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), (own.st_mode & 07777) | S_IRGRP | S_IWGRP);
    ::close(fd);
}

void FileLock::release(bool remove) {
    if (m_fd < 0) return;
    if (remove) QFile::remove(m_path);
    ::close(m_fd); // drops the lock
    m_fd = -1;
}

#endif

} // namespace braxel
