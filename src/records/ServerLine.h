#pragma once

// The connection's socket as each system has it (ServerLine_linux.cpp, ServerLine_win.cpp).
#include <cstdint>

namespace records::line {

using Handle = std::int64_t;
inline constexpr Handle None = -1;

// A copy of libpq's socket of this connection's own: the watchdog cuts the exchange
// through it, so a number libpq closed and the system gave to another file is never
// touched. None when it cannot be had.
Handle copy(int socket);
void close(Handle h);
// Both directions shut: the exchange under way on the socket fails at once.
void cut(Handle h);
// Waits up to `ms` for the socket to be readable or writable: > 0 ready, 0 not yet,
// < 0 failed (an interrupted wait counts as not yet).
int wait(int socket, bool read, int ms);

} // namespace records::line
