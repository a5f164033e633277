#pragma once

#include "common/FileLock.h"
#include "records/ServerAddress.h"
#include "serflash/RunReport.h"

#include <QDateTime>
#include <QList>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSqlDatabase;

// The production record: one row for every device a run wrote or tried to write,
// kept as a journal: the row is committed "In progress" before the device's port
// is opened, updated at each phase's start and end, and completed when the device
// ends. A run whose process died is found by its lock and completed "Interrupted".
namespace records {

// The outcomes' texts, in the order of allOutcomes().
const QStringList& outcomes();

// Where a record stands with the shared server.
enum class Stored {
    Local,   // no shared server: the journal is the record
    Waiting, // for the server
    Refused, // by the server, for its content
    Server,  // taken by the server
};
QString text(Stored s);
Stored storedNamed(const QString& text);

struct DeviceRecord {
    QDateTime time; // UTC: when the device started, then when it ended
    QString station, port, label, configuration, hardware_type;
    QString firmware_file, firmware_sha256, image_file, image_sha256;
    std::optional<qint64> firmware_size; // of the file, in bytes; unknown in older records
    QString asked; // "FW FR PW PR"
    QString init, firmware, project;
    QString outcome; // as stored: a text of Outcome, or a later version's
    qint64 bytes_written = 0, bytes_verified = 0;
    double seconds = 0;
    qint64 blocks_retried = 0;
    QString version;
    QString uid;    // unique id of the record (never sent twice to a shared server)
    QString reason; // why it did not end OK
    Stored stored = Stored::Local;

    // Kept in the journal, not shown: why it waits or was refused (the text output
    // shows it), the run that writes it and its read-back file.
    QString stored_reason, run, readback;
    bool sent = true; // reached the shared server (always true without one)

    // The columns, in their fixed order (also the CSV header).
    static const QStringList& columns();
    QStringList values() const;
    QString csvLine() const;
    // The columns as keys, the counts and seconds as numbers.
    QJsonObject json() const;
    bool is(Outcome o) const;
    // Takes what the sequence reported; station, label, configuration, hardware
    // type and version stay as they are.
    void take(const RunReport& report);
};

// Which records to read: each field empty or invalid means any.
struct RecordFilter {
    QDateTime from, until; // from <= time < until
    QString port, outcome, label, configuration;
    // As outcome: every ended outcome but OK.
    static inline const QString Not_OK = QStringLiteral("not OK");
    bool operator==(const RecordFilter&) const = default;
    // From the start of local day `first` to the start of the day after `last`: each day
    // begins when its clock shows the earliest time there is, 01:00 where 00:00 is skipped.
    void setDays(const QDate& first, const QDate& last);
};
// The values the filters may take (within a time range).
struct FilterChoices {
    QStringList ports, outcomes, labels, configurations;
};

// The records as `braxel-cli records --csv` prints them: the header row, then a line
// per record, each ended by CRLF.
QString csvText(const QList<DeviceRecord>& list);
// An RFC 4180 field: quoted when it holds a comma, quote or line break.
QString csvField(const QString& value);
// This machine's name, for the station column.
QString stationName();
// The default file: records.sqlite in the program folder.
QString defaultRecordsFile(const QString& programFolder);

// This process's run: an operating-system lock on a file of its own beside the
// store, held while the process lives. The records it writes carry its id.
class RunLock {
public:
    bool acquire(const QString& storeFile, QString* error);
    QString id() const { return m_id; }
    ~RunLock();

private:
    QString m_id;
    braxel::FileLock m_lock;
};
QString runLockFile(const QString& storeFile, const QString& runId);
// A run id as RunLock makes it (a UUID, without braces).
bool isRunId(const QString& run);
// A read-back file whose name the sequence makes, in a folder of `programFolder`
// where it makes them: the only files a record's word may remove.
bool isOwnReadBack(const QString& file, const QString& programFolder);

// Where the records go: a SQLite file (WAL, synchronous=FULL), and, when
// BRAXEL_RECORDS names a PostgreSQL server, that server too (records it could not
// take wait in the file, marked unsent, until a later run sends them). One
// connection, used by the thread that opened it.
class RecordStore {
public:
    RecordStore();
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    enum class Mode { Write, Read };
    // Opens the local file (created when missing, upgraded when old) and reads the
    // shared server's address from `serverUrl` (empty: none). Writing, it first
    // completes the records of runs whose process is gone. False with `error` set
    // when the file cannot be opened, is damaged or cannot be written, or the
    // address is malformed. Reading opens an existing file only, read-only when it
    // cannot be written.
    bool open(const QString& sqliteFile, const QString& serverUrl, QString* error, Mode mode = Mode::Write);
    // Ends the connection to the file, on the thread that opened it; what open()
    // learned stays.
    void close();
    // Read mode: the file was read as it stands on disk (no program had it open and
    // this user, or a full disk, may not make its WAL index); a reading is good if
    // storeStamp() still is openedStamp().
    bool readAsItStands() const;
    QString openedStamp() const;
    bool hasServer() const;
    const ServerAddress& address() const;
    QString file() const;
    // How many records of dead runs the opening completed as "Interrupted".
    int interruptedOnOpen() const;
    // Rows still running whose run is no run id this program makes: left as they are
    // (their uids), since nothing is done on a row's word.
    QStringList leftAsTheyAre() const;

    // This station's journal, oldest first (a shared server's rows come through the Sender).
    bool list(const RecordFilter& filter, QList<DeviceRecord>* out, QString* error);

private:
    bool prepareForWriting(const QString& sqliteFile, QString* error);
    int completeInterrupted(QSqlDatabase db, const QString& storeFile);
    struct Impl;
    std::unique_ptr<Impl> d;
};

// One device's record, kept as its sequence goes: each report is a short
// transaction on a connection of the reporting thread's own. A device gets one
// record per run, however often it reports.
class DeviceJournal : public RunJournal {
public:
    // `context` holds station, label, configuration, hardware type and version;
    // `pending` marks the record for a shared server.
    DeviceJournal(const QString& storeFile, const QString& runId, const DeviceRecord& context, bool pending);
    ~DeviceJournal() override;

    void runStarted(const RunReport& report) override;
    void runChanged(const RunReport& report) override;
    void runEnded(const RunReport& report) override;

    // The record as last written (or as it would have been).
    DeviceRecord record() const { return m_record; }
    // What went wrong writing it (empty: every report was committed).
    QString error() const { return m_error; }

private:
    bool write(bool insert);
    void close();

    QString m_file, m_connection, m_error;
    DeviceRecord m_record;
    bool m_open = false;
};

} // namespace records
