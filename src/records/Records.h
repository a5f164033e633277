#pragma once

#include "serflash/RunReport.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The production record: one row for every device a run wrote or tried to write.
namespace records {

struct DeviceRecord {
    QString uid;  // unique id of the record (never sent twice to a shared server)
    QDateTime time; // UTC, when the device ended
    QString station, port, label, configuration, hardware_type;
    QString firmware_file, firmware_sha256, image_file, image_sha256;
    QString asked; // "FW FR PW PR"
    QString init, firmware, project, outcome;
    qint64 bytes_written = 0, bytes_verified = 0;
    double seconds = 0;
    qint64 blocks_retried = 0;
    QString version;
    bool sent = true; // reached the shared server (always true without one)

    // What the sequence reported; the caller adds station, label, configuration,
    // hardware type and version.
    static DeviceRecord fromReport(const RunReport& report);

    // The columns, in their fixed order (also the CSV header).
    static const QStringList& columns();
    QStringList values() const;
    QString csvLine() const;
};

// An RFC 4180 field: quoted when it holds a comma, quote or line break.
QString csvField(const QString& value);
// This machine's name, for the station column.
QString stationName();

// Where the records go: a SQLite file in the program folder, and, when
// BRAXEL_RECORDS names a PostgreSQL server, that server too (records it could not
// take wait in the file, marked unsent, until a later run sends them).
class RecordStore {
public:
    RecordStore();
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Opens the local file (created when missing) and reads the shared server's
    // address from `serverUrl` (empty: none). False with `error` set when the file
    // cannot be opened or is damaged, or the address is malformed.
    bool open(const QString& sqliteFile, const QString& serverUrl, QString* error);
    bool hasServer() const;

    // Commits the record at once. False when even the local file refused it.
    bool append(DeviceRecord& r, QString* error);
    // Sends what waits unsent to the server; returns how many still wait.
    int sendPending(QString* error);
    int pendingCount() const;

    // Records newest last, from the server when there is one, else the file.
    bool list(const QDateTime& since, const QString& port, QList<DeviceRecord>* out, QString* error);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The default file: records.sqlite in the program folder.
QString defaultRecordsFile(const QString& programFolder);

} // namespace records
