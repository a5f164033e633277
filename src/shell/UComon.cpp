/*
 * Holds the program's shared state as globals and derives the folder and file paths from it.
 * Set_Folders comes first, since projectFolder joins onto Projects_Dir; Set_Files follows whenever
 * Project_Dir changes.
 */
#include "shell/UComon.h"

#include "common/Paths.h"

#include <QCoreApplication>
#include <QDir>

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

QString programFolder() {
    const QString home = qEnvironmentVariable("BRAXEL_HOME");
    // A relative BRAXEL_HOME is taken from the current directory: "data" started in /work gives
    // /work/data. An empty variable counts as unset.
    if (!home.isEmpty()) return QDir::cleanPath(QDir(home).absolutePath());
    return QDir::cleanPath(QCoreApplication::applicationDirPath());
}

void Set_Folders(const QString& exeDir) {
    Exe_Dir = exeDir;
    Master_Dir = braxel::joinPath(Exe_Dir, QStringLiteral("MASTER"));
    Projects_Dir = braxel::joinPath(Exe_Dir, QStringLiteral("PROJECTS"));
    Language_Dir = braxel::joinPath(Exe_Dir, QStringLiteral("LANGUAGE"));
    // mkdir creates a single level, so exeDir itself must already exist. A failure is not
    // reported.
    for (const QString& d : {Master_Dir, Projects_Dir, Language_Dir})
        if (!QDir(d).exists()) QDir().mkdir(d);
}

void Set_Files() { ParGen_File = braxel::joinPath(Project_Dir, QStringLiteral("ParGen.xml")); }

QString projectFolder(const QString& name) { return braxel::joinPath(Projects_Dir, name); }

// Puts each global back to its initial value, so a new one has to be added here too.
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
