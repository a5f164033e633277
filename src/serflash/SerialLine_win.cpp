#include "serflash/SerialLine.h"

#include "common/Access.h"

#include <QElapsedTimer>
#include <QSerialPort>

#include <algorithm>

#include <windows.h>

// Windows: Qt's serial port opens and configures the line; a wait is Qt's wait for the
// port's "character received" event, and DTR is asked of the port directly.
namespace serial {

struct Line::System {
    QSerialPort port;
    QString dtrError;
};

Line::Line() : m_system(std::make_unique<System>()) {}
Line::~Line() = default;

bool Line::open(const QString& name) {
    m_name = name;
    m_problem = Problem::None;
    QSerialPort& port = m_system->port;
    m_system->dtrError.clear();
    port.setPortName(name);
    port.setBaudRate(QSerialPort::Baud115200);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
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
            m_system->dtrError = braxel::systemWords(code);
            m_problem = Problem::Other;
            port.close();
            return false;
        }
    }
    port.clearError();
    return true;
}

QString Line::errorText() const { return m_system->dtrError.isEmpty() ? m_system->port.errorString() : m_system->dtrError; }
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
