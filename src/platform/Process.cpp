#include "platform/Process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <signal.h>
#endif

namespace platform {

namespace {
bool alive(qint64 pid) {
#ifdef Q_OS_WIN
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h) return false;
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
#else
    // Detached programs are children of init, which reaps them when they end;
    // where init does not (some containers) an ended program lingers as a zombie.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray s = stat.readAll();
    const qsizetype paren = s.lastIndexOf(')');
    return !(paren > 0 && s.size() > paren + 2 && s[paren + 2] == 'Z');
#endif
}
} // namespace

bool startAndWait(const QString& program, const QStringList& args, int limitMs, qint64* started) {
    qint64 pid = 0;
    if (!QProcess::startDetached(program, args, QString(), &pid) || pid <= 0) return false;
    if (started) *started = pid;
    QElapsedTimer t;
    t.start();
    while (alive(pid) && t.elapsed() < limitMs) QThread::msleep(10);
    return true;
}

} // namespace platform
