#pragma once

#include <QString>

namespace braxel {

// Where an installed program keeps what differs from a portable copy. Linux:
// programs in /usr/bin with their shipped files in /usr/share/braxel, the station
// folder /var/lib/braxel made by the package. Windows: programs under Program Files
// with their shipped files beside them, the station folder %ProgramData%\braxel made
// by the installer.

// The folder of the shipped files (LANGUAGE, translations) of an installed program;
// empty for a portable copy.
QString installedShippedFolder();
// The folder the operators of one station share for its production record.
QString stationFolder();
// How the user's data folder is written on this system, and where the station's
// record is kept: the words of --help.
QString userDataFolderShown();
QString stationFolderHelp();
// Where libpq reads passwords from on this system.
QString passwordFileShown();

} // namespace braxel
