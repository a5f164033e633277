/*
 * Sends one ICMP echo request through a Linux socket and polls for the reply in short slices,
 * running the caller's pump between them. The kind of socket that could be opened decides how a
 * received packet is laid out and whether its id must be checked here. Packets from another
 * address or of another type are dropped, and the wait goes on until the time is up.
 */
#include "platform/Icmp.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {
// One's complement sum over big-endian 16-bit words, with an odd last byte taken as the high half
// of a word. Carries are folded back in: 0xFFFF + 0x0002 = 0x10001 becomes 0x0002, and the
// inverted result is 0xFFFD.
uint16_t checksum(const uint8_t* data, size_t len) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2) sum += uint32_t(data[i] << 8 | data[i + 1]);
    if (len & 1) sum += uint32_t(data[len - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(uint16_t(~sum));
}
} // namespace

EchoResult icmpEcho(const QString& address, const QByteArray& payload, int timeoutMs,
                    const std::function<void()>& pump) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Numbers only: a name would send a query to a name server first.
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr) != 1) return EchoResult::Error;

    // An unprivileged datagram socket when the system allows it, else a raw one.
    bool raw = false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = true;
    }
    if (fd < 0) return EchoResult::Error;

    // The low 16 bits of the process id. A raw socket also receives replies meant for other
    // programs, and this tells ours apart.
    const uint16_t id = uint16_t(::getpid());
    // The zero fill matters: the checksum field must be 0 while the sum is taken.
    QByteArray packet(int(sizeof(icmphdr)), '\0');
    packet += payload;
    auto* h = reinterpret_cast<icmphdr*>(packet.data());
    h->type = ICMP_ECHO;
    h->un.echo.id = htons(id);
    h->un.echo.sequence = 0;
    h->checksum = checksum(reinterpret_cast<const uint8_t*>(packet.constData()), size_t(packet.size()));
    if (::sendto(fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        ::close(fd);
        return EchoResult::Error;
    }
    QElapsedTimer t;
    t.start();
    EchoResult result = EchoResult::NoReply;
    char buf[4096];
    while (t.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(qMin<qint64>(10, timeoutMs - t.elapsed()))) > 0) {
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n > 0 && from.sin_addr.s_addr == to.sin_addr.s_addr) {
                size_t off = 0;
                // A raw socket delivers the IP header too. Its length field counts 32-bit words,
                // so 5 means the ICMP header starts at byte 20.
                if (raw) off = size_t(reinterpret_cast<const iphdr*>(buf)->ihl) * 4;
                // The header must lie fully within the received bytes before its fields are read.
                if (size_t(n) >= off + sizeof(icmphdr)) {
                    const auto* r = reinterpret_cast<const icmphdr*>(buf + off);
                    // A datagram socket's kernel sets the id itself and filters for us.
                    if (r->type == ICMP_ECHOREPLY && (!raw || ntohs(r->un.echo.id) == id) &&
                        size_t(n) > off + sizeof(icmphdr)) {
                        result = EchoResult::Answered;
                        break;
                    }
                }
            }
        }
        if (pump) pump();
    }
    ::close(fd);
    return result;
}

} // namespace platform
