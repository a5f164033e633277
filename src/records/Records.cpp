#include "records/Records.h"

#include "records/RecordsSql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <atomic>

namespace records {

const QStringList& outcomes() {
    static const QStringList o{"OK", "Device Not Found", "PROTECTION", "File Firmware not found", "File Project not found",
                               "Error", "Error After Read", "Unplugged", "Cancelled", "Interrupted", "In progress"};
    return o;
}

const QStringList& DeviceRecord::columns() {
    static const QStringList c{"time", "station", "port", "label", "configuration", "hardware_type",
                               "firmware_file", "firmware_sha256", "image_file", "image_sha256", "asked",
                               "init", "firmware", "project", "outcome", "bytes_written", "bytes_verified",
                               "seconds", "blocks_retried", "version", "uid", "reason", "stored"};
    return c;
}

QStringList DeviceRecord::values() const {
    return {time.toUTC().toString(Qt::ISODateWithMs), station, port, label, configuration, hardware_type,
            firmware_file, firmware_sha256, image_file, image_sha256, asked, init, firmware, project, outcome,
            QString::number(bytes_written), QString::number(bytes_verified), QString::number(seconds, 'f', 1),
            QString::number(blocks_retried), version, uid, reason, stored};
}

QJsonObject DeviceRecord::json() const {
    QJsonObject o;
    const QStringList v = values();
    for (int i = 0; i < v.size(); ++i) o.insert(columns()[i], v[i]);
    o.insert(QStringLiteral("bytes_written"), bytes_written);
    o.insert(QStringLiteral("bytes_verified"), bytes_verified);
    o.insert(QStringLiteral("seconds"), seconds);
    o.insert(QStringLiteral("blocks_retried"), blocks_retried);
    return o;
}

void DeviceRecord::take(const RunReport& report) {
    port = report.port;
    asked = report.asked;
    init = initText(report);
    firmware = firmwareText(report);
    project = projectText(report);
    outcome = report.outcome;
    reason = report.reason;
    readback = report.readback_file;
    firmware_file = report.firmware_file;
    firmware_sha256 = report.firmware_sha256;
    image_file = report.image_file;
    image_sha256 = report.image_sha256;
    bytes_written = report.bytes_written;
    bytes_verified = report.bytes_verified;
    seconds = report.seconds;
    blocks_retried = report.blocks_retried;
}

QString csvField(const QString& value) {
    if (!value.contains(QRegularExpression(QStringLiteral("[,\"\\r\\n]")))) return value;
    QString v = value;
    v.replace(u'"', QStringLiteral("\"\""));
    return u'"' + v + u'"';
}

QString csvText(const QList<DeviceRecord>& list) {
    QString text = DeviceRecord::columns().join(u',') + QStringLiteral("\r\n");
    for (const DeviceRecord& r : list) text += r.csvLine() + QStringLiteral("\r\n");
    return text;
}

QString DeviceRecord::csvLine() const {
    QStringList fields;
    for (const QString& v : values()) fields << csvField(v);
    return fields.join(u',');
}

QString stationName() { return QSysInfo::machineHostName(); }

QString defaultRecordsFile(const QString& programFolder) { return programFolder + QStringLiteral("/records.sqlite"); }

QString runLockFile(const QString& storeFile, const QString& runId) {
    return storeFile + QStringLiteral("-run-") + runId + QStringLiteral(".lock");
}

bool RunLock::acquire(const QString& storeFile, QString* error) {
    m_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return m_lock.tryLock(runLockFile(storeFile, m_id), error);
}

RunLock::~RunLock() { m_lock.release(true); }

std::atomic<int> g_connections{0};

namespace sql {

// The database's own words ("file is not a database"), without the driver's
// generic ones ("Unable to execute statement") when there are any.
QString errorText(const QSqlError& e) {
    const QString own = e.databaseText().trimmed();
    return own.isEmpty() ? e.driverText().trimmed() : own;
}

// The journal's layout: 1 added uid's companions reason and stored, and the run
// and read-back file of each record.
constexpr int Schema_Version = 1;

// The twenty columns every store has held, in their order (a shared server's table too).
const QStringList& firstColumns() {
    static const QStringList c = DeviceRecord::columns().mid(0, 20);
    return c;
}

QString createTable(bool local) {
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS records (uid TEXT PRIMARY KEY, time TEXT NOT NULL, station TEXT, port TEXT,"
               " label TEXT, configuration TEXT, hardware_type TEXT, firmware_file TEXT, firmware_sha256 TEXT,"
               " image_file TEXT, image_sha256 TEXT, asked TEXT, init TEXT, firmware TEXT, project TEXT,"
               " outcome TEXT, bytes_written BIGINT, bytes_verified BIGINT, seconds DOUBLE PRECISION,"
               " blocks_retried BIGINT, version TEXT%1)")
        .arg(local ? QStringLiteral(", sent INTEGER NOT NULL DEFAULT 1, reason TEXT NOT NULL DEFAULT '',"
                                    " stored TEXT NOT NULL DEFAULT 'local', stored_reason TEXT NOT NULL DEFAULT '',"
                                    " run TEXT NOT NULL DEFAULT '', readback TEXT NOT NULL DEFAULT ''")
                   : QString());
}

// The values of `r` for the columns of firstColumns(), typed.
void bindFirst(QSqlQuery& q, const DeviceRecord& r) {
    const QStringList v = r.values();
    for (int i = 0; i < firstColumns().size(); ++i) {
        const QString& c = firstColumns()[i];
        if (c == "bytes_written") q.addBindValue(r.bytes_written);
        else if (c == "bytes_verified") q.addBindValue(r.bytes_verified);
        else if (c == "seconds") q.addBindValue(r.seconds);
        else if (c == "blocks_retried") q.addBindValue(r.blocks_retried);
        else q.addBindValue(v[i]);
    }
}

void Where::bind(QSqlQuery& q) const {
    for (const QVariant& v : values) q.addBindValue(v);
}

Where whereOf(const RecordFilter& f, const QString& also) {
    Where w;
    QStringList terms;
    // Times compare as the stored text: UTC with milliseconds, which sorts as time does.
    if (f.from.isValid()) terms << QStringLiteral("time >= ?"), w.values << f.from.toUTC().toString(Qt::ISODateWithMs);
    if (f.until.isValid()) terms << QStringLiteral("time < ?"), w.values << f.until.toUTC().toString(Qt::ISODateWithMs);
    const std::pair<const char*, const QString*> exact[] = {
        {"port", &f.port}, {"label", &f.label}, {"configuration", &f.configuration}};
    for (const auto& [column, value] : exact)
        if (!value->isEmpty()) terms << QStringLiteral("%1 = ?").arg(QLatin1String(column)), w.values << *value;
    if (f.outcome == RecordFilter::Not_OK)
        terms << QStringLiteral("outcome <> 'OK' AND outcome <> ?"), w.values << In_Progress;
    else if (!f.outcome.isEmpty())
        terms << QStringLiteral("outcome = ?"), w.values << f.outcome;
    if (!also.isEmpty()) terms << also;
    if (!terms.isEmpty()) w.sql = QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    return w;
}

bool fail(QSqlQuery& q, QString* error) {
    if (error) *error = errorText(q.lastError()).trimmed();
    return false;
}

// A record of the local file: inserted once, then updated by its uid.
bool writeLocal(QSqlDatabase& db, const DeviceRecord& r, bool insert, QString* error) {
    QSqlQuery q(db);
    if (insert) {
        q.prepare(QStringLiteral("INSERT INTO records (%1, uid, reason, stored, stored_reason, run, readback, sent)"
                                 " VALUES (%2?, ?, ?, ?, ?, ?, ?)")
                      .arg(firstColumns().join(QStringLiteral(", ")), QStringLiteral("?, ").repeated(firstColumns().size())));
    } else {
        QStringList sets;
        for (const QString& c : firstColumns()) sets << c + QStringLiteral(" = ?");
        q.prepare(QStringLiteral("UPDATE records SET %1, uid = ?, reason = ?, stored = ?, stored_reason = ?, run = ?,"
                                 " readback = ?, sent = ? WHERE uid = ?")
                      .arg(sets.join(QStringLiteral(", "))));
    }
    bindFirst(q, r);
    q.addBindValue(r.uid);
    // Never NULL: an empty text is "nothing to say".
    for (const QString* t : {&r.reason, &r.stored, &r.stored_reason, &r.run, &r.readback})
        q.addBindValue(t->isNull() ? QStringLiteral("") : *t);
    q.addBindValue(r.sent ? 1 : 0);
    if (!insert) q.addBindValue(r.uid);
    if (!q.exec()) return fail(q, error);
    if (!insert && q.numRowsAffected() != 1) {
        if (error) *error = QStringLiteral("the record %1 is no longer in the file").arg(r.uid);
        return false;
    }
    return true;
}

// Onto a shared server: the first twenty columns, the uid and, where the table has
// it, the reason; taken at most once.
bool insertServer(QSqlDatabase& db, const DeviceRecord& r, bool withReason, QSqlError* error) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO records (uid, %1%2) VALUES (?%3%4) ON CONFLICT (uid) DO NOTHING")
                  .arg(firstColumns().join(QStringLiteral(", ")), withReason ? QStringLiteral(", reason") : QString(),
                       QStringLiteral(", ?").repeated(firstColumns().size()), withReason ? QStringLiteral(", ?") : QString()));
    q.addBindValue(r.uid);
    bindFirst(q, r);
    if (withReason) q.addBindValue(r.reason.isNull() ? QStringLiteral("") : r.reason);
    if (q.exec()) return true;
    if (error) *error = q.lastError();
    return false;
}

