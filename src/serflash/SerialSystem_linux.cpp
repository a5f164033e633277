#include "serflash/SerialSystem.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace serial {

bool refusedByRights(const QString& name) {
    return ::access(QFile::encodeName(name).constData(), R_OK | W_OK) != 0 && errno == EACCES;
}

bool portPresent(const QString& name) { return QFileInfo::exists(name); }

QString rightsAdvice(const QString& port, const QString&) {
    return QStringLiteral("%1: permission denied. Serial ports belong to the group 'dialout': "
                          "sudo usermod -aG dialout $USER, then log out and in again.")
        .arg(port);
}

} // namespace serial
