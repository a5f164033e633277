/*
 * Stamps a file with one stat call, which follows links: the target is what gets stamped.
 */
#include "common/FileStamp.h"

#include <QFile>

#include <sys/stat.h>

namespace braxel {

FileStamp fileStamp(const QString& path) {
    FileStamp s;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
    s.exists = true;
    s.size = qint64(st.st_size);
    // 2 s and 5 ns give 2000000005.
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.identity = qint64(st.st_ino);
    return s;
}

} // namespace braxel
