/*
 * Implements the line calls over Winsock, duplicating a socket by describing it and opening a
 * second one from the description.
 */
#include "records/ServerLine.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace records::line {

Handle copy(int socket) {
    if (socket < 0) return None;
    WSAPROTOCOL_INFOW info{};
    if (WSADuplicateSocketW(SOCKET(socket), GetCurrentProcessId(), &info) != 0) return None;
    // The copy shares the original's connection, so shutting it ends both; each still needs its
    // own closesocket.
    const SOCKET s = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, WSA_FLAG_OVERLAPPED);
    return s == INVALID_SOCKET ? None : Handle(s);
}

void close(Handle h) {
    if (h >= 0) closesocket(SOCKET(h));
}

void cut(Handle h) {
    if (h >= 0) shutdown(SOCKET(h), SD_BOTH);
}

int wait(int socket, bool read, int ms) {
    WSAPOLLFD p{SOCKET(socket), short(read ? POLLRDNORM : POLLWRNORM), 0};
    return WSAPoll(&p, 1, ms);
}

} // namespace records::line
