#include "serflash/Payload.h"

#include "common/FileHash.h"

#include <QFile>
#include <QFileInfo>

Payload Payload::read(const QString& file) {
    Payload p;
    p.file = file;
    // A folder opens for reading on some systems and then reads as nothing.
    const QFileInfo info(file);
    if (!info.isFile()) return p;
    p.size = info.size();
    if (p.size > Max_Bytes) {
        p.sha256 = braxel::fileSha256(file);
        return p;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return p;
    p.bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return p;
    p.size = p.bytes.size();
    p.sha256 = braxel::sha256(p.bytes);
    p.loaded = true;
    return p;
}

Payload Payload::of(const QString& file, const QByteArray& bytes) {
    Payload p;
    p.file = file;
    p.bytes = bytes;
    p.size = bytes.size();
    p.sha256 = braxel::sha256(bytes);
    p.loaded = true;
    return p;
}
