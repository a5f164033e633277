/*
 * Tells an installed copy from a portable one and supplies the paths that --help names.
 */
#include "common/Installed.h"

#include "common/Version.h"

#include <QCoreApplication>
#include <QDir>

namespace braxel {

QString installedShippedFolder() {
    // Relative to the program: /usr/bin leads to /usr/share/braxel. That folder's existence alone
    // decides whether the copy counts as installed.
    const QString shipped = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/braxel"));
    return QDir(shipped).exists() ? shipped : QString();
}

QString stationFolder() { return QString::fromLocal8Bit(kStationFolder); }

QString userDataFolderShown() { return QStringLiteral("~/.local/share/braxel"); }

QString stationFolderHelp() {
    // %1 takes the folder from stationFolder(), so the help cannot name another.
    return QStringLiteral("An installed program keeps the record in\n"
                          "%1 instead when the user may write there (a member of the group\n"
                          "braxel), one record for every operator of the station.\n")
        .arg(stationFolder());
}

QString passwordFileShown() { return QStringLiteral("~/.pgpass"); }

} // namespace braxel
