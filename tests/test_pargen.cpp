/*
 * Checks the ParGen settings file from both ends: ParGenValues turned into XML by toXml, and XML
 * turned back into values for the dialog. Two further queries are tested by table: hardwareType,
 * which reads the file and answers 0 or 1, and Controllo_Dati, which judges values in memory and
 * returns 0 or the number of the message for the first broken rule. The tests lean on the defaults
 * of ParGenValues, changing only the fields they are about, so a changed default shows up in
 * several of them.
 */
#include "comm/ParGenFile.h"
#include "common/Version.h"
#include "common/XmlKeys.h"
#include "helpers.h"

#include <gtest/gtest.h>

TEST(ParGenFile, WritesTheExactDocument) {
    // The defaults supply everything but the last IP box. The whole text is compared, so element
    // order and the closing version comment count too.
    ParGenValues v;
    v.IP[3] = ""; // an empty box is an empty element
    EXPECT_EQ(ParGen::toXml(v),
              "<Par_Gen><Hardware_Type>GW74390-A1</Hardware_Type>"
              "<SERIAL_RS485_0_BAUDRATE>115200</SERIAL_RS485_0_BAUDRATE><SERIAL_RS485_0_PARITY>NONE"
              "</SERIAL_RS485_0_PARITY><SERIAL_RS485_0_STOPBITS>1 Stop Bits</SERIAL_RS485_0_STOPBITS>"
              "<SERIAL_RS485_0_DATABITS>8 Data Bits</SERIAL_RS485_0_DATABITS>"
              "<SERIAL_RS485_1_BAUDRATE>115200</SERIAL_RS485_1_BAUDRATE><SERIAL_RS485_1_PARITY>NONE"
              "</SERIAL_RS485_1_PARITY><SERIAL_RS485_1_STOPBITS>1 Stop Bits</SERIAL_RS485_1_STOPBITS>"
              "<SERIAL_RS485_1_DATABITS>8 Data Bits</SERIAL_RS485_1_DATABITS>"
              "<SERIAL_RS485_1_END_LINE_RES>0</SERIAL_RS485_1_END_LINE_RES>"
              "<Ethernet_IP1>192</Ethernet_IP1><Ethernet_IP2>168</Ethernet_IP2><Ethernet_IP3>0</Ethernet_IP3>"
              "<Ethernet_IP4/><Ethernet_SM1>255</Ethernet_SM1><Ethernet_SM2>255</Ethernet_SM2>"
              "<Ethernet_SM3>255</Ethernet_SM3><Ethernet_SM4>0</Ethernet_SM4><Ethernet_GAT1>192</Ethernet_GAT1>"
              "<Ethernet_GAT2>168</Ethernet_GAT2><Ethernet_GAT3>0</Ethernet_GAT3><Ethernet_GAT4>1</Ethernet_GAT4>"
              "<Ethernet_EN_GAT>0</Ethernet_EN_GAT><Ethernet_DNS1>8</Ethernet_DNS1><Ethernet_DNS2>8"
              "</Ethernet_DNS2><Ethernet_DNS3>8</Ethernet_DNS3><Ethernet_DNS4>8</Ethernet_DNS4>"
              "<Ethernet_EN_DNS>0</Ethernet_EN_DNS><Ethernet_TCP_Port>10001</Ethernet_TCP_Port>"
              "<Ethernet_UDP_Port>10001</Ethernet_UDP_Port><Ethernet_Send_Timeout>0</Ethernet_Send_Timeout>"
              "</Par_Gen><!--SW_VERSION = " + QString::fromLatin1(braxel::kVersion) + "-->");
}

TEST(ParGenFile, DialogReaderMapsUnknownTextsItsOwnWayAndRoundTrips) {
    // Wraps a fragment in the root element, so a case names only the keys it is about.
    auto read = [](const QByteArray& inner) {
        return ParGen::readForDialogBytes("<Par_Gen>" + inner + "</Par_Gen>");
    };
    // An unknown parity becomes EVEN although the default is NONE, whereas an unknown baud rate or
    // data bits text falls back to the default, 115200 or 8 Data Bits.
    EXPECT_EQ(read("<SERIAL_RS485_0_PARITY>MARK</SERIAL_RS485_0_PARITY>").RS485[0].Parity, "EVEN");
    EXPECT_EQ(read("<SERIAL_RS485_0_STOPBITS>2</SERIAL_RS485_0_STOPBITS>").RS485[0].StopBits, "2 Stop Bits");
    EXPECT_EQ(read("<SERIAL_RS485_0_BAUDRATE>1000</SERIAL_RS485_0_BAUDRATE>").RS485[0].Baudrate, "115200");
    EXPECT_EQ(read("<SERIAL_RS485_1_DATABITS>9</SERIAL_RS485_1_DATABITS>").RS485[1].DataBits, "8 Data Bits");
    EXPECT_EQ(read("<Hardware_Type>gw74390-b2</Hardware_Type>").Hardware_Type, "GW74390-A1");
    // Reading checks no range: 300 comes through as text, and judging it is left to
    // Controllo_Dati.
    EXPECT_EQ(read("<Ethernet_IP1>300</Ethernet_IP1>").IP[0], "300");
    // Elements only: a processing instruction of the key's name does not hide it.
    EXPECT_EQ(read("<?SERIAL_RS485_0_BAUDRATE x?><SERIAL_RS485_0_BAUDRATE>9600</SERIAL_RS485_0_BAUDRATE>")
                  .RS485[0].Baudrate,
              "9600");
    // Text made of blanks is taken as it stands.
    EXPECT_EQ(read("<Ethernet_IP2>  </Ethernet_IP2>").IP[1], "  ");
    // A cleared gateway flag does not discard the address: GAT[0] is still read as 10, and GAT[1],
    // absent from the fragment, keeps its default 168.
    const ParGenValues gate = read("<Ethernet_EN_GAT>0</Ethernet_EN_GAT><Ethernet_GAT1>10</Ethernet_GAT1>");
    EXPECT_FALSE(gate.En_GAT);
    EXPECT_EQ(gate.GAT[0], "10");
    EXPECT_EQ(gate.GAT[1], "168");

    // A missing file gives the dialog's defaults.
    const ParGenValues d = ParGen::readForDialog("/nonexistent/ParGen.xml");
    EXPECT_EQ(d.DNS[0], "8");
    EXPECT_EQ(d.TCP_Port, "10001");
    EXPECT_FALSE(d.En_DNS);

    ParGenValues v;
    v.Hardware_Type = "GW74390-B2";
    v.RS485[0] = {"76800", "ODD", "2 Stop Bits", "5 Data Bits"};
    // Texts that are awkward in XML: an empty element, a leading blank that must not be trimmed,
    // and characters that need escaping.
    v.IP = {"a", "", " 1", "<&>"};
    v.En_DNS = true;
    v.Send_Timeout = true;
    const ParGenValues back = ParGen::readForDialogBytes(ParGen::toXml(v));
    // Comparing the two documents covers each field toXml writes without listing them.
    EXPECT_EQ(ParGen::toXml(back), ParGen::toXml(v));
}

