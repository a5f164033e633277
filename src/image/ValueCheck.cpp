/*
 * Compares a ParGen.xml with what the communication dialog offers and reports, for each key that
 * does not fit, what the compiled image holds in its place. check() loads the file, looks at the
 * root element and the hardware type, then hands the keys to a Checker. The Checker compiles both
 * device images from the same XML with TSaveBincc and reads the replacement values back out of
 * those bytes, so it keeps no second list of defaults. The hardware type decides which image the
 * findings refer to and whether the Ethernet keys are looked at.
 */
#include "image/ValueCheck.h"

#include "comm/ParGenFile.h"
#include "common/Numbers.h"
#include "common/XmlKeys.h"
#include "image/USaveBincc.h"

namespace ValueCheck {

// One serial finding is enough. An empty list gives false, and so does a list whose findings
// concern only the hardware type, the root's name or Ethernet keys.
bool Result::serialFindings() const {
    for (const Finding& f : findings)
        if (f.serial) return true;
    return false;
}

namespace {

using Field = TSaveBincc::Bank2_Field;

// Rows are the ports, columns the fields in the order of kFields. serialKeys() uses one index for
// both tables, so a column moved here must move there too.
const char* const kPort[2][4] = {
    {"SERIAL_RS485_0_BAUDRATE", "SERIAL_RS485_0_PARITY", "SERIAL_RS485_0_STOPBITS", "SERIAL_RS485_0_DATABITS"},
    {"SERIAL_RS485_1_BAUDRATE", "SERIAL_RS485_1_PARITY", "SERIAL_RS485_1_STOPBITS", "SERIAL_RS485_1_DATABITS"}};
const Field kFields[4] = {Field::Baudrate, Field::Parity, Field::StopBits, Field::DataBits};

// DataBits leaves the switch and is served by the last return, which gives the function a result
// on every path.
const QStringList& offered(Field f) {
    switch (f) {
    case Field::Baudrate: return ParGen::Baudrates;
    case Field::Parity: return ParGen::Parities;
    case Field::StopBits: return ParGen::StopBits;
    case Field::DataBits: break;
    }
    return ParGen::DataBits;
}

// A node that stands where the root element should, in words.
QString describe(pugi::xml_node n) {
    // Reached for a root that is not an element; the default case covers the node types not named
    // here.
    switch (n.type()) {
    case pugi::node_declaration: return QStringLiteral("an XML declaration");
    case pugi::node_comment: return QStringLiteral("a comment");
    case pugi::node_pi: return QStringLiteral("a processing instruction");
    case pugi::node_doctype: return QStringLiteral("a document type");
    case pugi::node_null: return QStringLiteral("nothing");
    default: return QStringLiteral("text");
    }
}

// Collects findings for one loaded file. It keeps a reference to the XmlKeys, which must therefore
// outlive it.
class Checker {
public:
    Checker(const braxel::XmlKeys& xml, bool ethernet) : m_xml(xml), m_ethernet(ethernet) {
        // Both images are compiled whatever the hardware type is. This has to come before
        // serialKeys() and ethernetKeys(), since their "holds" texts are read from these buffers.
        m_image.Make_Bank1(&xml);
        m_image.Make_Bank2(&xml);
    }

    QList<Finding> findings;

    // `fits` decides whether the file's text is one the dialog offers.
    template <typename Fits>
    void key(const char* name, Fits fits, const QString& range, const QString& holds, bool serial) {
        // Three failures are told apart below: a text that does not fit, an element that is there
        // but yields no text, and no element at all. A fitting text adds nothing to the findings.
        const auto text = m_xml.key(name);
        if (text && fits(*text)) return;
        QString what;
        if (text)
            what = QStringLiteral("%1 = \"%2\": not offered by the dialog%3").arg(QLatin1String(name), *text, range);
        else if (braxel::XmlKeys::childElement(m_xml.root(), name))
            what = QStringLiteral("%1: holds no plain text").arg(QLatin1String(name));
        else
            what = QStringLiteral("%1: missing").arg(QLatin1String(name));
        // The arguments go in with a single arg() call, so a "%1" inside a value taken from the
        // file is not replaced in its turn.
        findings.append({QStringLiteral("%1; %2 holds %3").arg(what, imageName(), holds), serial});
    }

    void serialKeys() {
        for (int p = 0; p < 2; ++p)
            for (int f = 0; f < 4; ++f) {
                const QStringList& list = offered(kFields[f]);
                // The range text is empty because these keys are chosen from a list, not from an
                // interval. Ethernet hardware is described from bank 1, other hardware from bank
                // 2.
                key(kPort[p][f], [&](const QString& t) { return list.contains(t); }, QString(),
                    m_ethernet ? bank1Serial(p, kFields[f]) : bank2Serial(p, kFields[f]), true);
            }
    }

