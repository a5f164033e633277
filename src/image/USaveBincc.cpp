/*
 * Turns the settings of an XML file into two binary images and writes them as bank1.bin and
 * bank2.bin. Compile_Configuration loads the file once and builds each image the same way:
 * defaults first, then the file's keys over them. Bank 1 is a large image addressed by fixed
 * offsets and closed by a sum; bank 2 is a block of eight one-byte codes. The two banks encode the
 * same serial settings differently, so a change to one setting usually concerns both readers.
 */
#include "image/USaveBincc.h"

#include "common/AtomicFile.h"
#include "common/Numbers.h"
#include "common/Paths.h"
#include "common/XmlKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void TSaveBincc::Compile_Configuration(const QString& parGenFile) {
    braxel::XmlKeys xml;
    // One load serves both images; a malformed file stops the compile before either.
    const bool present = xml.load(parGenFile);
    Make_Bank1(present ? &xml : nullptr);
    Make_Bank2(present ? &xml : nullptr);
}

QString TSaveBincc::Save_Bank_Files(const QString& projectDir) const {
    const QString bin = braxel::joinPath(projectDir, QStringLiteral("bin"));
    // A configuration whose bin folder went missing still gets its images (otherwise an
    // update would send the images left from before, or none).
    if (!QFileInfo(bin).isDir()) QDir().mkpath(bin);
    // Both files are tried even when the first fails; the result has one entry per failure and is
    // empty when both were written.
    QStringList failures;
    for (const auto& [name, bytes] :
         {std::pair{QStringLiteral("bank1.bin"), bank1()}, std::pair{QStringLiteral("bank2.bin"), bank2()}}) {
        const QString failure = braxel::atomicWrite(braxel::joinPath(bin, name), bytes);
        if (!failure.isEmpty()) failures << failure;
    }
    return failures.join(u'\n');
}

// Least significant byte first: 250000 is 0x0003D090 and is stored as 90 D0 03 00.
void TSaveBincc::put32(int offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) Bank1_Image[offset + i] = uint8_t(v >> (8 * i));
}

// Same byte order as put32: 10001 is 0x2711 and is stored as 11 27.
void TSaveBincc::put16(int offset, uint16_t v) {
    Bank1_Image[offset] = uint8_t(v);
    Bank1_Image[offset + 1] = uint8_t(v >> 8);
}

void TSaveBincc::Set_Default_Bank1() {
    // Clearing first keeps values of an earlier compile out; bytes that nothing sets afterwards
    // stay 0.
    Bank1_Image.fill(0);
    put32(0x000, 250000);
    put32(0x004, 250000);
    put32(0x008, 0);
    put32(0x00C, 9600);
    const uint8_t ip[4] = {192, 168, 2, 205}, sm[4] = {255, 255, 255, 0};
    for (int i = 0; i < 4; ++i) {
        Bank1_Image[0x028 + i] = ip[i];
        Bank1_Image[0x02C + i] = sm[i];
        Bank1_Image[0x030 + i] = 255;
    }
    put16(0x034, 10000);
    put16(0x036, 10001);
    put16(0x038, 10001);
    // Eight bytes get 8, but Read_ParGen_Bank1 later rewrites only 0x1B4 and 0x1B6.
    for (int i = 0x1B4; i <= 0x1BB; ++i) Bank1_Image[i] = 8;
}

// Texts must match exactly, case included; any other text, or none, gives the last value. These
// codes are bank 1's own: "2 Stop Bits" is 2 here and 1 in bank 2.
uint8_t TSaveBincc::Get_Parity_Bank1(const QString& t) { return t == "ODD" ? 1 : t == "EVEN" ? 2 : 0; }
uint8_t TSaveBincc::Get_StopBits_Bank1(const QString& t) { return t == "2 Stop Bits" ? 2 : 0; }
uint8_t TSaveBincc::Get_DataBits_Bank1(const QString& t) {
    return t == "5 Data Bits" ? 5 : t == "6 Data Bits" ? 6 : t == "7 Data Bits" ? 7 : 8;
}

