/*
 * Compiles ParGen XML texts with TSaveBincc and compares the two images, 2048 bytes for bank 1 and
 * 8 for bank 2, with expected hex at fixed offsets. The table tests go through compile, which
 * keeps its input in a temporary folder and hands back both images; the tests for malformed files
 * and for saving also call TSaveBincc directly. Numbers in bank 1 lie low byte first, while IP and
 * gateway octets lie in reading order.
 */
#include "comm/ParGenFile.h"
#include "common/XmlKeys.h"
#include "helpers.h"
#include "image/USaveBincc.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

uint32_t le32(const QByteArray& b, int at) {
    // The top byte is widened to uint32_t before the shift, since a value of 0x80 or more shifted
    // by 24 would not fit a signed int.
    return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

struct Compiled {
    QByteArray bank1, bank2;
};

// A null parGen writes no file, so the compiler gets a path where nothing exists; that differs
// from an empty file, which is an XmlError. The images are copied out before the temporary folder
// is removed.
Compiled compile(const QByteArray* parGen) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/ParGen.xml";
    if (parGen) writeFile(file, *parGen);
    TSaveBincc c;
    c.Compile_Configuration(file);
    return {c.bank1(), c.bank2()};
}

// Only the second RS485 port is changed, so bank 2 must keep the first port's codes. The parity
// EVEN and the end-of-line resistor share the byte at 0x1AA: 02 with bit 0x80 set gives 82.
ParGenValues changed() {
    ParGenValues v;
    v.RS485[1] = {"9600", "EVEN", "2 Stop Bits", "7 Data Bits"};
    v.End_Line_Res = true;
    v.IP = {"10", "0", "0", "20"};
    v.GAT = {"10", "0", "0", "1"};
    v.En_GAT = true;
    v.UDP_Port = "502";
    v.Send_Timeout = true;
    return v;
}

} // namespace

TEST(Images, WorkedExamplesByteForByte) {
    struct Probe { int offset; const char* bytes; };
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        uint32_t checksum;
        std::vector<Probe> probes;
        const char* bank2;
    };
    // The two banks number parity in opposite ways, which this case pins down: ODD is 01 in bank 1
    // but 02 in bank 2, EVEN is 02 and then 01. Bank 2 holds baud, parity and stop codes for the
    // first port, the same three for the second, then both data-bits codes: 05 02 01, 0a 01 00, 02
    // 00.
    ParGenValues bank2Case;
    bank2Case.RS485[0] = {"9600", "ODD", "2 Stop Bits", "7 Data Bits"};
    bank2Case.RS485[1] = {"76800", "EVEN", "1 Stop Bits", "5 Data Bits"};
    // An absent file and a file of dialog defaults give different images: the baud field at 0x190
    // is 0 in one and 115200 (00c20100) in the other, and the IP address differs too.
    const Case cases[] = {
        {"no file", std::nullopt, 3458,
         {{0x000, "90d00300"}, {0x00C, "80250000"}, {0x028, "c0a802cd"}, {0x030, "ffffffff"}, {0x034, "1027"},
          {0x036, "1127"}, {0x038, "1127"}, {0x190, "00000000"}, {0x1B4, "0808080808080808"},
          {0x7FC, "820d0000"}},
         "0900000900000303"},
        {"dialog defaults", ParGen::toXml(ParGenValues()), 3646,
         {{0x190, "00c20100"}, {0x198, "00c20100"}, {0x028, "c0a80005"}, {0x030, "ffffffff"},
          {0x7FC, "3e0e0000"}},
         "0900000900000303"},
        {"changed RS485-1 and Ethernet", ParGen::toXml(changed()), 2598,
         {{0x198, "80250000"}, {0x1AA, "82"}, {0x1B0, "02"}, {0x1B6, "07"}, {0x028, "0a000014"},
          {0x030, "0a000001"}, {0x038, "f601"}, {0x5F0, "04000000"}, {0x7FC, "260a0000"}},
         "0900000501010302"},
        {"bank 2 codes", ParGen::toXml(bank2Case), 0, {{0x1A8, "01"}, {0x1AA, "02"}, {0x1AE, "02"}},
         "0502010a01000200"},
    };
    for (const Case& c : cases) {
        const Compiled out = compile(c.file ? &*c.file : nullptr);
        ASSERT_EQ(out.bank1.size(), 2048) << c.name;
        ASSERT_EQ(out.bank2.size(), 8) << c.name;
        // A checksum of 0 in the table means no literal value is given; the computed sum below
        // still checks that case.
        if (c.checksum) {
            EXPECT_EQ(le32(out.bank1, 0x7FC), c.checksum) << c.name;
        }
        uint32_t sum = 0;
        // The sum stops at 0x7FC because the last four bytes hold the checksum itself. With no
        // file it is 3458 = 0x0D82, stored as 82 0d 00 00.
        for (int i = 0; i < 0x7FC; ++i) sum += uint8_t(out.bank1[i]);
        EXPECT_EQ(le32(out.bank1, 0x7FC), sum) << c.name;
        for (const Probe& p : c.probes) {
            const QByteArray want = hex(p.bytes);
            EXPECT_EQ(out.bank1.mid(p.offset, want.size()).toHex(), want.toHex())
                << c.name << " at 0x" << std::hex << p.offset;
        }
        EXPECT_EQ(out.bank2.toHex(), QByteArray(c.bank2)) << c.name;
    }
}

