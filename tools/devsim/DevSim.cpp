#include "DevSim.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <termios.h>
#include <unistd.h>

namespace {
int64_t nowUsec() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
void sleepUntilUsec(int64_t t) {
    const int64_t d = t - nowUsec();
    if (d > 0) std::this_thread::sleep_for(std::chrono::microseconds(d));
}
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
int hexv(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }
} // namespace

DevSim::DevSim(const Options& o)
    : options(o), m_prog(0x40000, 0xFF), m_ext(0x20000, 0xFF), m_unplugAfter(o.unplugAfterFrames),
      m_flip(o.flipAddress) {
    const uint32_t w = o.protectionWord;
    const uint8_t be[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
    std::memcpy(&m_prog[0x03F000], be, 4);
}

void DevSim::connectDevice() {
    {
        std::lock_guard lock(m_memMutex);
        std::fill(m_prog.begin(), m_prog.end(), 0xFF);
        std::fill(m_ext.begin(), m_ext.end(), 0xFF);
        const uint32_t w = options.protectionWord;
        const uint8_t be[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
        std::memcpy(&m_prog[0x03F000], be, 4);
    }
    m_present = true;
}

void DevSim::removeAdapter() {
    // The loop owns the terminal: it closes it, and ends.
    m_removeAdapter = true;
    if (m_thread.joinable()) m_thread.join();
    m_removeAdapter = false;
}

bool DevSim::returnAdapter() {
    if (m_master >= 0) return true;
    // The loop of the adapter that went (pulled, or by --unplug-after) has ended.
    if (m_thread.joinable()) m_thread.join();
    m_stop = false;
    return start();
}

DevSim::DevSim() : DevSim(Options()) {}

DevSim::~DevSim() { stop(); }

bool DevSim::start() {
    // Close-on-exec: a program the test starts must not hold the line up after an unplug.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return false;
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    termios t{};
    ::tcgetattr(m_master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_master, TCSANOW, &t);
    // Held open so the line stays up while no program has the port open.
    m_slaveHold = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Writes never block: a reply nobody reads must not keep the device from stopping.
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_thread = std::thread([this] { loop(); });
    return true;
}

void DevSim::stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (const int fd = m_master.exchange(-1); fd >= 0) ::close(fd);
    if (m_slaveHold >= 0) ::close(m_slaveHold);
    m_slaveHold = -1;
    for (const int fd : m_unpluggedHolds) ::close(fd);
    m_unpluggedHolds.clear();
}

void DevSim::unplug() {
    // The adapter is gone: its port disappears and the line hangs up. The
    // terminal's number stays taken while this device lives (a kept descriptor
    // does that), so no other device made meanwhile gets the same path: a program
    // that looks for the port again, or an old lock on its name, must not meet a
    // stranger's line there.
    if (const int fd = m_master.exchange(-1); fd >= 0) ::close(fd);
    if (m_slaveHold >= 0) m_unpluggedHolds.push_back(m_slaveHold);
    m_slaveHold = -1;
}

QByteArray DevSim::memory(int selector, uint32_t address, int length) const {
    std::lock_guard lock(m_memMutex);
    const auto& mem = selector == 0 ? m_prog : m_ext;
    QByteArray out;
    for (int i = 0; i < length; ++i) out.append(char(address + i < mem.size() ? mem[address + i] : 0));
    return out;
}

void DevSim::setMemory(int selector, uint32_t address, const QByteArray& bytes) {
    std::lock_guard lock(m_memMutex);
    auto& mem = selector == 0 ? m_prog : m_ext;
    for (int i = 0; i < bytes.size(); ++i)
        if (address + i < mem.size()) mem[address + i] = uint8_t(bytes[i]);
}

void DevSim::loop() {
    char buf[4096];
    while (!m_stop && m_master >= 0) {
        if (m_removeAdapter) {
            unplug();
            return;
        }
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // nobody has the port open
            continue;
        }
        charsIn += n;
        if (!m_present) { // nobody on the line hears it
            m_rx.clear();
            framesUnheard += int(std::count(buf, buf + n, '\r'));
            continue;
        }
        // The characters reach the device only as fast as the line carries them.
        m_inboundDoneUsec = std::max(m_inboundDoneUsec, nowUsec()) + int64_t(n * options.charUsec);
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\r') {
                if (m_rx.size() < 4096) m_rx.append(buf[i]);
                continue;
            }
            const QByteArray frame = m_rx;
            m_rx.clear();
            if (options.charUsec > 0) sleepUntilUsec(m_inboundDoneUsec);
            handleFrame(frame);
            if (m_master < 0) return;
        }
    }
}