    void ethernetKeys() {
        const auto flag = [](const QString& t) { return t == QLatin1String("0") || t == QLatin1String("1"); };
        const auto number = [](qint32 max) {
            // max is captured by value because the returned lambda is used after number() has
            // ended. A text that does not parse fails just as one out of range does: for an octet
            // "255" fits, while "256" and "abc" do not.
            return [max](const QString& t) {
                const auto n = braxel::parseInt32(t);
                return n && *n >= 0 && *n <= max;
            };
        };
        const QString octet = QStringLiteral(" (0 to 255)");
        key("SERIAL_RS485_1_END_LINE_RES", flag, QStringLiteral(" (0 or 1)"),
            (byte(0x1AA) & 0x80) ? QStringLiteral("on") : QStringLiteral("off"), false);
        const char* const groups[3][4] = {{"Ethernet_IP1", "Ethernet_IP2", "Ethernet_IP3", "Ethernet_IP4"},
                                          {"Ethernet_SM1", "Ethernet_SM2", "Ethernet_SM3", "Ethernet_SM4"},
                                          {"Ethernet_GAT1", "Ethernet_GAT2", "Ethernet_GAT3", "Ethernet_GAT4"}};
        // A missing key compares unequal to "1" and so counts as no gateway.
        const bool gateway = m_xml.key("Ethernet_EN_GAT") == QStringLiteral("1");
        for (int g = 0; g < 3; ++g) {
            // Without a gateway its address is not compiled: the image holds 255s.
            if (g == 2 && !gateway) break;
            // The three addresses lie one after another from 0x28, four bytes each. The third
            // octet of the subnet mask (g = 1, i = 2) is at 0x28 + 4 + 2 = 0x2E.
            for (int i = 0; i < 4; ++i)
                key(groups[g][i], number(255), octet, QString::number(byte(0x28 + 4 * g + i)), false);
        }
        key("Ethernet_EN_GAT", flag, QStringLiteral(" (0 or 1)"),
            gateway ? QStringLiteral("a gateway") : QStringLiteral("no gateway"), false);
        // The port is stored low byte first: 0x90 at 0x38 and 0x1F at 0x39 give 0x1F90, which is
        // 8080.
        key("Ethernet_UDP_Port", number(65535), QStringLiteral(" (0 to 65535)"),
            QString::number(byte(0x38) | byte(0x39) << 8), false);
        key("Ethernet_Send_Timeout", flag, QStringLiteral(" (0 or 1)"),
            byte(0x5F0) ? QStringLiteral("Frame Mode on") : QStringLiteral("Frame Mode off"), false);
    }

private:
    QString imageName() const { return m_ethernet ? QStringLiteral("bank1.bin") : QStringLiteral("bank2.bin"); }
    // Widened to uint32_t so that callers can shift a byte up by 24 bits without running into the
    // sign bit of an int.
    uint32_t byte(int at) const { return m_image.Bank1_Image[at]; }

    QString bank2Serial(int port, Field f) const {
        // A code without a text in the table is shown as its number, for example "code 9".
        const uint8_t c = m_image.Bank2_Block[TSaveBincc::Bank2_Offset(port, f)];
        return TSaveBincc::Bank2_Text(f, c).value_or(QStringLiteral("code %1").arg(c));
    }
    QString bank1Serial(int port, Field f) const {
        switch (f) {
        case Field::Baudrate: {
            // Each port's rate takes four bytes, low byte first, with port 1 starting at 0x198.
            // The bytes 00 C2 01 00 read as 0x0001C200, which is 115200.
            const int at = 0x190 + 8 * port;
            return QString::number(byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24);
        }
        case Field::Parity: {
            // Port 1's parity byte also carries the end-line resistor in its top bit.
            const uint32_t c = byte(0x1A8 + 2 * port) & 0x7F;
            return c == 1 ? QStringLiteral("ODD") : c == 2 ? QStringLiteral("EVEN") : QStringLiteral("NONE");
        }
        case Field::StopBits:
            return byte(0x1AE + 2 * port) == 2 ? QStringLiteral("2 Stop Bits") : QStringLiteral("1 Stop Bits");
        case Field::DataBits: break;
        }
        return QStringLiteral("%1 Data Bits").arg(byte(0x1B4 + 2 * port));
    }

    const braxel::XmlKeys& m_xml;
    bool m_ethernet;
    TSaveBincc m_image;
};

} // namespace

// Findings come in a fixed order: root element, hardware type, serial keys, Ethernet keys. A
// missing file returns present = false and no findings.
Result check(const QString& parGenFile) {
    braxel::XmlKeys xml;
    Result result;
    result.present = xml.load(parGenFile);
    if (!result.present) return result;

    const pugi::xml_node root = xml.root();
    if (root.type() != pugi::node_element) {
        // Every key is looked up under that node, so none is found.
        result.findings.append(
            {QStringLiteral("ParGen.xml begins with %1, not the element Par_Gen: no key is read, the hardware type is "
                            "taken as %2 and bank2.bin holds 115200, NONE, 1 Stop Bits, 8 Data Bits on both ports")
                 .arg(describe(root), ParGen::Hardware_Types[0]),
             true});
        return result;
    }
    // A wrong root name does not stop the check, since the keys are looked up under the root
    // whatever it is called.
    if (QLatin1String(root.name()) != QLatin1String("Par_Gen"))
        result.findings.append({QStringLiteral("ParGen.xml: the root element is <%1>, not <Par_Gen>; its keys are read all the same")
                                    .arg(QString::fromUtf8(root.name())),
                                false});

    const auto type = xml.key("Hardware_Type");
    // Only the second and third hardware types count as Ethernet. A missing or unknown type falls
    // to the serial side, which is what the finding below tells the user.
    const bool ethernet = type == ParGen::Hardware_Types[1] || type == ParGen::Hardware_Types[2];
    if (!type || !ParGen::Hardware_Types.contains(*type))
        result.findings.append({QStringLiteral("Hardware_Type%1; the device is updated as %2, by serial port with bank2.bin")
                                    .arg(type ? QStringLiteral(" = \"%1\": not offered by the dialog").arg(*type)
                                              : QStringLiteral(": missing"),
                                         ParGen::Hardware_Types[0]),
                                false});

    Checker checker(xml, ethernet);
    checker.serialKeys();
    if (ethernet) checker.ethernetKeys();
    result.findings += checker.findings;
    return result;
}

} // namespace ValueCheck
