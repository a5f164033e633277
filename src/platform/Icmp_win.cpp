#include "platform/Icmp.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <vector>

namespace platform {

EchoResult icmpEcho(const QString& address, const QByteArray& payload, int timeoutMs,
                    const std::function<void()>& pump) {
    IN_ADDR to{};
    if (InetPtonA(AF_INET, address.toLatin1().constData(), &to) != 1) return EchoResult::Error;
    HANDLE h = IcmpCreateFile();
    if (h == INVALID_HANDLE_VALUE) return EchoResult::Error;
    std::vector<char> reply(sizeof(ICMP_ECHO_REPLY) + size_t(payload.size()) + 8 + 64);
    const DWORD n = IcmpSendEcho(h, to.S_un.S_addr, const_cast<char*>(payload.constData()), WORD(payload.size()),
                                 nullptr, reply.data(), DWORD(reply.size()), DWORD(timeoutMs));
    const DWORD err = n ? 0 : GetLastError();
    IcmpCloseHandle(h);
    if (pump) pump();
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
