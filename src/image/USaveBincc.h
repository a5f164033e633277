#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace braxel {
class XmlKeys;
}

// Compiles a configuration's ParGen.xml into the two device images:
// bank1.bin (2048 bytes, Ethernet hardware) and bank2.bin (8 bytes, serial).
class TSaveBincc {
public:
    static constexpr int Bank1_Size = 2048;
    static constexpr int Bank2_Size = 8;

    // Builds both images from `parGenFile` (missing: built-in defaults). Throws
    // braxel::XmlError when the file is not well-formed; nothing is built then.
    void Compile_Configuration(const QString& parGenFile);
    // Writes bin/bank1.bin and bin/bank2.bin under `projectDir`, each atomically;
    // both are attempted. Returns the failures, one line each, or an empty text.
    QString Save_Bank_Files(const QString& projectDir) const;

    void Make_Bank1(const braxel::XmlKeys* xml);
    void Make_Bank2(const braxel::XmlKeys* xml);
    void Set_Default_Bank1();
    void Read_ParGen_Bank1(const braxel::XmlKeys& xml);
    qint32 Put_Bank1(qint32 position, QByteArray& buffer);
    void Set_Default_Bank2();
    void Read_ParGen_Bank2(const braxel::XmlKeys& xml);

    static uint8_t Get_Parity_Bank1(const QString& t);
    static uint8_t Get_StopBits_Bank1(const QString& t);
    static uint8_t Get_DataBits_Bank1(const QString& t);
    // The serial parameter block both ways: the fields, their codes' texts (a code
    // is the text's place), the byte of each port's field, and code back to text
    // (nothing for a code outside the table).
    enum class Bank2_Field { Baudrate, Parity, StopBits, DataBits };
    static const QStringList& Bank2_Codes(Bank2_Field field);
    static int Bank2_Offset(int port, Bank2_Field field);
    static std::optional<QString> Bank2_Text(Bank2_Field field, uint8_t code);

    static uint8_t Get_Baudrate_Bank2(const QString& t);
    static uint8_t Get_Parity_Bank2(const QString& t);
    static uint8_t Get_StopBits_Bank2(const QString& t);
    static uint8_t Get_DataBits_Bank2(const QString& t);

    QByteArray bank1() const { return Bank1_Buffer.left(Bank1_Length); }
    QByteArray bank2() const {
        return QByteArray(reinterpret_cast<const char*>(Bank2_Block.data()), Bank2_Length);
    }

    std::array<uint8_t, Bank1_Size> Bank1_Image{};
    QByteArray Bank1_Buffer;
    qint32 Bank1_Length = 0;
    std::array<uint8_t, Bank2_Size> Bank2_Block{};
    qint32 Bank2_Length = 0;

private:
    void put32(int offset, uint32_t v);
    void put16(int offset, uint16_t v);
};
