#include "serflash/SerialLinePort.h"

#include <QFile>

#include <poll.h>
#include <time.h>

// Linux: Qt's serial port opens the line (its lock file and exclusive mode keep other
// programs off it); the waits are ppoll on its descriptor, to the microsecond.
namespace serial {

bool Line::open(const QString& name) {
    m_name = name;
    m_problem = Problem::None;
    QSerialPort& port = m_system->port;
    configure(port, name);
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

} // namespace serial
