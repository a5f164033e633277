/*
 * Builds the XML job that tells the Ethernet updater what to program into the device, and stores
 * it. The public builder writes the connection settings, then calls one helper for each file the
 * chosen option needs, and that helper appends a complete Operation node. The document is
 * serialised in memory, so nothing reaches the disk until the caller hands the returned bytes to
 * write().
 */
#include "update/LanFlashJob.h"

#include "common/AtomicFile.h"
#include "common/Paths.h"
#include "common/XmlKeys.h"

#include <QDir>

#include <sstream>

namespace LanFlashJob {

namespace {
// The firmware flag switches three fields together: true gives start address 0x8000, bank type 1
// and Ope_Write_CSS 1, while false gives 0x07000, 2 and 0. Change them as a set, since file and
// address have to match.
void operation(pugi::xml_node ops, bool firmware, const QString& file, bool readBack, bool backToApp) {
    using braxel::appendLeaf;
    pugi::xml_node op = ops.append_child("Operation");
    appendLeaf(op, "Ope_Protection_Enabled", QString());
    appendLeaf(op, "Ope_GoToBoot_Before", "0");
    appendLeaf(op, "Ope_GoToApp_Before", "0");
    appendLeaf(op, "Ope_IP_Address", QString());
    appendLeaf(op, "Ope_Port", "2008");
    appendLeaf(op, "Ope_Port_Sec", "2007");
    appendLeaf(op, "Ope_Erase_Memory", "0");
    appendLeaf(op, "Ope_FileName", QDir::toNativeSeparators(file));
    appendLeaf(op, "Ope_Start_Address", firmware ? "0x8000" : "0x07000");
    appendLeaf(op, "Ope_Memory_Type", "0");
    appendLeaf(op, "Ope_Bank_Type", firmware ? "1" : "2");
    appendLeaf(op, "Ope_Read_Back", readBack ? "1" : "0");
    appendLeaf(op, "Ope_Write_CSS", firmware ? "1" : "0");
    appendLeaf(op, "Ope_Address_CSS", "0x07A00");
    appendLeaf(op, "Ope_Command_CSS", "0x02");
    appendLeaf(op, "Ope_Write_Internal_Data", "0");
    appendLeaf(op, "Ope_WID_Address", "0x07810");
    appendLeaf(op, "Ope_WID_Command", "0x02");
    appendLeaf(op, "Ope_WID_Data", "0x00, 0x00, 0x00, 0x01");
    appendLeaf(op, "Ope_GoToApp_After", backToApp ? "1" : "0");
}
} // namespace

QByteArray Compile_XML_Parameter_New_Boot(const QString& ip, int option, bool readBack, const QString& masterDir,
                                          const QString& projectDir) {
    using braxel::appendLeaf;
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Lan_Flash");
    appendLeaf(root, "Version", "1000");
    appendLeaf(root, "Title", "Corvane - CF74390 Ethernet Update");
    appendLeaf(root, "IP_Address_Dev", ip);
    appendLeaf(root, "Application_Port", "10000");
    appendLeaf(root, "Boot_Port", "2008");
    appendLeaf(root, "Boot_Port_Sec", "2007");
    appendLeaf(root, "Address_Protection", Address_Protection);
    appendLeaf(root.append_child("Protections"), "Protection", Protection);
    pugi::xml_node ops = root.append_child("Operations");
    // The device goes back to its application after the job's last operation only.
    if (option == 0 || option == 1)
        operation(ops, true, braxel::joinPath(masterDir, "Sim74390B2.sim"), readBack, option == 1);
    // With option 0 the firmware node comes first with Ope_GoToApp_After 0, because option == 1 is
    // false, and this node follows with 1. Options 1 and 2 produce a single node that carries the
    // 1 itself. Other values, such as -1 from a combo box without a selection, leave Operations
    // empty.
    if (option == 0 || option == 2)
        operation(ops, false, braxel::joinPath(projectDir, "bin/bank1.bin"), readBack, true);
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    return QByteArray::fromStdString(out.str());
}

QString write(const QString& exeDir, const QByteArray& job) {
    return braxel::atomicWrite(braxel::joinPath(exeDir, QStringLiteral("Lan_Flash.xml")), job);
}

} // namespace LanFlashJob
