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

} // namespace braxel