QString selectColumns(bool local) {
    return QStringLiteral("uid, %1%2")
        .arg(firstColumns().join(QStringLiteral(", ")),
             local ? QStringLiteral(", reason, stored, run, readback, sent, stored_reason") : QString());
}

QString journalColumns(int layout) {
    return layout < 1 ? selectColumns(false) + QStringLiteral(", '', 'local', '', '', sent, ''") : selectColumns(true);
}

DeviceRecord fromRow(const QSqlQuery& q, bool local) {
    DeviceRecord r;
    r.uid = q.value(0).toString();
    r.time = QDateTime::fromString(q.value(1).toString(), Qt::ISODate).toUTC();
    QString* text[] = {&r.station, &r.port, &r.label, &r.configuration, &r.hardware_type, &r.firmware_file,
                       &r.firmware_sha256, &r.image_file, &r.image_sha256, &r.asked, &r.init, &r.firmware,
                       &r.project, &r.outcome};
    for (int i = 0; i < 14; ++i) *text[i] = q.value(2 + i).toString();
    r.bytes_written = q.value(16).toLongLong();
    r.bytes_verified = q.value(17).toLongLong();
    r.seconds = q.value(18).toDouble();
    r.blocks_retried = q.value(19).toLongLong();
    r.version = q.value(20).toString();
    if (local) {
        r.reason = q.value(21).toString();
        r.stored = q.value(22).toString();
        r.run = q.value(23).toString();
        r.readback = q.value(24).toString();
        r.sent = q.value(25).toInt() == 1;
        r.stored_reason = q.value(26).toString();
    } else {
        r.stored = QStringLiteral("server");
        if (q.record().count() > 21) r.reason = q.value(21).toString();
    }
    return r;
}

