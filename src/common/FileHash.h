#pragma once

#include <QByteArray>
#include <QString>

namespace braxel {

// SHA-256 of a file as 64 lower-case hex digits, or empty when it cannot be read.
QString fileSha256(const QString& path);
// The same of bytes in memory.
QString sha256(const QByteArray& bytes);

} // namespace braxel
