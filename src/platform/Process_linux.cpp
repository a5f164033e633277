#include "platform/Process.h"

#include <QFile>

#include <cerrno>
#include <signal.h>

namespace platform {

bool processAlive(qint64 pid) {
    // Detached programs are children of init, which reaps them when they end;
    // where init does not (some containers) an ended program lingers as a zombie.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray s = stat.readAll();
    const qsizetype paren = s.lastIndexOf(')');
    return !(paren > 0 && s.size() > paren + 2 && s[paren + 2] == 'Z');
}

} // namespace platform
