#include "common/Access.h"

#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace braxel {

namespace {

#ifndef Q_OS_WIN
QString systemWords(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

Access access(const QString& path, bool folder, QString* why) {
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::stat(p.constData(), &st) != 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) return Access::Missing;
        if (why) *why = systemWords(e);
        return Access::Denied;
    }
    if (folder && !S_ISDIR(st.st_mode)) return Access::NotAFolder;
    if (::access(p.constData(), folder ? R_OK | X_OK : R_OK) != 0) {
        if (why) *why = systemWords(errno);
        return Access::Denied;
    }
    return Access::Readable;
}
#else
Access access(const QString& path, bool folder, QString* why) {
    const QFileInfo info(path);
    if (!info.exists()) return Access::Missing;
    if (folder && !info.isDir()) return Access::NotAFolder;
    if (!info.isReadable()) {
        if (why) *why = QStringLiteral("access denied");
        return Access::Denied;
    }
    return Access::Readable;
}
#endif

} // namespace

Access folderAccess(const QString& folder, QString* why) { return access(folder, true, why); }
Access fileAccess(const QString& file, QString* why) { return access(file, false, why); }

QString folderProblem(const QString& folder) {
    QString why;
    switch (folderAccess(folder, &why)) {
    case Access::Readable: return {};
    case Access::Denied: return QStringLiteral("cannot be read (%1)").arg(why);
    default: return QStringLiteral("is not a folder");
    }
}

QString folderNotWritable(const QString& folder) {
#ifndef Q_OS_WIN
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) return systemWords(errno);
    return {};
#else
    return QFileInfo(folder).isWritable() ? QString() : QStringLiteral("access denied");
#endif
}

} // namespace braxel
