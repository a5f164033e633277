#pragma once

#include <QByteArray>

#include <cstdint>

// The boot loader's ASCII frames and replies, as plain bytes in and bytes out.
namespace Frames {

constexpr int Block_Size = 128;
constexpr int Read_Reply_Digits = 2 * Block_Size + 2; // data digits and checksum
constexpr uint8_t Cmd_Write = 0x02, Cmd_Read = 0x03, Cmd_Erase = 0x04;

// Selector, address, command and length as upper-case hex, then a carriage return.
QByteArray command(uint8_t selector, uint32_t address, uint16_t length, uint8_t cmd);
// The same header, then `n` data bytes as hex and their exclusive-or, then a carriage return.
QByteArray writeBlock(uint8_t selector, uint32_t address, const uint8_t* data, int n, uint8_t cmd);

struct ReadReply {
    bool ok = false;
    uint8_t data[Block_Size] = {};
    int count = 0; // completed bytes
};
// Decodes what arrived for a read: every character but the last two is walked,
// characters other than 0-9 and A-F are skipped, digits pair into bytes; the last
// two characters are the checksum (exclusive-or of the bytes). More than 256 data
// digits fail the block; nothing is stored beyond 128 bytes.
ReadReply decodeReadReply(const QByteArray& received);

// Number of characters of `received` that count towards a read reply (0-9, A-F).
int hexDigitCount(const QByteArray& received);

// An acknowledgment reads "O.K." at its 4th to 7th characters.
bool isAcknowledge(const QByteArray& received);

inline bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

} // namespace Frames
