#include "serflash/Frames.h"

namespace Frames {

namespace {
const char kHex[] = "0123456789ABCDEF";

void appendHex(QByteArray& out, uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) out.append(kHex[(value >> (4 * i)) & 0xF]);
}

int hexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }
} // namespace

QByteArray command(uint8_t selector, uint32_t address, uint16_t length, uint8_t cmd) {
    QByteArray f;
    f.reserve(15);
    appendHex(f, selector, 2);
    appendHex(f, address & 0xFFFFFF, 6);
    appendHex(f, cmd, 2);
    appendHex(f, length, 4);
    f.append('\r');
    return f;
}

QByteArray writeBlock(uint8_t selector, uint32_t address, const uint8_t* data, int n, uint8_t cmd) {
    QByteArray f = command(selector, address, uint16_t(n), cmd);
    f.chop(1);
    f.reserve(17 + 2 * n);
    uint8_t x = 0;
    for (int i = 0; i < n; ++i) {
        appendHex(f, data[i], 2);
        x ^= data[i];
    }
    appendHex(f, x, 2);
    f.append('\r');
    return f;
}

int hexDigitCount(const QByteArray& received) {
    int n = 0;
    for (char c : received) n += isUpperHex(c);
    return n;
}

ReadReply decodeReadReply(const QByteArray& received) {
    ReadReply r;
    const qsizetype n = received.size();
    if (n < 2) return r;
    uint8_t x = 0;
    int digits = 0;
    for (qsizetype i = 0; i < n - 2; ++i) {
        const char c = received[i];
        if (!isUpperHex(c)) continue;
        if (digits == 2 * Block_Size) return r; // more data than a block holds
        const int v = hexValue(c);
        if (digits % 2 == 0) {
            r.data[digits / 2] = uint8_t(v << 4);
        } else {
            r.data[digits / 2] |= uint8_t(v);
            x ^= r.data[digits / 2];
            ++r.count;
        }
        ++digits;
    }
    const char h = received[n - 2], l = received[n - 1];
    if (!isUpperHex(h) || !isUpperHex(l)) return r;
    // A whole block or nothing: a reply short of digits fails like a wrong checksum.
    r.ok = r.count == Block_Size && uint8_t(hexValue(h) << 4 | hexValue(l)) == x;
    return r;
}

bool isAcknowledge(const QByteArray& received) { return received.size() >= 7 && received.mid(3, 4) == "O.K."; }

} // namespace Frames
