#include "serflash/SerialSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <cerrno>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace serial {

Wait waitForInput(QSerialPort& port, const QString& name, int64_t usec) {
    pollfd p{int(port.handle()), POLLIN, 0};
    timespec ts{time_t(usec / 1000000), long(usec % 1000000) * 1000};
    const int r = ::ppoll(&p, 1, &ts, nullptr);
    if (r <= 0) return Wait::Quiet;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) return Wait::Gone;
    port.waitForReadyRead(0);
    if (port.bytesAvailable() > 0) return Wait::Input;
    // Readable but nothing to read: the other side hung up.
    if (port.error() != QSerialPort::NoError || !QFile::exists(name) || (p.revents & POLLHUP)) return Wait::Gone;
    return Wait::Quiet;
}

bool refusedByRights(const QString& name) {
    return ::access(QFile::encodeName(name).constData(), R_OK | W_OK) != 0 && errno == EACCES;
}

bool portPresent(const QString& name) { return QFileInfo::exists(name); }

bool raiseDtr(QSerialPort& port, QString& error) {
    port.clearError();
    if (port.setDataTerminalReady(true) || port.error() == QSerialPort::UnsupportedOperationError) {
        port.clearError();
        return true;
    }
    error = port.errorString();
    return false;
}

QString rightsAdvice(const QString& port, const QString&) {
    return QStringLiteral("%1: permission denied. Serial ports belong to the group 'dialout': "
                          "sudo usermod -aG dialout $USER, then log out and in again.")
        .arg(port);
}

} // namespace serial