// Opens a connection to the local file with the journal's settings on this thread.
bool openLocal(const QString& name, const QString& file, bool readOnly, QString* error) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (readOnly) {
        // A store this user may not write: its WAL index cannot be made beside it, so it
        // is read as it stands on disk (what its last writer checkpointed).
        QUrl url = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
        url.setQuery(QStringLiteral("immutable=1"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
    } else {
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    }
    if (!db.open()) {
        if (error) *error = errorText(db.lastError()).trimmed();
        return false;
    }
    // The journal's companions (-wal, -shm) take the store's permissions.
    if (!readOnly) braxel::shareWithFolderGroup(file);
    QSqlQuery q(db);
    // A committed report survives a crash or a power cut.
    if (!readOnly && !q.exec(QStringLiteral("PRAGMA synchronous=FULL"))) return fail(q, error);
    return true;
}

void closeConnection(const QString& name) {
    if (!QSqlDatabase::contains(name)) return;
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

} // namespace sql

using namespace sql;

struct RecordStore::Impl {
    QString localName;
    bool server = false;
    ServerAddress address;
    QString file;
    int interrupted = 0;
    int layout = 1; // of the local file

    QSqlDatabase local() const { return QSqlDatabase::database(localName, false); }
};

RecordStore::RecordStore() : d(std::make_unique<Impl>()) {
    const int n = ++g_connections;
    d->localName = QStringLiteral("braxel-records-%1").arg(n);
}

RecordStore::~RecordStore() {
    closeConnection(d->localName);
}

bool RecordStore::open(const QString& sqliteFile, const QString& serverUrl, QString* error, Mode mode) {
    if (!serverUrl.isEmpty()) {
        if (!ServerAddress::parse(serverUrl, &d->address, error)) return false;
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            if (error) *error = QStringLiteral("the PostgreSQL driver of Qt is not installed (libqt6sql6-psql)");
            return false;
        }
        d->server = true;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        if (error) *error = QStringLiteral("the SQLite driver of Qt is not installed (libqt6sql6-sqlite)");
        return false;
    }
    d->file = sqliteFile;
    QString why;
    auto failed = [&](const QString& what) {
        if (error) *error = QStringLiteral("records file %1: %2").arg(QDir::toNativeSeparators(sqliteFile), what.trimmed());
        closeConnection(d->localName);
        return false;
    };
    const bool writable = !QFileInfo::exists(sqliteFile) ||
                          (QFileInfo(sqliteFile).isWritable() && QFileInfo(QFileInfo(sqliteFile).path()).isWritable());
    if (mode == Mode::Read) {
        // Listing creates nothing, and a store that may not be written is still read.
        if (!QFileInfo(sqliteFile).isFile()) return failed(QStringLiteral("there is no such file"));
        if (!openLocal(d->localName, sqliteFile, !writable, &why)) return failed(why);
        QSqlQuery q(d->local());
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) return failed(errorText(q.lastError()));
        d->layout = q.value(0).toInt();
        q.finish();
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM records")) || !q.next()) return failed(errorText(q.lastError()));
        q.finish();
        // Where it may be written, the runs that died are completed first; a store that
        // is busy or damaged is still listed as it stands.
        if (writable && prepareForWriting(sqliteFile, &why)) d->interrupted = completeInterrupted(d->local(), sqliteFile);
        return true;
    }
    if (!openLocal(d->localName, sqliteFile, false, &why) || !prepareForWriting(sqliteFile, &why)) return failed(why);
    d->interrupted = completeInterrupted(d->local(), sqliteFile);
    return true;
}

