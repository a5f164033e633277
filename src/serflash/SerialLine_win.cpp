#include "serflash/SerialLine.h"

#include "common/Access.h"

#include <QElapsedTimer>

#include <algorithm>
#include <utility>

#include <windows.h>

// Windows: the port opened for overlapped I/O, with time-outs under which a read
// returns as soon as a character has come (no "character received" event, which
// some drivers and Wine give milliseconds late). One read stays pending between
// waits, so a wait is one look at its event.
namespace serial {

namespace {
constexpr DWORD Read_Chunk = 4096;

bool goneCode(DWORD code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_BAD_COMMAND || code == ERROR_DEVICE_REMOVED ||
           code == ERROR_FILE_NOT_FOUND || code == ERROR_INVALID_HANDLE || code == ERROR_GEN_FAILURE ||
           code == ERROR_DEVICE_NOT_CONNECTED || code == ERROR_NOT_READY;
}
} // namespace

struct Line::System {
    HANDLE port = INVALID_HANDLE_VALUE;
    OVERLAPPED readOv{}, writeOv{};
    char chunk[Read_Chunk];
    bool reading = false; // a read is pending on `chunk`
    QByteArray held;
    DWORD lastError = 0;
    bool failed = false;

    ~System() { close(); }
    void close() {
        if (port != INVALID_HANDLE_VALUE) {
            ::CancelIo(port);
            if (reading) {
                DWORD n = 0;
                ::GetOverlappedResult(port, &readOv, &n, TRUE);
            }
            ::CloseHandle(port);
            port = INVALID_HANDLE_VALUE;
        }
        reading = false;
        for (OVERLAPPED* ov : {&readOv, &writeOv})
            if (ov->hEvent) ::CloseHandle(ov->hEvent), ov->hEvent = nullptr;
    }
    // A read that ended: its characters held, or the port's error noted. False: the port failed.
    bool ended(BOOL ok, DWORD n, const QString& name) {
        reading = false;
        if (ok) {
            held.append(chunk, qsizetype(n));
            return true;
        }
        const DWORD code = ::GetLastError();
        if (code == ERROR_OPERATION_ABORTED) return true; // a purge
        lastError = code;
        // Gone only when the system no longer has the port; else a passing fault of one
        // read, which the protocol's limits and retries deal with.
        if (goneCode(code) && !portPresent(name)) failed = true;
        return !failed;
    }
    // Starts a read unless one is pending; a read that completes at once is taken.
    bool startRead(const QString& name) {
        while (!reading) {
            ::ResetEvent(readOv.hEvent);
            DWORD n = 0;
            if (::ReadFile(port, chunk, Read_Chunk, &n, &readOv)) {
                if (!ended(TRUE, n, name)) return false;
                if (n == 0) continue; // the time-out below is long: a read that ends empty is begun again
                return true;
            }
            if (::GetLastError() == ERROR_IO_PENDING) {
                reading = true;
                return true;
            }
            return ended(FALSE, 0, name);
        }
        return true;
    }
};

Line::Line() : m_system(std::make_unique<System>()) {}
Line::~Line() = default;

bool Line::open(const QString& name) {
    m_name = name;
    m_problem = Problem::None;
    System& s = *m_system;
    s.close();
    s.failed = false;
    s.held.clear();
    const QString path = name.startsWith(QStringLiteral("\\\\.\\")) ? name : QStringLiteral("\\\\.\\") + name;
    s.port = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (s.port == INVALID_HANDLE_VALUE) {
        s.lastError = ::GetLastError();
        switch (s.lastError) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: m_problem = Problem::No_Such_Port; break;
        // Windows refuses a port another program holds as it refuses rights.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: m_problem = Problem::Busy; break;
        default: m_problem = portPresent(name) ? Problem::Other : Problem::No_Such_Port; break;
        }
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    const bool configured = [&] {
        if (!::GetCommState(s.port, &dcb)) return false;
        dcb.BaudRate = CBR_115200;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE; // DTR raised
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        if (!::SetCommState(s.port, &dcb)) return false;
        // A read returns at once with what has come, or at the first character that
        // comes; the long constant only bounds a read nobody waits for.
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = 60000;
        t.WriteTotalTimeoutMultiplier = 0;
        t.WriteTotalTimeoutConstant = 0;
        if (!::SetCommTimeouts(s.port, &t)) return false;
        ::PurgeComm(s.port, PURGE_RXCLEAR | PURGE_TXCLEAR);
        return true;
    }();
    if (!configured) {
        s.lastError = ::GetLastError();
        m_problem = Problem::Other;
        s.close();
        return false;
    }
    s.readOv.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s.writeOv.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!s.readOv.hEvent || !s.writeOv.hEvent) {
        s.lastError = ::GetLastError();
        m_problem = Problem::Other;
        s.close();
        return false;
    }
    return true;
}

