#include "serflash/SerialLinePort.h"

#include "common/Access.h"

#include <algorithm>

#include <windows.h>

// Windows: Qt's serial port opens the line; a wait is Qt's wait for the port's
// "character received" event, and DTR is asked of the port directly.
namespace serial {

bool Line::open(const QString& name) {
    m_name = name;
    m_problem = Problem::None;
    QSerialPort& port = m_system->port;
    m_system->error.clear();
    configure(port, name);
    if (!port.open(QIODevice::ReadWrite)) {
        switch (port.error()) {
        case QSerialPort::DeviceNotFoundError: m_problem = Problem::No_Such_Port; break;
        // Windows refuses a port another program holds as it refuses rights.
        case QSerialPort::PermissionError: m_problem = Problem::Busy; break;
        default: m_problem = Problem::Other; break;
        }
        if (m_problem == Problem::Other && !portPresent(name)) m_problem = Problem::No_Such_Port;
        return false;
    }
    port.setRequestToSend(false);
    // Asked of the port directly: Qt reports a port without modem lines as an unknown
    // error, which cannot be told from a real one.
    if (!::EscapeCommFunction(reinterpret_cast<HANDLE>(port.handle()), SETDTR)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_NOT_SUPPORTED && code != ERROR_INVALID_FUNCTION && code != ERROR_INVALID_PARAMETER) {
            m_system->error = braxel::systemWords(code);
            m_problem = Problem::Other;
            port.close();
            return false;
        }
    }
    port.clearError();
    return true;
}

Wait Line::wait(int64_t usec) {
    QSerialPort& port = m_system->port;
    if (port.bytesAvailable() > 0) return Wait::Input;
    if (port.waitForReadyRead(int(std::max<int64_t>(1, (usec + 999) / 1000))) && port.bytesAvailable() > 0) return Wait::Input;
    // A wait that ends without characters is told as a time-out: no fault. Another
    // error is the port gone only when the system no longer has the port (an adapter
    // unplugged); else it was a passing fault of one read, and the protocol's own
    // time limits and retries deal with what it lost.
    const QSerialPort::SerialPortError e = port.error();
    if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError || portPresent(m_name)) {
        port.clearError();
        return Wait::Quiet;
    }
    return Wait::Gone;
}

} // namespace serial
