#pragma once

#include <QByteArray>
#include <QString>

// One file a device gets, read once: the bytes written, compared with the read-back
// and hashed for the record are the same bytes, whatever happens to the file later.
struct Payload {
    QString file;      // where the bytes come from (the record and messages name it)
    QByteArray bytes;
    QString sha256;    // of the bytes; empty when nothing was read
    qint64 size = -1;  // the file's size; -1 when it is no file
    bool loaded = false;

    // More than any memory area holds is not read into memory (its size says why).
    static constexpr qint64 Max_Bytes = 1 << 20;

    // A file that is missing, a folder, or cannot be read is not loaded.
    static Payload read(const QString& file);
    // Bytes made in memory (a compiled image) and the file they were saved as.
    static Payload of(const QString& file, const QByteArray& bytes);
};
