/*
 * Answers access questions on Linux by asking stat() what a path is, then access() what the user
 * may do with it; errno supplies the words for a refusal.
 */
#include "common/Access.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace braxel {

namespace {
QString systemWords(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
} // namespace

Access systemAccess(const QString& path, bool folder, QString* why) {
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::stat(p.constData(), &st) != 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) return Access::Missing;
        if (why) *why = systemWords(e);
        return Access::Denied;
    }
    if (folder && !S_ISDIR(st.st_mode)) return Access::NotAFolder;
    // Listing a folder takes read permission and entering it takes execute permission, so both are
    // asked; a file needs read alone.
    if (::access(p.constData(), folder ? R_OK | X_OK : R_OK) != 0) {
        if (why) *why = systemWords(errno);
        return Access::Denied;
    }
    return Access::Readable;
}

QString folderNotWritable(const QString& folder) {
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) return systemWords(errno);
    return {};
}

} // namespace braxel
