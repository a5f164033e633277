/*
 * Writes a SHA-256 hash as hex, from a file or from bytes in memory.
 */
#include "common/FileHash.h"

#include <QCryptographicHash>
#include <QFile>

namespace braxel {

QString fileSha256(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    // Reads to the end in pieces; a read error gives empty, not a partial hash.
    if (!h.addData(&f)) return {};
    return QString::fromLatin1(h.result().toHex());
}

} // namespace braxel

namespace braxel {

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace braxel