TEST(Images, ReadersConvertOddTextsEachInItsOwnWay) {
    auto file = [](const QByteArray& inner) { return "<Par_Gen>" + inner + "</Par_Gen>"; };
    struct Case { const char* name; QByteArray xml; int offset; const char* bank1; const char* bank2; };
    // Numbers that fit 32 bits are cut to the field: port 70000 = 0x11170 keeps 0x1170, stored as
    // 70 11, and octet 300 = 0x12C keeps 2c. Text that is no number, or 4294967297, takes the
    // default instead. Baud 1000 shows the banks differing: bank 1 stores it as it is (e8030000),
    // bank 2 falls back to code 09.
    const Case cases[] = {
        {"udp 70000 keeps 16 bits", file("<Ethernet_UDP_Port>70000</Ethernet_UDP_Port>"), 0x038, "7011", nullptr},
        {"octet -1", file("<Ethernet_IP1>-1</Ethernet_IP1>"), 0x028, "ff", nullptr},
        {"octet 256", file("<Ethernet_IP1>256</Ethernet_IP1>"), 0x028, "00", nullptr},
        {"octet 300", file("<Ethernet_IP1>300</Ethernet_IP1>"), 0x028, "2c", nullptr},
        {"octet abc and missing", file("<Ethernet_IP2>abc</Ethernet_IP2>"), 0x028, "c0a80005", nullptr},
        {"octet beyond 32 bits", file("<Ethernet_IP1>4294967297</Ethernet_IP1>"), 0x028, "c0", nullptr},
        {"gateway without enable", file("<Ethernet_GAT1>10</Ethernet_GAT1>"), 0x030, "ffffffff", nullptr},
        {"baud 1000", file("<SERIAL_RS485_0_BAUDRATE>1000</SERIAL_RS485_0_BAUDRATE>"), 0x190, "e8030000",
         "0900000900000303"},
        {"baud with blank", file("<SERIAL_RS485_0_BAUDRATE>115200 </SERIAL_RS485_0_BAUDRATE>"), 0x190,
         "00c20100", "0900000900000303"},
        {"parity MARK", file("<SERIAL_RS485_0_PARITY>MARK</SERIAL_RS485_0_PARITY>"), 0x1A8, "00",
         "0900000900000303"},
        {"parity odd lower case", file("<SERIAL_RS485_0_PARITY>odd</SERIAL_RS485_0_PARITY>"), 0x1A8, "00",
         "0900000900000303"},
        {"stop bits 2", file("<SERIAL_RS485_0_STOPBITS>2</SERIAL_RS485_0_STOPBITS>"), 0x1AE, "00",
         "0900000900000303"},
        {"resistor without parity", file("<SERIAL_RS485_1_END_LINE_RES>1</SERIAL_RS485_1_END_LINE_RES>"), 0x1AA,
         "80", nullptr},
        {"declaration first hides every key",
         "<?xml version=\"1.0\"?>" + file("<Ethernet_IP1>10</Ethernet_IP1>"), 0x028, "c0a80005", nullptr},
        {"comment first", "<!-- x -->" + file("<Ethernet_IP1>10</Ethernet_IP1>"), 0x190, "00c20100", nullptr},
        {"duplicates: the first counts",
         file("<Ethernet_IP1>10</Ethernet_IP1><Ethernet_IP1>11</Ethernet_IP1>"), 0x028, "0a", nullptr},
        {"element with children takes its default", file("<Ethernet_IP1><a>10</a></Ethernet_IP1>"), 0x028, "c0",
         nullptr},
        {"other root name, other order",
         "<X><Ethernet_EN_GAT>1</Ethernet_EN_GAT><Ethernet_GAT1>9</Ethernet_GAT1></X>", 0x030, "09a80001",
         nullptr},
    };
    for (const Case& c : cases) {
        const Compiled out = compile(&c.xml);
        const QByteArray want = hex(c.bank1);
        EXPECT_EQ(out.bank1.mid(c.offset, want.size()).toHex(), want.toHex()) << c.name;
        // A null bank2 marks a case that is about bank 1 only.
        if (c.bank2) {
            EXPECT_EQ(out.bank2.toHex(), QByteArray(c.bank2)) << c.name;
        }
        EXPECT_EQ(out.bank1.size(), 2048);
    }
}