void TSaveBincc::Read_ParGen_Bank1(const braxel::XmlKeys& xml) {
    // The fallback serves for a missing key and for a text parseInt32 refuses, such as one with a
    // leading blank.
    auto number = [&](const char* key, qint32 fallback) {
        const auto t = xml.key(key);
        return t ? braxel::parseInt32(*t).value_or(fallback) : fallback;
    };
    auto text = [&](const char* key) { return xml.key(key).value_or(QString()); };
    const char* const ports[2][4] = {
        {"SERIAL_RS485_0_BAUDRATE", "SERIAL_RS485_0_PARITY", "SERIAL_RS485_0_STOPBITS", "SERIAL_RS485_0_DATABITS"},
        {"SERIAL_RS485_1_BAUDRATE", "SERIAL_RS485_1_PARITY", "SERIAL_RS485_1_STOPBITS",
         "SERIAL_RS485_1_DATABITS"}};
    // RS485-1's value stands two places after RS485-0's in each group.
    for (int p = 0; p < 2; ++p) {
        // For RS485-1 (p = 1) the four places are 0x198, 0x1AA, 0x1B0 and 0x1B6.
        put32(0x190 + 8 * p, uint32_t(number(ports[p][0], 115200)));
        Bank1_Image[0x1A8 + 2 * p] = Get_Parity_Bank1(text(ports[p][1]));
        Bank1_Image[0x1AE + 2 * p] = Get_StopBits_Bank1(text(ports[p][2]));
        Bank1_Image[0x1B4 + 2 * p] = Get_DataBits_Bank1(text(ports[p][3]));
    }
    // The flag shares RS485-1's parity byte, so it is added after the loop has stored the parity:
    // EVEN becomes 0x82. Set earlier, it would be overwritten.
    if (xml.key("SERIAL_RS485_1_END_LINE_RES") == QStringLiteral("1")) Bank1_Image[0x1AA] |= 0x80;
    const char* const ip[4] = {"Ethernet_IP1", "Ethernet_IP2", "Ethernet_IP3", "Ethernet_IP4"};
    const char* const sm[4] = {"Ethernet_SM1", "Ethernet_SM2", "Ethernet_SM3", "Ethernet_SM4"};
    const char* const gat[4] = {"Ethernet_GAT1", "Ethernet_GAT2", "Ethernet_GAT3", "Ethernet_GAT4"};
    const qint32 ipDef[4] = {192, 168, 0, 5}, smDef[4] = {255, 255, 255, 0}, gatDef[4] = {192, 168, 0, 1};
    for (int i = 0; i < 4; ++i) Bank1_Image[0x028 + i] = uint8_t(number(ip[i], ipDef[i]));
    for (int i = 0; i < 4; ++i) Bank1_Image[0x02C + i] = uint8_t(number(sm[i], smDef[i]));
    for (int i = 0; i < 4; ++i) Bank1_Image[0x030 + i] = uint8_t(number(gat[i], gatDef[i]));
    if (xml.key("Ethernet_EN_GAT") != QStringLiteral("1"))
        for (int i = 0; i < 4; ++i) Bank1_Image[0x030 + i] = 255;
    // Only this port comes from the file; 0x034 and 0x036 keep their defaults 10000 and 10001.
    put16(0x038, uint16_t(number("Ethernet_UDP_Port", 10001)));
    put32(0x5F0, xml.key("Ethernet_Send_Timeout") == QStringLiteral("1") ? 4u : 0u);
}

qint32 TSaveBincc::Put_Bank1(qint32 position, QByteArray& buffer) {
    uint32_t sum = 0;
    // Adds up the bytes 0 to 0x7FB and leaves out the four that hold the sum, so every setting
    // must be in place before this. The sum is at most 2044 * 255 = 521220 and cannot overflow.
    for (int i = 0; i < 0x7FC; ++i) sum += Bank1_Image[i];
    put32(0x7FC, sum);
    // The buffer only grows, and bytes outside the image's range are kept. The return value is the
    // position just after the image.
    if (buffer.size() < position + Bank1_Size) buffer.resize(position + Bank1_Size);
    std::copy(Bank1_Image.begin(), Bank1_Image.end(), buffer.begin() + position);
    return position + Bank1_Size;
}

void TSaveBincc::Make_Bank1(const braxel::XmlKeys* xml) {
    Set_Default_Bank1();
    if (xml) Read_ParGen_Bank1(*xml);
    // Starting from 0 makes each compile overwrite the same place, so the length ends as
    // Bank1_Size instead of adding up.
    Bank1_Length = 0;
    Bank1_Length = Put_Bank1(Bank1_Length, Bank1_Buffer);
}

void TSaveBincc::Set_Default_Bank2() {
    // Places in the Bank2_Codes lists: 115200, NONE and 1 Stop Bits for each port, then 8 Data
    // Bits twice.
    const uint8_t defaults[Bank2_Size] = {9, 0, 0, 9, 0, 0, 3, 3};
    std::copy(std::begin(defaults), std::end(defaults), Bank2_Block.begin());
}

