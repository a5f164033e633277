#include "serflash/SerialSystem.h"

#include "common/Access.h"

#include <QSerialPort>

#include <algorithm>
#include <iterator>

#include <windows.h>

namespace serial {

Wait waitForInput(QSerialPort& port, const QString& name, int64_t usec) {
    if (port.waitForReadyRead(int(std::max<int64_t>(1, (usec + 999) / 1000))) && port.bytesAvailable() > 0)
        return Wait::Input;
    // A wait that ends without characters is told as a time-out: no fault. Another
    // error is the port gone only when the system no longer has the port (an adapter
    // unplugged); else it was a passing fault of one read, and the protocol's own
    // time limits and retries deal with what it lost.
    const QSerialPort::SerialPortError e = port.error();
    if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError || portPresent(name)) {
        port.clearError();
        return Wait::Quiet;
    }
    return Wait::Gone;
}

// Windows refuses a port another program holds with "access denied", as it refuses
// rights: a port is the user's to open when it is not in use.
bool refusedByRights(const QString&) { return false; }

// The system's name table, as cheap as a file's existence: asked every second per port.
bool portPresent(const QString& name) {
    QString bare = name;
    if (bare.startsWith(QStringLiteral("\\\\.\\"))) bare = bare.mid(4);
    wchar_t target[512];
    return QueryDosDeviceW(reinterpret_cast<const wchar_t*>(bare.utf16()), target, DWORD(std::size(target))) != 0;
}

// Asked of the port directly: Qt reports a port without modem lines as an unknown
// error, which cannot be told from a real one.
bool raiseDtr(QSerialPort& port, QString& error) {
    if (::EscapeCommFunction(reinterpret_cast<HANDLE>(port.handle()), SETDTR)) return true;
    const DWORD code = ::GetLastError();
    if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION || code == ERROR_INVALID_PARAMETER) return true;
    error = braxel::systemWords(code);
    return false;
}

} // namespace serial

namespace serial {

QString rightsAdvice(const QString& port, const QString& systemText) {
    return QStringLiteral("%1: permission denied (%2).").arg(port, systemText);
}

} // namespace serial
