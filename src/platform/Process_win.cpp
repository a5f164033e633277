/*
 * Tells whether a process runs by a zero-time wait on its handle: a timeout means it has not
 * ended.
 */
#include "platform/Process.h"

#include <windows.h>

namespace platform {

bool processAlive(qint64 pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h) return false;
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

} // namespace platform