bool DevSim::writeAll(const char* data, qsizetype len) {
    qsizetype done = 0;
    while (done < len) {
        if (m_stop || m_master < 0) return false;
        const ssize_t w = ::write(m_master, data + done, size_t(len - done));
        if (w > 0) {
            done += w;
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd p{m_master, POLLOUT, 0};
        ::poll(&p, 1, 20);
    }
    return true;
}

void DevSim::reply(const QByteArray& bytes) {
    if (m_master < 0 || bytes.isEmpty()) return;
    QByteArray out = bytes;
    if (options.garbageBytes > 0 && !m_garbageSent) {
        m_garbageSent = true;
        std::mt19937 rng(74390);
        QByteArray junk(options.garbageBytes, Qt::Uninitialized);
        for (char& c : junk) c = char(rng());
        out.prepend(junk);
    }
    charsOut += out.size();
    const int cut = options.pauseAfterChars;
    const int pause = m_pauseNow > 0 ? m_pauseNow : options.pauseMs;
    if (cut > 0 && pause > 0 && cut < out.size()) {
        // A USB adapter's packet ends here: the rest follows after its latency timer.
        transmit(out.left(cut));
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        transmit(out.mid(cut));
        return;
    }
    transmit(out);
}

void DevSim::transmit(const QByteArray& out) {
    if (options.charGapMs > 0) {
        for (char c : out) {
            if (!writeAll(&c, 1)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(options.charGapMs));
        }
        return;
    }
    if (options.charUsec <= 0) {
        writeAll(out.constData(), out.size());
        return;
    }
    // Paced in groups of what the line carries in a millisecond (a USB adapter hands
    // over no more often than its 1 ms frames), each sent once the line has carried it.
    const int64_t start = nowUsec();
    const qsizetype group = std::max<qsizetype>(1, qsizetype(1000 / options.charUsec));
    for (qsizetype i = 0; i < out.size(); i += group) {
        const qsizetype len = std::min<qsizetype>(group, out.size() - i);
        sleepUntilUsec(start + int64_t((i + len) * options.charUsec));
        if (!writeAll(out.constData() + i, len)) return;
    }
}

bool DevSim::refuse() {
    ++refusedFrames;
    return false;
}

namespace {
// Where the boot loader lets a block be written: the program areas (not the boot
// loader below them, nor the protection block above) and the external memory.
bool writable(uint32_t sel, uint32_t addr) {
    const uint32_t last = addr + 127;
    if (sel == 0) return addr >= 0x004000 && last <= 0x03BFFF;
    return last <= 0x01FFFF;
}
bool readable(uint32_t sel, uint32_t addr) { return addr + 127 < (sel == 0 ? 0x40000u : 0x20000u); }
} // namespace

void DevSim::handleFrame(const QByteArray& frame) {
    const int count = ++framesReceived;
    if (const int after = m_unplugAfter; after >= 0 && count > after) {
        m_unplugAfter = -1; // once: an adapter plugged back stays
        unplug();
        return;
    }
    if (options.resetAfterFrames >= 0 && count == options.resetAfterFrames + 1) {
        reply("\r\nBOOT>");
        return;
    }
    if (options.silent) return;
    if (frame.size() < 14) {
        refuse();
        return;
    }
    for (int i = 0; i < 14; ++i)
        if (!isHex(frame[i])) {
            refuse();
            return;
        }
    auto field = [&](int at, int len) {
        uint32_t v = 0;
        for (int i = 0; i < len; ++i) v = v << 4 | uint32_t(hexv(frame[at + i]));
        return v;
    };
    const uint32_t sel = field(0, 2), addr = field(2, 6), cmd = field(8, 2), len = field(10, 4);
    if (sel > 1) {
        refuse();
        return;
    }
    QByteArray ack = options.ackOkFirst ? QByteArray("O.K.\r\n>") : QByteArray("\r\n>O.K.\r\n");
    if (options.ackTail) ack += "\r\n>";
    auto sendAck = [&] {
        if (options.lateAckMs > 0 && (options.lateAckCount == 0 || m_acksLate++ < options.lateAckCount))
            std::this_thread::sleep_for(std::chrono::milliseconds(options.lateAckMs));
        if (m_acksSent++ == 0 && options.firstAckPauseMs > 0) m_pauseNow = options.firstAckPauseMs;
        reply(ack);
        m_pauseNow = 0;
    };
    if (cmd == 0x02) {
        ++writeFrames;
        // One block of 128 bytes, its checksum, nothing after it.
        if (len != 0x80 || frame.size() != int(14 + 2 * len + 2) || !writable(sel, addr)) {
            refuse();
            return;
        }
        uint8_t x = 0;
        QByteArray data;
        for (uint32_t i = 0; i < len; ++i) {
            const char h = frame[14 + 2 * i], l = frame[15 + 2 * i];
            if (!isHex(h) || !isHex(l)) {
                refuse();
                return;
            }
            const uint8_t b = uint8_t(hexv(h) << 4 | hexv(l));
            data.append(char(b));
            x ^= b;
        }
        if (!isHex(frame[14 + 2 * len]) || !isHex(frame[15 + 2 * len]) || uint8_t(field(14 + 2 * len, 2)) != x) {
            refuse();
            return;
        }
        if (m_acksDropped < options.dropAcks) {
            ++m_acksDropped;
            return;
        }
        setMemory(int(sel), addr, data);
        sendAck();
    } else if (cmd == 0x03) {
        ++readFrames;
        if (len != 0x80 || frame.size() != 14 || !readable(sel, addr)) {
            refuse();
            return;
        }
        QByteArray data = memory(int(sel), addr, int(len));
        const int flip = m_flip;
        if (flip >= 0 && sel == 0 && uint32_t(flip) >= addr && uint32_t(flip) < addr + len)
            data[flip - addr] = char(data[flip - addr] ^ 0x5A);
        uint8_t x = 0;
        for (char c : data) x ^= uint8_t(c);
        if (m_readReplies++ >= options.badChecksumAfter && m_badSent < options.badChecksumReplies) {
            ++m_badSent;
            x ^= 0xFF;
        }
        QByteArray hex = data.toHex().toUpper() + QByteArray::number(x, 16).rightJustified(2, '0').toUpper();
        if (options.lowercase) hex = hex.toLower();
        if (m_lateReplies > 0) {
            --m_lateReplies;
            std::this_thread::sleep_for(std::chrono::milliseconds(m_lateReplyMs.load()));
        }
        reply((options.prompt ? QByteArray("\r\n>") : QByteArray()) + hex);
    } else if (cmd == 0x04) {
        ++eraseFrames;
        // Only the external memory is erased, as a whole.
        if (len != 0 || frame.size() != 14 || sel != 1 || addr != 0) {
            refuse();
            return;
        }
        {
            std::lock_guard lock(m_memMutex);
            std::fill(m_ext.begin(), m_ext.end(), 0xFF);
        }
        sendAck();
    } else {
        refuse();
    }
}