TEST(ParGenFile, HardwareQuery) {
    QTemporaryDir dir;
    const QString f = dir.path() + "/ParGen.xml";
    EXPECT_EQ(ParGen::hardwareType(f), 0);
    struct Case { const char* type; int expected; };
    // The type must match exactly, case included: gw74390-b2 gives 0 where GW74390-B2 gives 1. A
    // missing file, an empty type and a missing element also give 0.
    const Case cases[] = {{"GW74390-A1", 0}, {"GW74390-A1 (with Ethernet Port)", 1}, {"GW74390-B2", 1},
                          {"gw74390-b2", 0}, {"", 0}};
    for (const Case& c : cases) {
        writeFile(f, QByteArray("<Par_Gen><Hardware_Type>") + c.type + "</Hardware_Type></Par_Gen>");
        EXPECT_EQ(ParGen::hardwareType(f), c.expected) << c.type;
    }
    writeFile(f, "<Par_Gen/>");
    EXPECT_EQ(ParGen::hardwareType(f), 0);
}

TEST(ParGenFile, ValidationRulesInOrder) {
    auto eth = [] {
        ParGenValues v;
        v.Hardware_Type = "GW74390-A1 (with Ethernet Port)";
        return v;
    };
    // The message number tells which box failed: IP boxes count up from 456, so 256 in IP[2] gives
    // 458. A UDP port of 0 passes, as do the default 10001 and 65535, while 10000 and 65536 give
    // 473. Gateway boxes count only while En_GAT is set. With both the IP and the UDP port bad,
    // 456 comes back because the IP is checked first.
    struct Case { const char* name; std::function<void(ParGenValues&)> change; int message; };
    const Case cases[] = {
        {"defaults pass", [](ParGenValues&) {}, 0},
        {"2 stop bits with EVEN on port 0", [](ParGenValues& v) { v.RS485[0] = {"9600", "EVEN", "2 Stop Bits", "8 Data Bits"}; }, 454},
        {"2 stop bits with ODD on port 1", [](ParGenValues& v) { v.RS485[1].StopBits = "2 Stop Bits"; v.RS485[1].Parity = "ODD"; }, 455},
        {"2 stop bits with NONE passes", [](ParGenValues& v) { v.RS485[1].StopBits = "2 Stop Bits"; }, 0},
        {"empty IP 1", [](ParGenValues& v) { v.IP[0] = ""; }, 456},
        {"abc IP 2", [](ParGenValues& v) { v.IP[1] = "abc"; }, 457},
        {"256 IP 3", [](ParGenValues& v) { v.IP[2] = "256"; }, 458},
        {"-1 IP 4", [](ParGenValues& v) { v.IP[3] = "-1"; }, 459},
        {"0 and 255 pass", [](ParGenValues& v) { v.IP = {"0", "255", "+0", "255"}; }, 0},
        {"subnet 4", [](ParGenValues& v) { v.SM[3] = "x"; }, 463},
        {"gateway 999 while clear passes", [](ParGenValues& v) { v.GAT[0] = "999"; }, 0},
        {"gateway 2 checked", [](ParGenValues& v) { v.En_GAT = true; v.GAT[1] = "999"; }, 465},
        {"udp 10000", [](ParGenValues& v) { v.UDP_Port = "10000"; }, 473},
        {"udp 65536", [](ParGenValues& v) { v.UDP_Port = "65536"; }, 473},
        {"udp 0", [](ParGenValues& v) { v.UDP_Port = "0"; }, 0},
        {"udp 65535", [](ParGenValues& v) { v.UDP_Port = "65535"; }, 0},
        {"first failure wins", [](ParGenValues& v) { v.UDP_Port = "x"; v.IP[0] = "x"; }, 456},
        {"DNS and TCP never checked", [](ParGenValues& v) { v.DNS[0] = "x"; v.TCP_Port = "x"; v.En_DNS = true; }, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh values, so one change cannot leak into the next.
        ParGenValues v = eth();
        c.change(v);
        EXPECT_EQ(ParGen::Controllo_Dati(v), c.message) << c.name;
        v.Hardware_Type = "GW74390-B2"; // only the Ethernet A1 is validated
        EXPECT_EQ(ParGen::Controllo_Dati(v), 0) << c.name;
    }
}
