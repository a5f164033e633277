/*
 * Turns the communication parameters into the XML of ParGen.xml and back, and checks them before
 * they are saved. Writing goes from ParGenValues through toXml to an atomic write; reading loads
 * the keys into XmlKeys, and fromKeys maps them onto a value set that starts with the defaults.
 * The key tables are shared by both directions, so a key renamed there changes what is written and
 * what is found again. Controllo_Dati does not touch files and judges the texts alone.
 */
#include "comm/ParGenFile.h"

#include "common/AtomicFile.h"
#include "common/Numbers.h"
#include "common/Version.h"
#include "common/XmlKeys.h"

#include <string>

namespace ParGen {

namespace {
QString bit(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

const char* const kIP[4] = {"Ethernet_IP1", "Ethernet_IP2", "Ethernet_IP3", "Ethernet_IP4"};
const char* const kSM[4] = {"Ethernet_SM1", "Ethernet_SM2", "Ethernet_SM3", "Ethernet_SM4"};
const char* const kGAT[4] = {"Ethernet_GAT1", "Ethernet_GAT2", "Ethernet_GAT3", "Ethernet_GAT4"};
const char* const kDNS[4] = {"Ethernet_DNS1", "Ethernet_DNS2", "Ethernet_DNS3", "Ethernet_DNS4"};
const char* const kPort[2][4] = {
    {"SERIAL_RS485_0_BAUDRATE", "SERIAL_RS485_0_PARITY", "SERIAL_RS485_0_STOPBITS", "SERIAL_RS485_0_DATABITS"},
    {"SERIAL_RS485_1_BAUDRATE", "SERIAL_RS485_1_PARITY", "SERIAL_RS485_1_STOPBITS", "SERIAL_RS485_1_DATABITS"}};

// A missing key keeps its default, but an unknown text goes to a fallback that can differ: a
// missing parity stays NONE and an unknown one becomes EVEN; missing stop bits stay at 1, unknown
// ones become 2.
ParGenValues fromKeys(const braxel::XmlKeys& xml) {
    ParGenValues v; // every key starts at its default
    auto text = [&](const char* key) { return xml.key(key); };
    if (auto t = text("Hardware_Type")) v.Hardware_Type = Hardware_Types.contains(*t) ? *t : Hardware_Types[0];
    for (int p = 0; p < 2; ++p) {
        ParGenValues::Port& port = v.RS485[p];
        if (auto t = text(kPort[p][0])) port.Baudrate = Baudrates.contains(*t) ? *t : QStringLiteral("115200");
        if (auto t = text(kPort[p][1]))
            port.Parity = (*t == "NONE" || *t == "ODD") ? *t : QStringLiteral("EVEN");
        if (auto t = text(kPort[p][2]))
            port.StopBits = *t == "1 Stop Bits" ? *t : QStringLiteral("2 Stop Bits");
        // mid(0, 3) covers 5, 6 and 7 data bits; all else, 8 included, ends as 8.
        if (auto t = text(kPort[p][3]))
            port.DataBits = DataBits.mid(0, 3).contains(*t) ? *t : QStringLiteral("8 Data Bits");
    }
    auto flag = [&](const char* key) { return text(key) == QStringLiteral("1"); };
    v.End_Line_Res = flag("SERIAL_RS485_1_END_LINE_RES");
    // Taken as they stand, even when not a number; Controllo_Dati is where ranges are tested.
    for (int i = 0; i < 4; ++i) {
        v.IP[i] = text(kIP[i]).value_or(v.IP[i]);
        v.SM[i] = text(kSM[i]).value_or(v.SM[i]);
        v.GAT[i] = text(kGAT[i]).value_or(v.GAT[i]);
        v.DNS[i] = text(kDNS[i]).value_or(v.DNS[i]);
    }
    v.En_GAT = flag("Ethernet_EN_GAT");
    v.En_DNS = flag("Ethernet_EN_DNS");
    v.TCP_Port = text("Ethernet_TCP_Port").value_or(v.TCP_Port);
    v.UDP_Port = text("Ethernet_UDP_Port").value_or(v.UDP_Port);
    v.Send_Timeout = flag("Ethernet_Send_Timeout");
    return v;
}
} // namespace

// The calls fix the order of the elements. They add up to 31: 1 for the hardware, 8 for the two
// serial ports, 1 for the end line flag, 16 address parts, 2 enable flags and 3 for TCP, UDP and
// timeout.
QByteArray toXml(const ParGenValues& v) {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Par_Gen");
    doc.append_child(pugi::node_comment).set_value((std::string("SW_VERSION = ") + braxel::kVersion).c_str());
    braxel::appendLeaf(root, "Hardware_Type", v.Hardware_Type);
    for (int p = 0; p < 2; ++p) {
        braxel::appendLeaf(root, kPort[p][0], v.RS485[p].Baudrate);
        braxel::appendLeaf(root, kPort[p][1], v.RS485[p].Parity);
        braxel::appendLeaf(root, kPort[p][2], v.RS485[p].StopBits);
        braxel::appendLeaf(root, kPort[p][3], v.RS485[p].DataBits);
    }
    braxel::appendLeaf(root, "SERIAL_RS485_1_END_LINE_RES", bit(v.End_Line_Res));
    for (int i = 0; i < 4; ++i) braxel::appendLeaf(root, kIP[i], v.IP[i]);
    for (int i = 0; i < 4; ++i) braxel::appendLeaf(root, kSM[i], v.SM[i]);
    for (int i = 0; i < 4; ++i) braxel::appendLeaf(root, kGAT[i], v.GAT[i]);
    braxel::appendLeaf(root, "Ethernet_EN_GAT", bit(v.En_GAT));
    for (int i = 0; i < 4; ++i) braxel::appendLeaf(root, kDNS[i], v.DNS[i]);
    braxel::appendLeaf(root, "Ethernet_EN_DNS", bit(v.En_DNS));
    braxel::appendLeaf(root, "Ethernet_TCP_Port", v.TCP_Port);
    braxel::appendLeaf(root, "Ethernet_UDP_Port", v.UDP_Port);
    braxel::appendLeaf(root, "Ethernet_Send_Timeout", bit(v.Send_Timeout));
    return braxel::saveRaw(doc);
}

QString write(const QString& path, const ParGenValues& v) { return braxel::atomicWrite(path, toXml(v)); }

ParGenValues readForDialog(const QString& path) {
    braxel::XmlKeys xml;
    if (!xml.load(path)) return ParGenValues();
    return fromKeys(xml);
}

ParGenValues readForDialogBytes(const QByteArray& bytes) {
    braxel::XmlKeys xml;
    xml.loadBytes(bytes, QStringLiteral("ParGen.xml"));
    return fromKeys(xml);
}

int hardwareType(const QString& path) {
    braxel::XmlKeys xml;
    // Unlike in readForDialog, a malformed file is not passed on as an exception: it counts as 0,
    // like a missing one.
    try {
        if (!xml.load(path)) return 0;
    } catch (const braxel::XmlError&) {
        return 0;
    }
    const auto t = xml.key("Hardware_Type");
    return t == Hardware_Types[2] || t == Hardware_Types[1] ? 1 : 0;
}

int Controllo_Dati(const ParGenValues& v) {
    if (v.Hardware_Type != Hardware_Types[1]) return 0;
    for (int p = 0; p < 2; ++p)
        if (v.RS485[p].StopBits == "2 Stop Bits" && v.RS485[p].Parity != "NONE") return 454 + p;
    // An empty or non-numeric box counts as -1 and so fails.
    auto inRange = [](const QString& t, int max) {
        const qint32 n = braxel::parseInt32(t).value_or(-1);
        return n >= 0 && n <= max;
    };
    for (int i = 0; i < 4; ++i)
        if (!inRange(v.IP[i], 255)) return 456 + i;
    for (int i = 0; i < 4; ++i)
        if (!inRange(v.SM[i], 255)) return 460 + i;
    // Gateway boxes count only while the gateway is switched on, so leftovers in them do not block
    // saving.
    if (v.En_GAT)
        for (int i = 0; i < 4; ++i)
            if (!inRange(v.GAT[i], 255)) return 464 + i;
    const qint32 udp = braxel::parseInt32(v.UDP_Port).value_or(-1);
    if (udp < 0 || udp > 65535 || udp == 10000) return 473;
    return 0;
}

} // namespace ParGen
