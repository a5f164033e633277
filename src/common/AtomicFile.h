#pragma once

#include <QByteArray>
#include <QString>

namespace braxel {

// Writes the whole content to a temporary file beside `path` and renames it over
// the old file, so a failed write never leaves half a file. Returns an empty
// string on success, else a message naming the file and the reason.
QString atomicWrite(const QString& path, const QByteArray& content);

} // namespace braxel
