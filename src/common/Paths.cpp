/*
 * Works out where the program keeps its data and which web host it talks to, from the environment
 * and the kind of installation. Nothing is cached, so each call looks again. programFolder is the
 * base answer; recordsFolder departs from it only for an installed program without BRAXEL_HOME.
 * The application object must exist before programFolder is called without BRAXEL_HOME, because
 * the program's own folder comes from it.
 */
#include "common/Paths.h"

#include "common/Installed.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

namespace braxel {

QString webHost() {
    // Trimmed before the test, so a value of blanks alone counts as unset.
    const QString host = qEnvironmentVariable("BRAXEL_WEB_HOST").trimmed();
    return host.isEmpty() ? QStringLiteral("www.corvane.example") : host;
}

namespace {
bool installed() { return !installedShippedFolder().isEmpty(); }
} // namespace

QString programFolder() {
    const QString home = qEnvironmentVariable("BRAXEL_HOME");
    // A relative BRAXEL_HOME is resolved against the current directory. The folder is neither
    // created nor checked here.
    if (!home.isEmpty()) return QDir::cleanPath(QDir(home).absolutePath());
    const QString appDir = QDir::cleanPath(QCoreApplication::applicationDirPath());
    // A portable folder keeps its data beside the program; an installed program
    // (or a folder it may not write) keeps them in the user's data folder, the
    // same for braxel and serflash.
    if (!installed() && QFileInfo(appDir).isWritable()) return appDir;
    const QString data =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/braxel");
    // Creates missing parents too and does nothing when the folder is there, so repeated calls do
    // no harm.
    QDir().mkpath(data);
    return QDir::cleanPath(data);
}

QString recordsFolder() {
    if (qEnvironmentVariable("BRAXEL_HOME").isEmpty() && installed()) {
        const QString station = stationFolder();
        const QFileInfo info(station);
        // The station folder is not created here: when it is missing or read-only, the record goes
        // to programFolder.
        if (info.isDir() && info.isWritable()) return QDir::cleanPath(station);
    }
    return programFolder();
}

QString programFolderHelp() {
    // Each .arg binds before the +, so a %1 is filled only within its own literal and
    // stationFolderHelp's text is not searched for one.
    return QStringLiteral(
               "Program folder: the folder BRAXEL_HOME names; without it, the program's own\n"
               "folder when that may be written and the program is not installed, else\n"
               "'braxel' in the user's data folder (%1).\n"
               "It holds MASTER (the firmware files, which come from the maker), PROJECTS (the\n"
               "configurations), LANGUAGE, Braxel.xml (the settings) and records.sqlite, this\n"
               "station's production record: one line for every device written by braxel-cli\n"
               "flash or serflash. ")
               .arg(userDataFolderShown()) +
           stationFolderHelp() +
           QStringLiteral(
               "\n"
               "Environment:\n"
               "  BRAXEL_HOME     the program folder\n"
               "  BRAXEL_RECORDS  a shared PostgreSQL server that receives the production record\n"
               "                  as well, as libpq takes it: postgresql://[USER@]HOST[:PORT]/DB\n"
               "                  [?sslmode=MODE&...] or host=... dbname=...; what it leaves out\n"
               "                  comes from the PG* variables (the password: PGPASSWORD or\n"
               "                  %1; the user: the login name)\n")
               .arg(passwordFileShown());
}

} // namespace braxel
