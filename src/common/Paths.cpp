#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

namespace braxel {

QString webHost() {
    const QString host = qEnvironmentVariable("BRAXEL_WEB_HOST").trimmed();
    return host.isEmpty() ? QStringLiteral("www.corvane.example") : host;
}

QString programFolder() {
    const QString home = qEnvironmentVariable("BRAXEL_HOME");
    if (!home.isEmpty()) return QDir::cleanPath(QDir(home).absolutePath());
    const QString appDir = QDir::cleanPath(QCoreApplication::applicationDirPath());
    // A portable folder keeps its data beside the program; an installed program
    // (shipped files under ../share/braxel, or a folder it may not write) keeps
    // them in the user's data folder, the same for braxel and serflash.
    const bool installed = QDir(appDir + QStringLiteral("/../share/braxel")).exists();
    if (!installed && QFileInfo(appDir).isWritable()) return appDir;
    const QString data =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/braxel");
    QDir().mkpath(data);
    return QDir::cleanPath(data);
}

QString programFolderHelp() {
    return QStringLiteral(
        "Program folder: the folder BRAXEL_HOME names; without it, the program's own\n"
        "folder when that may be written and the program is not installed, else\n"
        "'braxel' in the user's data folder (~/.local/share/braxel on Linux,\n"
        "%LOCALAPPDATA%\\braxel on Windows). It holds MASTER (the firmware files, which\n"
        "come from the maker), PROJECTS (the configurations), LANGUAGE, Braxel.xml (the\n"
        "settings) and records.sqlite, this station's production record: one line for\n"
        "every device written by braxel-cli flash or serflash.\n"
        "\n"
        "Environment:\n"
        "  BRAXEL_HOME     the program folder\n"
        "  BRAXEL_RECORDS  postgresql://USER@HOST[:PORT]/DB[?sslmode=MODE...]: a shared\n"
        "                  server that receives the production record as well (the\n"
        "                  password in PGPASSWORD or ~/.pgpass, never in the address)\n");
}

} // namespace braxel
