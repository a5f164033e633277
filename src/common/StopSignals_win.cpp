#include "common/StopSignals.h"
#include "common/StopSignalsSystem.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

#include <cstdlib>

namespace braxel {

namespace {
BOOL WINAPI onConsoleEvent(DWORD event) {
    int request = Stop_Interrupt;
    switch (event) {
    case CTRL_C_EVENT: request = Stop_Interrupt; break;
    case CTRL_BREAK_EVENT: request = Stop_Break; break;
    case CTRL_CLOSE_EVENT: request = Stop_Hangup; break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: request = Stop_Session_End; break;
    default: return FALSE;
    }
    // Asked twice: the devices are not waited for; their records are completed as
    // "Interrupted" by the next program that opens the record.
    if (const int first = noteStopSignal(request)) std::_Exit(128 + first);
    if (request == Stop_Hangup || request == Stop_Session_End) {
        // The system ends the process as soon as this returns: the run gets the time
        // the system allows (a few seconds) to record its devices, and the process
        // ends from its own main when it has.
        for (;;) Sleep(1000);
    }
    return TRUE;
}
// Every window of the program is sent the end of the session; the first one records.
class SessionEnd final : public QAbstractNativeEventFilter {
public:
    explicit SessionEnd(std::function<void()> recordNow) : m_recordNow(std::move(recordNow)) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
        if (type != "windows_generic_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_QUERYENDSESSION) {
            // Nothing here may hold the session: the devices are recorded as it ends.
            *result = TRUE;
            return true;
        }
        if (msg->message != WM_ENDSESSION || !msg->wParam) return false;
        if (!m_done) {
            m_done = true;
            noteStopSignal(Stop_Session_End);
            m_recordNow();
        }
        *result = 0;
        return true;
    }

private:
    std::function<void()> m_recordNow;
    bool m_done = false;
};
} // namespace

void installStopSignals() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

void onSessionEnd(std::function<void()> recordNow) {
    // Lives as long as the program: the system may end it at any moment after.
    QCoreApplication::instance()->installNativeEventFilter(new SessionEnd(std::move(recordNow)));
}

QString hangupName() { return QStringLiteral("the console was closed"); }

} // namespace braxel
