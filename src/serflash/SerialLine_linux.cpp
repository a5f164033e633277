#include "serflash/SerialLine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>

#include <poll.h>
#include <time.h>

// Linux: Qt's serial port opens and configures the line (its lock file and exclusive
// mode keep other programs off it); the waits are ppoll on its descriptor, to the
// microsecond.
namespace serial {

struct Line::System {
    QSerialPort port;
};

Line::Line() : m_system(std::make_unique<System>()) {}
Line::~Line() = default;

bool Line::open(const QString& name) {
    m_name = name;
    m_problem = Problem::None;
    QSerialPort& port = m_system->port;
    port.setPortName(name);
    port.setBaudRate(QSerialPort::Baud115200);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite)) {
        switch (port.error()) {
        case QSerialPort::DeviceNotFoundError: m_problem = Problem::No_Such_Port; break;
        case QSerialPort::PermissionError:
            // The port's own rights refuse us, or another program holds it (its
            // lock file or exclusive mode): both come back as a permission error.
            m_problem = refusedByRights(name) ? Problem::Permission_Denied : Problem::Busy;
            break;
        default: m_problem = Problem::Other; break;
        }
        if (m_problem == Problem::Other && !portPresent(name)) m_problem = Problem::No_Such_Port;
        return false;
    }
    port.setRequestToSend(false);
    port.clearError();
    // Pseudo-terminals and some adapters have no modem-control lines: no fault.
    if (!port.setDataTerminalReady(true) && port.error() != QSerialPort::UnsupportedOperationError) {
        m_problem = Problem::Other;
        port.close();
        return false;
    }
    port.clearError();
    return true;
}

QString Line::errorText() const { return m_system->port.errorString(); }
bool Line::isOpen() const { return m_system->port.isOpen(); }
void Line::close() { m_system->port.close(); }

bool Line::send(const QByteArray& bytes, int limitMs) {
    QSerialPort& port = m_system->port;
    if (port.write(bytes) != bytes.size()) return false;
    QElapsedTimer t;
    t.start();
    while (port.bytesToWrite() > 0)
        if ((!port.waitForBytesWritten(limitMs) || t.elapsed() > limitMs) && (failed() || port.bytesToWrite() > 0)) return false;
    return !failed();
}

qint64 Line::held() const { return m_system->port.bytesAvailable(); }
QByteArray Line::take() { return m_system->port.readAll(); }

Wait Line::wait(int64_t usec) {
    QSerialPort& port = m_system->port;
    if (port.bytesAvailable() > 0) return Wait::Input;
    pollfd p{int(port.handle()), POLLIN, 0};
    timespec ts{time_t(usec / 1000000), long(usec % 1000000) * 1000};
    const int r = ::ppoll(&p, 1, &ts, nullptr);
    if (r <= 0) return Wait::Quiet;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) return Wait::Gone;
    port.waitForReadyRead(0);
    if (port.bytesAvailable() > 0) return Wait::Input;
    // Readable but nothing to read: the other side hung up.
    if (port.error() != QSerialPort::NoError || !QFile::exists(m_name) || (p.revents & POLLHUP)) return Wait::Gone;
    return Wait::Quiet;
}

void Line::purge() {
    m_system->port.clear(QSerialPort::AllDirections);
    m_system->port.readAll();
}

bool Line::failed() {
    QSerialPort& port = m_system->port;
    if (!port.isOpen()) return true;
    const auto e = port.error();
    if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError || e == QSerialPort::WriteError ||
        e == QSerialPort::DeviceNotFoundError || e == QSerialPort::PermissionError)
        return true;
    if (e != QSerialPort::NoError) port.clearError();
    return false;
}

} // namespace serial