TEST(Images, MalformedOrHugeFilesNeverCrashAndKeepTheFilesAsTheyWere) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/bin");
    writeFile(dir.path() + "/bin/bank1.bin", "old1");
    writeFile(dir.path() + "/bin/bank2.bin", "old2");
    const QByteArray bad[] = {"", "<Par_Gen><Ethernet_IP1>1", QByteArray(64, '\xFF'),
                              QByteArray(100000, '<'), "<Par_Gen/><Par_Gen/>"};
    for (const QByteArray& b : bad) {
        writeFile(dir.path() + "/ParGen.xml", b);
        // A fresh compiler for each text, so nothing left from one failure can affect the next.
        TSaveBincc c;
        EXPECT_THROW(c.Compile_Configuration(dir.path() + "/ParGen.xml"), braxel::XmlError);
    }
    EXPECT_EQ(readFile(dir.path() + "/bin/bank1.bin"), "old1");

    // Deep nesting and tens of megabytes of values: defaults, fixed sizes.
    QByteArray deep = "<Par_Gen>";
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    for (int i = 0; i < 5000; ++i) deep += "</a>";
    // 20 << 20 is 20,971,520 digits, far beyond 32 bits, so the port takes its default 10001 =
    // 0x2711, stored as 11 27, and is not cut to 16 bits as 70000 is.
    deep += "<Ethernet_UDP_Port>" + QByteArray(20 << 20, '7') + "</Ethernet_UDP_Port></Par_Gen>";
    const Compiled out = compile(&deep);
    EXPECT_EQ(out.bank1.size(), 2048);
    EXPECT_EQ(out.bank1.mid(0x038, 2).toHex(), "1127");
}

// A missing bin folder is made; one that cannot be (a file in its place) is reported
// for both images.
TEST(Images, SaveMakesAMissingBinFolderAndReportsOneThatCannotBe) {
    QTemporaryDir dir;
    TSaveBincc c;
    c.Compile_Configuration(dir.path() + "/ParGen.xml");
    // An empty text means both files were saved; otherwise the text names the files that failed.
    // No ParGen.xml exists here, so the images are those of the "no file" case.
    EXPECT_EQ(c.Save_Bank_Files(dir.path()), QString());
    EXPECT_EQ(readFile(dir.path() + "/bin/bank1.bin").size(), 2048);
    EXPECT_EQ(readFile(dir.path() + "/bin/bank2.bin").toHex(), "0900000900000303");
    QTemporaryDir blocked;
    writeFile(blocked.path() + "/bin", "a file, not a folder");
    // The images compiled once are saved a second time, so only the target folder differs from the
    // save that succeeded.
    const QString failure = c.Save_Bank_Files(blocked.path());
    EXPECT_TRUE(failure.contains("bank1.bin") && failure.contains("bank2.bin")) << failure.toStdString();
}
