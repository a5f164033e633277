/*
 * Compares the text frames exchanged with the device against literal strings: what command and
 * writeBlock build, what decodeReadReply accepts as read data, and what isAcknowledge takes as an
 * acknowledgment. No port is opened, so a change of digit width, letter case or checksum rule
 * shows here without a device.
 */
#include "serflash/Frames.h"

#include <gtest/gtest.h>

using namespace Frames;

TEST(Frames, CommandAndWriteFrames) {
    // Fourteen hex digits and a carriage return: selector 00, address 004000, command 03, length
    // 0080.
    EXPECT_EQ(command(0, 0x004000, 128, Cmd_Read), "00004000030080\r");
    EXPECT_EQ(command(0, 0x03F000, 128, Cmd_Read), "0003F000030080\r");
    EXPECT_EQ(command(1, 0, 0, Cmd_Erase), "01000000040000\r");
    uint8_t block[128] = {9, 0, 0, 9, 0, 0, 3, 3};
    const QByteArray f = writeBlock(0, 0x024000, block, 128, Cmd_Write);
    // 14 header digits, 256 data digits, 2 checksum digits and the carriage return make 273.
    EXPECT_EQ(f.size(), 273);
    EXPECT_EQ(f, "00024000020080" "0900000900000303" + QByteArray(240, '0') + "00\r");
    uint8_t ab[2] = {0xAB, 0x1F};
    // The checksum is the XOR of the data bytes alone, AB ^ 1F = B4; the header does not enter it.
    EXPECT_EQ(writeBlock(1, 0x10FFFF, ab, 2, Cmd_Write), "0110FFFF020002AB1FB4\r");
}

TEST(Frames, ReadReplyRules) {
    QByteArray digits;
    uint8_t x = 0;
    for (int i = 0; i < 128; ++i) {
        digits += QByteArray::number(0x10 + i, 16).toUpper();
        x ^= uint8_t(0x10 + i);
    }
    const QByteArray sum = QByteArray::number(x, 16).rightJustified(2, '0').toUpper();
    struct Case { const char* name; QByteArray reply; bool ok; int count; };
    // A count of -1 is not compared. In "short" the last two of 202 digits still serve as the
    // checksum, which leaves 200 digits, so 100 bytes.
    const Case cases[] = {
        {"plain", digits + sum, true, 128},
        {"prompt and line end before", "\r\n>" + digits + sum, true, 128},
        {"separators among digits", digits.left(100) + " - " + digits.mid(100) + sum, true, 128},
        {"wrong checksum", digits + (sum == "00" ? "01" : "00"), false, 128},
        {"lower case", digits.toLower() + sum.toLower(), false, -1},
        {"checksum not hex", digits + "G0", false, 128},
        {"checksum not last", digits + sum + "\r", false, -1},
        {"more than 256 data digits", "AB" + digits + sum, false, -1},
        {"short", digits.left(200) + sum, false, 100},
        {"empty", "", false, 0},
    };
    for (const Case& c : cases) {
        const ReadReply r = decodeReadReply(c.reply);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        if (c.count >= 0) {
            EXPECT_EQ(r.count, c.count) << c.name;
        }
        if (c.ok) {
            EXPECT_EQ(r.data[127], uint8_t(0x10 + 127)) << c.name;
        }
    }
}

TEST(Frames, AcknowledgmentAtFourthToSeventhCharacter) {
    EXPECT_TRUE(isAcknowledge("\r\n>O.K."));
    EXPECT_TRUE(isAcknowledge("abcO.K.\r\n"));
    EXPECT_FALSE(isAcknowledge("O.K.\r\n>"));
    EXPECT_FALSE(isAcknowledge("\r\n>O.K"));
    EXPECT_FALSE(isAcknowledge("\r\n>o.k."));
    EXPECT_FALSE(isAcknowledge(""));
}
