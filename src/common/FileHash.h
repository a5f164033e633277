#pragma once

#include <QString>

namespace braxel {

// SHA-256 of a file as 64 lower-case hex digits, or empty when it cannot be read.
QString fileSha256(const QString& path);

} // namespace braxel