bool RecordStore::prepareForWriting(const QString& sqliteFile, QString* error) {
    Q_UNUSED(sqliteFile);
    QSqlDatabase db = d->local();
    QSqlQuery q(db);
    auto failed = [&](const QString& what) {
        if (error) *error = what;
        return false;
    };
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next()) return failed(errorText(q.lastError()));
    if (q.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
        return failed(QStringLiteral("cannot be written (journal mode %1)").arg(q.value(0).toString()));
    q.finish();
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next() || q.value(0).toString() != QStringLiteral("ok"))
        return failed(QStringLiteral("damaged (%1)").arg(q.lastError().isValid() ? errorText(q.lastError()) : q.value(0).toString()));
    q.finish();
    // Found out now, not after the first device: can we write? And the layout, made
    // or upgraded in the same transaction, so that two programs never both upgrade.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) return failed(errorText(q.lastError()));
    auto rollback = [&](const QString& what) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return failed(what);
    };
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) return rollback(errorText(q.lastError()));
    const int version = q.value(0).toInt();
    q.finish();
    if (version > Schema_Version)
        return rollback(QStringLiteral("written by a newer version of this program (layout %1)").arg(version));
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'records'")) || !q.next())
        return rollback(errorText(q.lastError()));
    const bool exists = q.value(0).toInt() > 0;
    q.finish();
    if (!exists) {
        if (!q.exec(createTable(true))) return rollback(errorText(q.lastError()));
    } else if (version < 1) {
        // The record before the journal: every row kept, the new columns added.
        for (const char* column : {"reason TEXT NOT NULL DEFAULT ''", "stored TEXT NOT NULL DEFAULT 'local'",
                                   "stored_reason TEXT NOT NULL DEFAULT ''", "run TEXT NOT NULL DEFAULT ''",
                                   "readback TEXT NOT NULL DEFAULT ''"})
            if (!q.exec(QStringLiteral("ALTER TABLE records ADD COLUMN ") + QLatin1String(column)))
                return rollback(errorText(q.lastError()));
    }
    // Every reader filters by time first: a year of records stays quick to page.
    if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS records_time ON records (time)")))
        return rollback(errorText(q.lastError()));
    if (version != Schema_Version && !q.exec(QStringLiteral("PRAGMA user_version = %1").arg(Schema_Version)))
        return rollback(errorText(q.lastError()));
    if (!q.exec(QStringLiteral("COMMIT"))) return rollback(errorText(q.lastError()));
    d->layout = Schema_Version;
    return true;
}

