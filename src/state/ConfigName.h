#pragma once

#include <QString>

// The rules a new configuration's name follows, wherever one is made (the New
// configuration dialog, the command line, the station's service tab).
namespace Projects {

// Whether `name` can only be one folder directly inside the projects folder, on
// every platform the configurations may be copied to: none of the characters
// Windows refuses, no trailing space or dot, no device name (CON, NUL, COM1, ...).
bool isSingleFolderName(const QString& name);
bool isReservedName(const QString& name);

enum class NameProblem { None, Empty, Existing, NotOneFolder };
// What keeps `name` from being a new configuration in `projectsDir`. Letter case
// does not tell configurations apart, as on Windows file systems.
// An existing configuration's own spelling goes to `existingName`.
NameProblem newNameProblem(const QString& projectsDir, const QString& name, QString* existingName = nullptr);

} // namespace Projects
