#pragma once

#include "common/Version.h"

#include <QString>

// State shared by the configurator's windows. Only the user-interface thread
// touches it, so it needs no lock.
namespace UComon {

inline const QString Software_Code_Const = QStringLiteral("CF74390");
inline const QString Software_Description_Const = QStringLiteral("RS485 - Isolator - Repeater - Extende bus line");
// The name the version query sends for this program.
inline const QString Version_Query_Code = QStringLiteral("CF74390");
inline const QString Software_Version = QString::fromLatin1(braxel::kVersion);

extern QString Exe_Dir;
extern QString Master_Dir;
extern QString Projects_Dir;
extern QString Language_Dir;

extern QString Project_Name;
extern QString Project_Dir;
extern QString ParGen_File;

extern QString Main_Title;
extern QString Software_Code;
extern QString Software_Description;

extern QString Last_IP_Address;
extern qint32 Last_Update_Option;
extern bool Last_Read_Back;
extern QString Language_Name;

extern bool Enable_Internet;
extern bool Enable_Update;
extern bool Enable_Jump_Field_Tables;
extern bool Double_Click_Auto_Size;

// The program folder: BRAXEL_HOME when set, else the folder of the running program.
QString programFolder();
// Sets the four folder variables from `exeDir` and creates the three data folders
// (one level each) when missing; failures are left to the later file operations.
void Set_Folders(const QString& exeDir);
// Copies the shipped language files into an empty LANGUAGE folder of the user's data folder.
void Seed_Languages();
// ParGen_File from Project_Dir.
void Set_Files();
// Project_Dir for a configuration name.
QString projectFolder(const QString& name);
// True when a configuration is active.
inline bool projectActive() { return !Project_Dir.isEmpty(); }
// Back to the values every variable has when the program is loaded (tests).
void resetState();

} // namespace UComon