// The serial parameter block's code tables: a text's code is its place in the
// list. Encoding and decoding both read them, so the two cannot drift apart.
const QStringList& TSaveBincc::Bank2_Codes(Bank2_Field field) {
    // 76800 has the highest code, above 115200. Odd and even are swapped against bank 1.
    static const QStringList baud = {"300", "600", "1200", "2400", "4800", "9600",
                                     "19200", "38400", "57600", "115200", "76800"};
    // In each of these lists a new text belongs at the end: inserted earlier, it would shift the
    // codes of the texts behind it.
    static const QStringList parity = {"NONE", "EVEN", "ODD"};
    static const QStringList stop = {"1 Stop Bits", "2 Stop Bits"};
    static const QStringList data = {"5 Data Bits", "6 Data Bits", "7 Data Bits", "8 Data Bits"};
    switch (field) {
    case Bank2_Field::Baudrate: return baud;
    case Bank2_Field::Parity: return parity;
    case Bank2_Field::StopBits: return stop;
    case Bank2_Field::DataBits: break;
    }
    return data;
}

namespace {
uint8_t code(TSaveBincc::Bank2_Field f, const QString& t, uint8_t otherwise) {
    // indexOf compares whole texts, case included, and gives -1 for an unknown one.
    const qsizetype i = TSaveBincc::Bank2_Codes(f).indexOf(t);
    return i < 0 ? otherwise : uint8_t(i);
}
} // namespace

// The fallbacks 9, 0, 0 and 3 equal the bytes of Set_Default_Bank2, so an unknown text and a
// missing key end in the same code.
uint8_t TSaveBincc::Get_Baudrate_Bank2(const QString& t) { return code(Bank2_Field::Baudrate, t, 9); }
uint8_t TSaveBincc::Get_Parity_Bank2(const QString& t) { return code(Bank2_Field::Parity, t, 0); }
uint8_t TSaveBincc::Get_StopBits_Bank2(const QString& t) { return code(Bank2_Field::StopBits, t, 0); }
uint8_t TSaveBincc::Get_DataBits_Bank2(const QString& t) { return code(Bank2_Field::DataBits, t, 3); }

std::optional<QString> TSaveBincc::Bank2_Text(Bank2_Field field, uint8_t c) {
    const QStringList& texts = Bank2_Codes(field);
    // Baud codes run from 0 to 10 and parity codes from 0 to 2; a code past its list has no text.
    if (c >= texts.size()) return std::nullopt;
    return texts[c];
}

int TSaveBincc::Bank2_Offset(int port, Bank2_Field field) {
    // Baud, parity and stop bits port by port, the two data-bit codes last.
    switch (field) {
    case Bank2_Field::Baudrate: return port * 3;
    case Bank2_Field::Parity: return port * 3 + 1;
    case Bank2_Field::StopBits: return port * 3 + 2;
    case Bank2_Field::DataBits: break;
    }
    // Port 0 uses bytes 0, 1, 2 and 6, port 1 uses 3, 4, 5 and 7. Only ports 0 and 1 fit: port 2's
    // baud rate would fall on byte 6.
    return 6 + port;
}

void TSaveBincc::Read_ParGen_Bank2(const braxel::XmlKeys& xml) {
    struct Key { const char* name; int byte; uint8_t (*code)(const QString&); };
    // The byte numbers repeat the layout of Bank2_Offset; change both together.
    const Key keys[] = {{"SERIAL_RS485_0_BAUDRATE", 0, Get_Baudrate_Bank2},
                        {"SERIAL_RS485_0_PARITY", 1, Get_Parity_Bank2},
                        {"SERIAL_RS485_0_STOPBITS", 2, Get_StopBits_Bank2},
                        {"SERIAL_RS485_0_DATABITS", 6, Get_DataBits_Bank2},
                        {"SERIAL_RS485_1_BAUDRATE", 3, Get_Baudrate_Bank2},
                        {"SERIAL_RS485_1_PARITY", 4, Get_Parity_Bank2},
                        {"SERIAL_RS485_1_STOPBITS", 5, Get_StopBits_Bank2},
                        {"SERIAL_RS485_1_DATABITS", 7, Get_DataBits_Bank2}};
    // A key that is missing or holds no single text leaves its default byte.
    for (const Key& k : keys)
        if (const auto t = xml.key(k.name)) Bank2_Block[k.byte] = k.code(*t);
}

void TSaveBincc::Make_Bank2(const braxel::XmlKeys* xml) {
    Set_Default_Bank2();
    if (xml) Read_ParGen_Bank2(*xml);
    // The length is fixed, and unlike bank 1 this block carries no sum.
    Bank2_Length = Bank2_Size;
}
