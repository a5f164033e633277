/* Loaded into Wine (LD_PRELOAD) for the tests only: a pseudo-terminal has no modem lines,
 * and Wine's serial layer gives up waiting for a character when it cannot read them
 * (TIOCMGET fails on a pty). A real adapter has them; here they read as present (CTS,
 * DSR, CD) and setting them (DTR, RTS) is taken. Any other request goes to the system. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <termios.h>

int ioctl(int fd, unsigned long request, ...) {
    static int (*next)(int, unsigned long, ...);
    if (!next) next = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    const int r = next(fd, request, arg);
    if (r == 0 || errno != ENOTTY) return r;
    switch (request) {
    case TIOCMGET:
        *(int*)arg = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_DTR | TIOCM_RTS;
        return 0;
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC: return 0;
    default: return r;
    }
}
