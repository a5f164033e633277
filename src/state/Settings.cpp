/*
 * Keeps the user's settings between sessions by moving seven UComon globals to and from an XML
 * file. Reading sets the defaults first and then lays the file's values over them, so a bad file
 * never stops the start-up. Set_Folders must have run before, because the path is built from
 * Exe_Dir.
 */
#include "state/Settings.h"

#include "common/AtomicFile.h"
#include "common/Paths.h"
#include "common/XmlKeys.h"
#include "state/UComon.h"

#include <QFile>

namespace Settings {

using namespace UComon;

QString settingsPath() { return braxel::joinPath(Exe_Dir, QStringLiteral("Braxel.xml")); }

void Read_Settings() {
    Project_Name.clear();
    // The folder is not stored in the file; the caller works it out from the name.
    Project_Dir.clear();
    Last_IP_Address = QStringLiteral("192.168.2.205");
    Language_Name = QStringLiteral("English");
    Enable_Internet = Enable_Update = Enable_Jump_Field_Tables = Double_Click_Auto_Size = false;

    QFile file(settingsPath());
    if (!file.open(QIODevice::ReadOnly)) return; // missing or unreadable: the defaults
    Read_Settings_Bytes(file.readAll());
}

void Read_Settings_Bytes(const QByteArray& bytes) {
    braxel::XmlKeys xml;
    try {
        xml.loadBytes(bytes, QStringLiteral("Braxel.xml"));
    } catch (const braxel::XmlError&) {
        // Nothing has been assigned yet at this point, so the values set beforehand all stay.
        return; // a damaged file counts as missing; the next close writes a good one
    }
    const pugi::xml_node root = xml.root();
    using braxel::XmlKeys;
    // A missing project name gives an empty one, while a missing address or language keeps the
    // value already set.
    Project_Name = XmlKeys::leafText(XmlKeys::childElement(root, "lastproj"), "projectname").value_or(QString());
    Last_IP_Address = XmlKeys::leafText(XmlKeys::childElement(root, "lastipadd"), "ipaddress").value_or(Last_IP_Address);
    Language_Name = XmlKeys::leafText(XmlKeys::childElement(root, "lastlang"), "language").value_or(Language_Name);
    const pugi::xml_node flags = XmlKeys::childElement(root, "lastinternet");
    // Just the exact text "1" switches an option on. "0", "true" or a missing element all give
    // false, even if the option was on before.
    auto flag = [&](const char* name) { return XmlKeys::leafText(flags, name) == QStringLiteral("1"); };
    Enable_Internet = flag("enable_internet");
    Enable_Update = flag("enable_update");
    Enable_Jump_Field_Tables = flag("enable_jump_field_tables");
    Double_Click_Auto_Size = flag("Double_Click_Auto_Size");
}

// The element names must match those in Read_Settings_Bytes, including the capitals in
// Double_Click_Auto_Size; a name that differs would be read back as missing.
QString Save_Setting() {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Conf_Settings");
    braxel::appendLeaf(root.append_child("lastproj"), "projectname", Project_Name);
    braxel::appendLeaf(root.append_child("lastipadd"), "ipaddress", Last_IP_Address);
    braxel::appendLeaf(root.append_child("lastlang"), "language", Language_Name);
    pugi::xml_node flags = root.append_child("lastinternet");
    auto bit = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    braxel::appendLeaf(flags, "enable_internet", bit(Enable_Internet));
    braxel::appendLeaf(flags, "enable_update", bit(Enable_Update));
    braxel::appendLeaf(flags, "enable_jump_field_tables", bit(Enable_Jump_Field_Tables));
    braxel::appendLeaf(flags, "Double_Click_Auto_Size", bit(Double_Click_Auto_Size));
    return braxel::atomicWrite(settingsPath(), braxel::saveRaw(doc));
}

} // namespace Settings
