#pragma once

#include <QString>

namespace braxel {

// What the system says of a path before it is used: whether it is there, and whether
// this user may read it. An unreadable folder is never taken for an empty or missing one.
enum class Access {
    Readable,   // there, and may be read (a folder: listed and entered)
    Missing,    // nothing there (or a file stands where a folder on its way should be)
    NotAFolder, // folderAccess: there, but not a folder
    Denied,     // it, or a folder on its way, may not be read or entered: `why` says why
};
Access folderAccess(const QString& folder, QString* why = nullptr);
Access fileAccess(const QString& file, QString* why = nullptr);
// A folder to read from, as a command line names it: empty when it may be read; else
// "is not a folder" or "cannot be read (the system's reason)".
QString folderProblem(const QString& folder);
// Whether files may be made in `folder` (empty) or why not, in the system's words.
QString folderNotWritable(const QString& folder);

#ifdef _WIN32
// Windows' own words for an error code, as it shows them to the user.
QString systemWords(unsigned long code);
#endif

// Each system's file: what the system says of `path` (a folder when `folder`).
Access systemAccess(const QString& path, bool folder, QString* why);

} // namespace braxel
