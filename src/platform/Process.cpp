/*
 * Launches a detached program and learns of its end by polling its process id every 10 ms, the
 * calling thread sleeping in between.
 */
#include "platform/Process.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace platform {

bool startAndWait(const QString& program, const QStringList& args, int limitMs, qint64* started) {
    qint64 pid = 0;
    if (!QProcess::startDetached(program, args, QString(), &pid) || pid <= 0) return false;
    if (started) *started = pid;
    QElapsedTimer t;
    t.start();
    while (processAlive(pid) && t.elapsed() < limitMs) QThread::msleep(10);
    return true;
}

} // namespace platform
