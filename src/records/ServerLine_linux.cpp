/*
 * Maps the line calls onto POSIX descriptors; close and cut ignore a negative handle.
 */
#include "records/ServerLine.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace records::line {

Handle copy(int socket) { return socket >= 0 ? ::fcntl(socket, F_DUPFD_CLOEXEC, 0) : None; }

void close(Handle h) {
    if (h >= 0) ::close(int(h));
}

void cut(Handle h) {
    // shutdown acts on the connection itself, so the duplicate cuts the original too.
    if (h >= 0) ::shutdown(int(h), SHUT_RDWR);
}

int wait(int socket, bool read, int ms) {
    pollfd p{socket, short(read ? POLLIN : POLLOUT), 0};
    const int r = ::poll(&p, 1, ms);
    return r < 0 && errno == EINTR ? 0 : r;
}

} // namespace records::line
