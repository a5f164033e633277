#pragma once

#include <QString>

#include <optional>

namespace braxel {

// An optionally signed decimal integer in the signed 32-bit range, nothing else
// (no blanks, no hex prefix). The readers of every file format agree on this.
std::optional<qint32> parseInt32(const QString& text);

// Removes blanks and control characters (code 32 and below) from both ends.
QString trimControls(const QString& text);

} // namespace braxel
