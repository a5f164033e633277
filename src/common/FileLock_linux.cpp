#include "common/FileLock.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace braxel {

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

void shareWithFolderGroup(int fd, const QString& folderPath) {
    struct stat own {};
    // Changed through the descriptor: the file opened is the file changed.
    if (sharedFolder(folderPath) && ::fstat(fd, &own) == 0 && oursToShare(own))
        ::fchmod(fd, (own.st_mode & 07777) | S_IRGRP | S_IWGRP);
}
} // namespace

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
    m_lock = fd;
    m_path = path;
    return true;
}

bool FileLock::locked() const { return m_lock >= 0; }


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
    if (m_lock < 0) return;
    if (remove) QFile::remove(m_path);
    ::close(int(m_lock)); // drops the lock
    m_lock = -1;
}

} // namespace braxel