int RecordStore::completeInterrupted(QSqlDatabase db, const QString& storeFile) {
    // Runs of this station with records still running; the process of each either
    // holds its lock or is gone.
    QStringList runs;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT DISTINCT run FROM records WHERE outcome = ? AND station = ?"));
        q.addBindValue(In_Progress);
        q.addBindValue(stationName());
        if (q.exec())
            while (q.next()) runs << q.value(0).toString();
    }
    int completed = 0;
    for (const QString& run : runs) {
        braxel::FileLock lock;
        if (!run.isEmpty() && !lock.tryLock(runLockFile(storeFile, run))) continue; // alive
        QStringList readbacks;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT readback FROM records WHERE run = ? AND outcome = ? AND station = ?"));
        q.addBindValue(run);
        q.addBindValue(In_Progress);
        q.addBindValue(stationName());
        if (q.exec())
            while (q.next()) readbacks << q.value(0).toString();
        q.finish();
        QSqlQuery u(db);
        u.prepare(QStringLiteral("UPDATE records SET outcome = ?, readback = '',"
                                 " reason = CASE WHEN reason = '' THEN ? ELSE reason || '; ' || ? END"
                                 " WHERE run = ? AND outcome = ? AND station = ?"));
        const QString why = QStringLiteral("the program writing it stopped before the device ended (killed, crashed "
                                           "or the power failed)");
        u.addBindValue(Interrupted);
        u.addBindValue(why);
        u.addBindValue(why);
        u.addBindValue(run);
        u.addBindValue(In_Progress);
        u.addBindValue(stationName());
        if (!u.exec()) continue;
        completed += u.numRowsAffected();
        for (const QString& f : readbacks)
            if (!f.isEmpty()) QFile::remove(f);
        lock.release(true);
    }
    return completed;
}

bool RecordStore::hasServer() const { return d->server; }
const ServerAddress& RecordStore::address() const { return d->address; }
QString RecordStore::file() const { return d->file; }
int RecordStore::interruptedOnOpen() const { return d->interrupted; }

bool RecordStore::list(const RecordFilter& filter, QList<DeviceRecord>* out, QString* error) {
    QSqlDatabase db = d->local();
    QSqlQuery q(db);
    // A store of the layout before the journal that may not be upgraded is read as it is.
    const Where where = whereOf(filter);
    q.prepare(QStringLiteral("SELECT %1 FROM records%2 ORDER BY time, uid").arg(journalColumns(d->layout), where.sql));
    where.bind(q);
    if (!q.exec()) return fail(q, error);
    while (q.next()) out->append(fromRow(q, true));
    return true;
}

// ---- one device's journal ----

DeviceJournal::DeviceJournal(const QString& storeFile, const QString& runId, const DeviceRecord& context, bool pending)
    : m_file(storeFile), m_record(context) {
    m_record.run = runId;
    m_record.sent = !pending;
    m_record.stored = pending ? QStringLiteral("waiting") : QStringLiteral("local");
    m_connection = QStringLiteral("braxel-journal-%1").arg(++g_connections);
}

DeviceJournal::~DeviceJournal() { close(); }

void DeviceJournal::close() {
    if (!m_open) return;
    closeConnection(m_connection);
    m_open = false;
}

bool DeviceJournal::write(bool insert) {
    if (!m_open) {
        QString why;
        if (!openLocal(m_connection, m_file, false, &why)) {
            closeConnection(m_connection);
            if (m_error.isEmpty()) m_error = why;
            return false;
        }
        m_open = true;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QString why;
    if (!writeLocal(db, m_record, insert, &why)) {
        if (m_error.isEmpty()) m_error = why;
        return false;
    }
    return true;
}

void DeviceJournal::runStarted(const RunReport& report) {
    m_record.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_record.time = QDateTime::currentDateTimeUtc();
    m_record.take(report);
    m_record.outcome = In_Progress;
    write(true);
}

void DeviceJournal::runChanged(const RunReport& report) {
    if (m_record.uid.isEmpty()) return runStarted(report);
    DeviceRecord next = m_record;
    next.take(report);
    next.outcome = In_Progress;
    // Written at a phase's start and end: the statuses or the read-back file changed.
    if (next.init == m_record.init && next.firmware == m_record.firmware && next.project == m_record.project &&
        next.readback == m_record.readback)
        return;
    m_record = next;
    write(false);
}

void DeviceJournal::runEnded(const RunReport& report) {
    if (m_record.uid.isEmpty()) runStarted(report);
    m_record.take(report);
    m_record.readback.clear(); // removed by the sequence in every outcome
    m_record.time = QDateTime::currentDateTimeUtc();
    write(false);
    close();
}

} // namespace records
