#pragma once

#include <QByteArray>
#include <QString>

// The settings file "Braxel.xml" in the program folder.
namespace Settings {

QString settingsPath();
// Sets Project_Name, Last_IP_Address, Language_Name and the four option flags;
// a missing, unreadable or malformed file gives the defaults.
void Read_Settings();
// The same from the file's bytes, over the values already set (the defaults).
void Read_Settings_Bytes(const QByteArray& bytes);
// Writes the seven values; returns an empty string, or the reason of a failure.
QString Save_Setting();

} // namespace Settings
