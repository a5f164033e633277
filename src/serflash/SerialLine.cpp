#include "serflash/SerialLinePort.h"

#include <QElapsedTimer>

namespace serial {

Line::Line() : m_system(std::make_unique<System>()) {}
Line::~Line() = default;

void configure(QSerialPort& port, const QString& name) {
    port.setPortName(name);
    port.setBaudRate(QSerialPort::Baud115200);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
}

QString Line::errorText() const { return m_system->error.isEmpty() ? m_system->port.errorString() : m_system->error; }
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
