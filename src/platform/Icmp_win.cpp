#include "platform/Icmp.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <atomic>
#include <thread>
#include <vector>

namespace platform {

EchoResult icmpEcho(const QString& address, const QByteArray& payload, int timeoutMs,
                    const std::function<void()>& pump) {
    IN_ADDR to{};
    if (InetPtonA(AF_INET, address.toLatin1().constData(), &to) != 1) return EchoResult::Error;
    HANDLE h = IcmpCreateFile();
    if (h == INVALID_HANDLE_VALUE) return EchoResult::Error;
    std::vector<char> reply(sizeof(ICMP_ECHO_REPLY) + size_t(payload.size()) + 8 + 64);
    QByteArray request = payload;
    // IcmpSendEcho blocks for up to the whole wait: it runs beside this thread, which
    // keeps pumping (a window stays responsive while a device is looked for).
    DWORD n = 0, err = 0;
    std::atomic<bool> done{false};
    std::thread echo([&] {
        n = IcmpSendEcho(h, to.S_un.S_addr, request.data(), WORD(request.size()), nullptr, reply.data(),
                         DWORD(reply.size()), DWORD(timeoutMs));
        err = n ? 0 : GetLastError();
        done = true;
    });
    while (!done) {
        if (pump) pump();
        Sleep(10);
    }
    echo.join();
    IcmpCloseHandle(h);
    if (n > 0) {
        // A reply came back, but only an echo reply counts: a router's
        // "destination unreachable" is a reply too.
        const auto* r = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
        if (r->Status == IP_SUCCESS) return EchoResult::Answered;
        return r->Status == IP_DEST_HOST_UNREACHABLE || r->Status == IP_DEST_NET_UNREACHABLE ||
                       r->Status == IP_REQ_TIMED_OUT
                   ? EchoResult::NoReply
                   : EchoResult::Error;
    }
    return err == IP_REQ_TIMED_OUT || err == IP_DEST_HOST_UNREACHABLE || err == IP_DEST_NET_UNREACHABLE
               ? EchoResult::NoReply
               : EchoResult::Error;
}

} // namespace platform
