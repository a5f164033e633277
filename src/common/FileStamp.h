#pragma once

#include <QString>

namespace braxel {

// What the system says of a file without reading it: whether it is there, its size,
// when it was last written (nanoseconds) and which file it is (inode; Windows' file
// index). Unchanged, the file is the same one, and nothing needs reading.
struct FileStamp {
    bool exists = false;
    qint64 size = 0, mtimeNs = 0, identity = 0;
    bool operator==(const FileStamp&) const = default;
};
// Each system's file.
FileStamp fileStamp(const QString& path);

} // namespace braxel
