#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {

enum class EchoResult { Answered, NoReply, Error };

// One ICMP echo request (sequence 0) to a dotted IPv4 address, waiting up to
// `timeoutMs` for its reply; `pump` runs every 10 ms while waiting. Error: the
// address is not a numeric IPv4 address or the echo could not be sent at all.
EchoResult icmpEcho(const QString& address, const QByteArray& payload, int timeoutMs,
                    const std::function<void()>& pump = {});

} // namespace platform
