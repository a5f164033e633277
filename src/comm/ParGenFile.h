#pragma once

#include <QString>
#include <QStringList>

#include <array>

// The communication parameters of a configuration, as the texts ParGen.xml holds.
struct ParGenValues {
    QString Hardware_Type = QStringLiteral("GW74390-A1");
    struct Port {
        QString Baudrate = QStringLiteral("115200");
        QString Parity = QStringLiteral("NONE");
        QString StopBits = QStringLiteral("1 Stop Bits");
        QString DataBits = QStringLiteral("8 Data Bits");
    };
    Port RS485[2];
    bool End_Line_Res = false;
    std::array<QString, 4> IP{"192", "168", "0", "5"};
    std::array<QString, 4> SM{"255", "255", "255", "0"};
    std::array<QString, 4> GAT{"192", "168", "0", "1"};
    bool En_GAT = false;
    std::array<QString, 4> DNS{"8", "8", "8", "8"};
    bool En_DNS = false;
    QString TCP_Port = QStringLiteral("10001");
    QString UDP_Port = QStringLiteral("10001");
    bool Send_Timeout = false; // the "Frame Mode" option
};

namespace ParGen {

inline const QStringList Hardware_Types = {QStringLiteral("GW74390-A1"),
                                           QStringLiteral("GW74390-A1 (with Ethernet Port)"),
                                           QStringLiteral("GW74390-B2")};
inline const QStringList Baudrates = {"300", "600", "1200", "2400", "4800", "9600",
                                      "19200", "38400", "57600", "76800", "115200"};
inline const QStringList Parities = {"NONE", "ODD", "EVEN"};
inline const QStringList StopBits = {"1 Stop Bits", "2 Stop Bits"};
inline const QStringList DataBits = {"5 Data Bits", "6 Data Bits", "7 Data Bits", "8 Data Bits"};

// The whole document: root Par_Gen with its 31 elements, then the version comment.
QByteArray toXml(const ParGenValues& v);
// Writes the document atomically; returns an empty string or the reason of a failure.
QString write(const QString& path, const ParGenValues& v);

// How the communication dialog reads the file: each key with its own default and
// mapping of unknown texts onto the list entries. A missing file gives the
// defaults; a malformed one throws braxel::XmlError.
ParGenValues readForDialog(const QString& path);
ParGenValues readForDialogBytes(const QByteArray& bytes);

// Hardware query: 1 for hardware with an Ethernet port, else 0.
int hardwareType(const QString& path);

// The dialog's validation for these values: 0 when they may be saved, else the
// language text of the first rule that fails.
int Controllo_Dati(const ParGenValues& v);

} // namespace ParGen
