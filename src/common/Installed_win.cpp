#include "common/Installed.h"

#include <QCoreApplication>
#include <QDir>

namespace braxel {

namespace {
// A folder of the system's, as its environment names it.
QString systemFolder(const char* variable) {
    const QString v = qEnvironmentVariable(variable);
    return v.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(v));
}
} // namespace

QString installedShippedFolder() {
    // An installed copy lives under Program Files, where users may not write; a copy
    // unzipped anywhere else is portable and keeps its data beside the programs.
    const QString app = QDir::cleanPath(QCoreApplication::applicationDirPath());
    for (const char* v : {"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"}) {
        const QString root = systemFolder(v);
        if (!root.isEmpty() && app.startsWith(root + u'/', Qt::CaseInsensitive)) return app;
    }
    return {};
}

QString stationFolder() {
    const QString data = systemFolder("ProgramData");
    return (data.isEmpty() ? QStringLiteral("C:/ProgramData") : data) + QStringLiteral("/braxel");
}

QString userDataFolderShown() { return QStringLiteral("%LOCALAPPDATA%\\braxel"); }

QString stationFolderHelp() {
    return QStringLiteral("An installed program keeps the record in\n"
                          "%ProgramData%\\braxel instead (the installer lets the users of the PC\n"
                          "write there), one record for every operator of the station.\n");
}

QString passwordFileShown() { return QStringLiteral("%APPDATA%\\postgresql\\pgpass.conf"); }

} // namespace braxel
