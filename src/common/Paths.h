#pragma once

#include <QString>

namespace braxel {

// Joins a folder (no trailing separator) and a name with the separator Qt uses on
// every platform ("/"); shown paths go through QDir::toNativeSeparators.
inline QString joinPath(const QString& folder, const QString& name) {
    return folder + u'/' + name;
}

// The program name with the platform's executable suffix.
inline QString exeName(const QString& base) {
#ifdef Q_OS_WIN
    return base + QStringLiteral(".exe");
#else
    return base;
#endif
}

// Host of the maker's web server: BRAXEL_WEB_HOST, else the built-in default.
QString webHost();

// The program folder, where the settings, the data folders and the production
// record live: BRAXEL_HOME when set; else the running program's folder when it
// is a portable copy that may be written; else, for an installed program, the
// user's data folder (~/.local/share/braxel), created when missing.
QString programFolder();
// The folder of the production record: the program folder when BRAXEL_HOME names
// one or the program is a portable copy; for an installed program the station
// folder (/var/lib/braxel) when this user may write it (a member of the group
// braxel), so that every operator of a station writes the one record; else the
// program folder.
QString recordsFolder();
// How the program folder is found and what it holds, and the shared record's
// address: the words every program's --help ends with.
QString programFolderHelp();

} // namespace braxel