QString Line::errorText() const { return braxel::systemWords(m_system->lastError); }
bool Line::isOpen() const { return m_system->port != INVALID_HANDLE_VALUE; }
void Line::close() { m_system->close(); }

bool Line::send(const QByteArray& bytes, int limitMs) {
    System& s = *m_system;
    if (s.port == INVALID_HANDLE_VALUE || s.failed) return false;
    ::ResetEvent(s.writeOv.hEvent);
    DWORD n = 0;
    if (!::WriteFile(s.port, bytes.constData(), DWORD(bytes.size()), &n, &s.writeOv)) {
        if (::GetLastError() != ERROR_IO_PENDING) {
            s.lastError = ::GetLastError();
            if (!portPresent(m_name)) s.failed = true;
            return false;
        }
        if (::WaitForSingleObject(s.writeOv.hEvent, DWORD(limitMs)) != WAIT_OBJECT_0) {
            ::CancelIoEx(s.port, &s.writeOv);
            ::GetOverlappedResult(s.port, &s.writeOv, &n, TRUE);
            s.lastError = ERROR_TIMEOUT;
            return false;
        }
        if (!::GetOverlappedResult(s.port, &s.writeOv, &n, FALSE)) {
            s.lastError = ::GetLastError();
            if (!portPresent(m_name)) s.failed = true;
            return false;
        }
    }
    return n == DWORD(bytes.size());
}

qint64 Line::held() const { return m_system->held.size(); }

QByteArray Line::take() {
    // What a pending read has already brought is collected first.
    System& s = *m_system;
    if (s.reading && ::WaitForSingleObject(s.readOv.hEvent, 0) == WAIT_OBJECT_0) {
        DWORD n = 0;
        s.ended(::GetOverlappedResult(s.port, &s.readOv, &n, FALSE), n, m_name);
    }
    return std::exchange(s.held, QByteArray());
}

Wait Line::wait(int64_t usec) {
    System& s = *m_system;
    if (s.port == INVALID_HANDLE_VALUE || s.failed) return Wait::Gone;
    if (!s.held.isEmpty()) return Wait::Input;
    // The system's waits count milliseconds: a wait is rounded up, never down to nothing.
    const DWORD ms = usec <= 0 ? 0 : DWORD(std::min<int64_t>((usec + 999) / 1000, 0x7FFFFFFF));
    QElapsedTimer t;
    t.start();
    while (true) {
        if (!s.startRead(m_name)) return Wait::Gone;
        if (!s.held.isEmpty()) return Wait::Input;
        const qint64 left = qint64(ms) - t.elapsed();
        if (::WaitForSingleObject(s.readOv.hEvent, DWORD(std::max<qint64>(left, 0))) != WAIT_OBJECT_0) return Wait::Quiet;
        DWORD n = 0;
        if (!s.ended(::GetOverlappedResult(s.port, &s.readOv, &n, FALSE), n, m_name)) return Wait::Gone;
        if (!s.held.isEmpty()) return Wait::Input;
        if (t.elapsed() >= qint64(ms)) return Wait::Quiet;
    }
}

void Line::purge() {
    System& s = *m_system;
    if (s.port == INVALID_HANDLE_VALUE) return;
    // The pending read is ended by the purge; what it had brought is dropped with the rest.
    ::PurgeComm(s.port, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    if (s.reading) {
        DWORD n = 0;
        s.ended(::GetOverlappedResult(s.port, &s.readOv, &n, TRUE), n, m_name);
    }
    s.held.clear();
}

bool Line::failed() {
    System& s = *m_system;
    return s.port == INVALID_HANDLE_VALUE || s.failed;
}

} // namespace serial
