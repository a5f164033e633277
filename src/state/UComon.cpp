/*
 * Holds the state shared by the main window, the settings and the dialogs, together with the
 * functions that derive paths from it. At start-up Set_Folders fills the folder paths, then
 * Seed_Languages may copy language files into one of them. Set_Files has to run again after each
 * change of Project_Dir, because ParGen_File is stored and not worked out on use.
 */
#include "state/UComon.h"

#include "common/Installed.h"
#include "common/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace UComon {

QString Exe_Dir, Master_Dir, Projects_Dir, Language_Dir;
QString Project_Name, Project_Dir, ParGen_File;
QString Main_Title, Software_Code, Software_Description;
QString Last_IP_Address;
qint32 Last_Update_Option = 0;
bool Last_Read_Back = false;
QString Language_Name;
bool Enable_Internet = false, Enable_Update = false, Enable_Jump_Field_Tables = false,
     Double_Click_Auto_Size = false;

QString programFolder() { return braxel::programFolder(); }

void Seed_Languages() {
    // A fresh data folder of an installed program starts with the shipped languages.
    const QString installed = braxel::installedShippedFolder();
    // An empty path means there is nothing to seed from.
    if (installed.isEmpty()) return;
    const QString shipped = braxel::joinPath(installed, QStringLiteral("LANGUAGE"));
    QDir target(Language_Dir);
    // Copies nothing if the source is missing, is the target itself, or the target already holds a
    // file. One file is enough: a folder with a single language is left alone, and further shipped
    // ones are not added.
    if (!QDir(shipped).exists() || QDir(shipped) == target ||
        !target.entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty())
        return;
    for (const QString& f : QDir(shipped).entryList(QDir::Files))
        QFile::copy(braxel::joinPath(shipped, f), braxel::joinPath(Language_Dir, f));
}

void Set_Folders(const QString& exeDir) {
    Exe_Dir = exeDir;
    Master_Dir = braxel::joinPath(Exe_Dir, QStringLiteral("MASTER"));
    Projects_Dir = braxel::joinPath(Exe_Dir, QStringLiteral("PROJECTS"));
    Language_Dir = braxel::joinPath(Exe_Dir, QStringLiteral("LANGUAGE"));
    // mkdir makes one level only, so exeDir has to exist already; the result is not checked.
    for (const QString& d : {Master_Dir, Projects_Dir, Language_Dir})
        if (!QDir(d).exists()) QDir().mkdir(d);
}

void Set_Files() { ParGen_File = braxel::joinPath(Project_Dir, QStringLiteral("ParGen.xml")); }

QString projectFolder(const QString& name) { return braxel::joinPath(Projects_Dir, name); }

// Returns the globals to their initial values, with Last_Read_Back false although the main
// window's start-up sets it to true.
void resetState() {
    Exe_Dir = Master_Dir = Projects_Dir = Language_Dir = QString();
    Project_Name = Project_Dir = ParGen_File = QString();
    Main_Title = Software_Code = Software_Description = QString();
    Last_IP_Address = QString();
    Last_Update_Option = 0;
    Last_Read_Back = false;
    Language_Name = QString();
    Enable_Internet = Enable_Update = Enable_Jump_Field_Tables = Double_Click_Auto_Size = false;
}

} // namespace UComon
