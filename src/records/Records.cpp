#include "records/Records.h"

#include "records/RecordsSql.h"

#include "common/Access.h"
#include "common/Paths.h"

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
    static const QStringList o = [] {
        QStringList l;
        for (Outcome x : allOutcomes()) l << text(x);
        return l;
    }();
    return o;
}

namespace {
struct StoredEntry {
    Stored stored;
    const char* text;
};
// The one table of stored states, as the journal keeps them.
constexpr StoredEntry Stored_Texts[] = {
    {Stored::Local, "local"}, {Stored::Waiting, "waiting"}, {Stored::Refused, "refused"}, {Stored::Server, "server"}};
} // namespace

QString text(Stored s) {
    for (const StoredEntry& e : Stored_Texts)
        if (e.stored == s) return QLatin1String(e.text);
    return {};
}

Stored storedNamed(const QString& name) {
    for (const StoredEntry& e : Stored_Texts)
        if (name == QLatin1String(e.text)) return e.stored;
    return Stored::Local;
}

namespace sql {

// The one table of the journal's columns: creating, inserting, selecting and
// reading a row all follow from it, by name. The order of the shown columns is the
// CSV's and the JSON's.
const QList<Column>& allColumns() {
    using T = Column::Type;
    using S = Column::Scope;
    auto text = [](QString DeviceRecord::*m) {
        return std::pair{std::function<QVariant(const DeviceRecord&)>([m](const DeviceRecord& r) { return QVariant(r.*m); }),
                         std::function<void(DeviceRecord&, const QVariant&)>([m](DeviceRecord& r, const QVariant& v) { r.*m = v.toString(); })};
    };
    auto count = [](qint64 DeviceRecord::*m) {
        return std::pair{std::function<QVariant(const DeviceRecord&)>([m](const DeviceRecord& r) { return QVariant(r.*m); }),
                         std::function<void(DeviceRecord&, const QVariant&)>([m](DeviceRecord& r, const QVariant& v) { r.*m = v.toLongLong(); })};
    };
    auto col = [](const char* name, T type, S scope, bool shown, auto access, const QString& fallback = QString()) {
        return Column{QLatin1String(name), type, scope, shown, access.first, access.second, fallback};
    };
    static const QList<Column> c{
        col("time", T::Text, S::Shared, true,
            std::pair{std::function<QVariant(const DeviceRecord&)>([](const DeviceRecord& r) { return QVariant(r.time.toUTC().toString(Qt::ISODateWithMs)); }),
                      std::function<void(DeviceRecord&, const QVariant&)>([](DeviceRecord& r, const QVariant& v) { r.time = QDateTime::fromString(v.toString(), Qt::ISODate).toUTC(); })}),
        col("station", T::Text, S::Shared, true, text(&DeviceRecord::station)),
        col("port", T::Text, S::Shared, true, text(&DeviceRecord::port)),
        col("label", T::Text, S::Shared, true, text(&DeviceRecord::label)),
        col("configuration", T::Text, S::Shared, true, text(&DeviceRecord::configuration)),
        col("hardware_type", T::Text, S::Shared, true, text(&DeviceRecord::hardware_type)),
        col("firmware_file", T::Text, S::Shared, true, text(&DeviceRecord::firmware_file)),
        col("firmware_sha256", T::Text, S::Shared, true, text(&DeviceRecord::firmware_sha256)),
        col("image_file", T::Text, S::Shared, true, text(&DeviceRecord::image_file)),
        col("image_sha256", T::Text, S::Shared, true, text(&DeviceRecord::image_sha256)),
        col("asked", T::Text, S::Shared, true, text(&DeviceRecord::asked)),
        col("init", T::Text, S::Shared, true, text(&DeviceRecord::init)),
        col("firmware", T::Text, S::Shared, true, text(&DeviceRecord::firmware)),
        col("project", T::Text, S::Shared, true, text(&DeviceRecord::project)),
        col("outcome", T::Text, S::Shared, true, text(&DeviceRecord::outcome)),
        col("bytes_written", T::Integer, S::Shared, true, count(&DeviceRecord::bytes_written)),
        col("bytes_verified", T::Integer, S::Shared, true, count(&DeviceRecord::bytes_verified)),
        col("seconds", T::Real, S::Shared, true,
            std::pair{std::function<QVariant(const DeviceRecord&)>([](const DeviceRecord& r) { return QVariant(r.seconds); }),
                      std::function<void(DeviceRecord&, const QVariant&)>([](DeviceRecord& r, const QVariant& v) { r.seconds = v.toDouble(); })}),
        col("blocks_retried", T::Integer, S::Shared, true, count(&DeviceRecord::blocks_retried)),
        col("version", T::Text, S::Shared, true, text(&DeviceRecord::version)),
        col("uid", T::Key, S::Shared, true, text(&DeviceRecord::uid)),
        col("reason", T::Text, S::Reason, true, text(&DeviceRecord::reason)),
        col("stored", T::Text, S::Journal, true,
            std::pair{std::function<QVariant(const DeviceRecord&)>([](const DeviceRecord& r) { return QVariant(records::text(r.stored)); }),
                      std::function<void(DeviceRecord&, const QVariant&)>([](DeviceRecord& r, const QVariant& v) { r.stored = storedNamed(v.toString()); })},
            records::text(Stored::Local)),
        col("sent", T::Flag, S::Journal_From_Start, false,
            std::pair{std::function<QVariant(const DeviceRecord&)>([](const DeviceRecord& r) { return QVariant(r.sent ? 1 : 0); }),
                      std::function<void(DeviceRecord&, const QVariant&)>([](DeviceRecord& r, const QVariant& v) { r.sent = v.toInt() == 1; })}),
        col("stored_reason", T::Text, S::Journal, false, text(&DeviceRecord::stored_reason)),
        col("run", T::Text, S::Journal, false, text(&DeviceRecord::run)),
        col("readback", T::Text, S::Journal, false, text(&DeviceRecord::readback)),
    };
    return c;
}

QStringList namesWhere(const std::function<bool(const Column&)>& take) {
    QStringList names;
    for (const Column& c : allColumns())
        if (take(c)) names << c.name;
    return names;
}

namespace {

QString sqlType(const Column& c) {
    switch (c.type) {
    case Column::Type::Key: return QStringLiteral("TEXT PRIMARY KEY");
    case Column::Type::Text: return QStringLiteral("TEXT");
    case Column::Type::Integer: return QStringLiteral("BIGINT");
    case Column::Type::Real: return QStringLiteral("DOUBLE PRECISION");
    case Column::Type::Flag: return QStringLiteral("INTEGER");
    }
    return {};
}

} // namespace

// A column of the local file that later layouts added carries a default, so that
// rows of before read as "nothing to say".
QString columnDefinition(const Column& c, bool local) {
    QString d = c.name + u' ' + sqlType(c);
    if (c.name == QLatin1String("time")) d += QStringLiteral(" NOT NULL");
    if (local && c.type == Column::Type::Flag) d += QStringLiteral(" NOT NULL DEFAULT 1");
    else if (local && (c.scope == Column::Scope::Journal || c.scope == Column::Scope::Reason))
        d += QStringLiteral(" NOT NULL DEFAULT '%1'").arg(c.fallback);
    return d;
}

bool inTable(const Column& c, bool local, bool withReason) {
    switch (c.scope) {
    case Column::Scope::Shared: return true;
    case Column::Scope::Reason: return local || withReason;
    case Column::Scope::Journal:
    case Column::Scope::Journal_From_Start: return local;
    }
    return false;
}

QString columnList(bool local, bool withReason) {
    return namesWhere([&](const Column& c) { return inTable(c, local, withReason); }).join(QStringLiteral(", "));
}

} // namespace sql

const QStringList& DeviceRecord::columns() {
    static const QStringList c = sql::namesWhere([](const sql::Column& c) { return c.shown; });
    return c;
}

QStringList DeviceRecord::values() const {
    QStringList v;
    for (const sql::Column& c : sql::allColumns()) {
        if (!c.shown) continue;
        if (c.type == sql::Column::Type::Real) v << QString::number(c.get(*this).toDouble(), 'f', 1);
        else v << c.get(*this).toString();
    }
    return v;
}

QJsonObject DeviceRecord::json() const {
    QJsonObject o;
    for (const sql::Column& c : sql::allColumns()) {
        if (!c.shown) continue;
        const QVariant v = c.get(*this);
        if (c.type == sql::Column::Type::Integer || c.type == sql::Column::Type::Real) o.insert(c.name, QJsonValue::fromVariant(v));
        else o.insert(c.name, v.toString());
    }
    return o;
}

bool DeviceRecord::is(Outcome o) const { return outcome == text(o); }

void DeviceRecord::take(const RunReport& report) {
    port = report.port;
    asked = report.asked;
    init = initText(report);
    firmware = firmwareText(report);
    project = projectText(report);
    outcome = text(report.outcome);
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

void RecordFilter::setDays(const QDate& first, const QDate& last) {
    from = first.startOfDay();
    until = last.addDays(1).startOfDay();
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
// and read-back file of each record; 2 the sums kept beside the rows (RecordSums.cpp).
constexpr int Schema_Version = 2;

QString createTable(bool local) {
    QStringList defs;
    for (const Column& c : allColumns())
        if (inTable(c, local, false)) defs << columnDefinition(c, local);
    return QStringLiteral("CREATE TABLE IF NOT EXISTS records (%1)").arg(defs.join(QStringLiteral(", ")));
}

QStringList addedColumns() {
    QStringList defs;
    for (const Column& c : allColumns())
        if (c.scope == Column::Scope::Journal || c.scope == Column::Scope::Reason) defs << columnDefinition(c, true);
    return defs;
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
        terms << QStringLiteral("outcome <> ? AND outcome <> ?"), w.values << text(Outcome::OK) << text(Outcome::In_Progress);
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

namespace {
// Never NULL: an empty text is "nothing to say".
QVariant bound(const Column& c, const DeviceRecord& r) {
    const QVariant v = c.get(r);
    return v.typeId() == QMetaType::QString && v.toString().isNull() ? QVariant(QStringLiteral("")) : v;
}
} // namespace

// A record of the local file: inserted once, then updated by its uid.
bool writeLocal(QSqlDatabase& db, const DeviceRecord& r, bool insert, QString* error) {
    QSqlQuery q(db);
    QStringList names, sets;
    for (const Column& c : allColumns())
        if (inTable(c, true, true)) names << c.name, sets << c.name + QStringLiteral(" = ?");
    if (insert)
        q.prepare(QStringLiteral("INSERT INTO records (%1) VALUES (%2)")
                      .arg(names.join(QStringLiteral(", ")), QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))));
    else
        q.prepare(QStringLiteral("UPDATE records SET %1 WHERE uid = ?").arg(sets.join(QStringLiteral(", "))));
    for (const Column& c : allColumns())
        if (inTable(c, true, true)) q.addBindValue(bound(c, r));
    if (!insert) q.addBindValue(r.uid);
    if (!q.exec()) return fail(q, error);
    if (!insert && q.numRowsAffected() != 1) {
        if (error) *error = QStringLiteral("the record %1 is no longer in the file").arg(r.uid);
        return false;
    }
    return true;
}

// Onto a shared server: its columns (the reason where its table has it), taken at most once.
bool insertServer(QSqlDatabase& db, const DeviceRecord& r, bool withReason, QSqlError* error) {
    QSqlQuery q(db);
    QStringList names;
    for (const Column& c : allColumns())
        if (inTable(c, false, withReason)) names << c.name;
    q.prepare(QStringLiteral("INSERT INTO records (%1) VALUES (%2) ON CONFLICT (uid) DO NOTHING")
                  .arg(names.join(QStringLiteral(", ")), QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))));
    for (const Column& c : allColumns())
        if (inTable(c, false, withReason)) q.addBindValue(bound(c, r));
    if (q.exec()) return true;
    if (error) *error = q.lastError();
    return false;
}

QString selectColumns(bool local, bool withReason) { return columnList(local, withReason); }

QString journalColumns(int layout) {
    // The layout before the journal had the first columns and `sent`; what it lacks
    // keeps its default when read.
    if (layout >= 1) return columnList(true, true);
    return namesWhere([](const Column& c) {
               return c.scope == Column::Scope::Shared || c.scope == Column::Scope::Journal_From_Start;
           }).join(QStringLiteral(", "));
}

RowReader::RowReader(const QSqlQuery& q, bool local) : m_local(local) {
    const QSqlRecord record = q.record();
    for (const Column& c : allColumns()) m_at << record.indexOf(c.name);
}

DeviceRecord RowReader::read(const QSqlQuery& q) const {
    DeviceRecord r;
    for (int i = 0; i < m_at.size(); ++i)
        if (m_at[i] >= 0) allColumns()[i].set(r, q.value(m_at[i]));
    if (!m_local) r.stored = Stored::Server;
    return r;
}

// Opens a connection to the local file with the journal's settings on this thread.
QString storeStamp(const QString& file) {
    QStringList parts;
    for (const QString& f : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")}) {
        const QFileInfo i(f);
        parts << (i.exists() ? QStringLiteral("%1:%2").arg(i.size()).arg(i.lastModified().toMSecsSinceEpoch()) : QStringLiteral("-"));
    }
    return parts.join(u' ');
}

bool openLocal(const QString& name, const QString& file, bool readOnly, QString* error, bool* unchanging) {
    if (unchanging) *unchanging = false;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    if (readOnly) {
        // A store this user may not write is read through SQLite's own locks, so
        // that rows a station is writing now are read whole.
        QUrl url = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
        url.setQuery(QStringLiteral("mode=ro"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery probe(db);
            if (probe.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) && probe.next()) return true;
        }
        // That needs the WAL index beside it, which a writer keeps while it has the
        // store open and this user may not make (nor anyone on a full disk). No log
        // with pages in it: the file is the whole store; it is read as it stands, for
        // one reading (the caller checks it did not change meanwhile, see storeStamp).
        if (QFileInfo(file + QStringLiteral("-wal")).size() > 0) {
            if (error) *error = errorText(db.lastError()).trimmed();
            return false;
        }
        db.close();
        url.setQuery(QStringLiteral("immutable=1"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
        if (unchanging) *unchanging = true;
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
    QStringList leftAsTheyAre; // uids of rows whose run is none of ours
    int layout = 1; // of the local file
    bool asItStands = false; // opened as it stands on disk (see openLocal)
    QString stamp;           // storeStamp() when it was opened

    QSqlDatabase local() const { return QSqlDatabase::database(localName, false); }
};

namespace {

// Why the journal cannot be written, said as the system says it (SQLite says only
// "unable to open database file"); empty when nothing stands in the way.
QString cannotBeWritten(const QString& file) {
    const QString folder = QFileInfo(file).absolutePath(), shown = QDir::toNativeSeparators(folder);
    QString why;
    if (braxel::folderAccess(folder, &why) == braxel::Access::Denied) return QStringLiteral("its folder %1 cannot be read (%2)").arg(shown, why);
    // Beside the file SQLite makes its write-ahead log and its index.
    if (why = braxel::folderNotWritable(folder); !why.isEmpty()) return QStringLiteral("its folder %1 cannot be written (%2)").arg(shown, why);
    if (braxel::fileAccess(file, &why) == braxel::Access::Denied) return QStringLiteral("cannot be read (%1)").arg(why);
    if (QFileInfo::exists(file) && !QFileInfo(file).isWritable()) return QStringLiteral("cannot be written (permission denied)");
    return {};
}

} // namespace

RecordStore::RecordStore() : d(std::make_unique<Impl>()) {
    const int n = ++g_connections;
    d->localName = QStringLiteral("braxel-records-%1").arg(n);
}

RecordStore::~RecordStore() {
    closeConnection(d->localName);
}

void RecordStore::close() { closeConnection(d->localName); }

bool RecordStore::readAsItStands() const { return d->asItStands; }
QString RecordStore::openedStamp() const { return d->stamp; }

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
        if (braxel::fileAccess(sqliteFile, &why) == braxel::Access::Denied)
            return failed(QStringLiteral("cannot be read (%1)").arg(why));
        if (!QFileInfo(sqliteFile).isFile()) return failed(QStringLiteral("there is no such file"));
        auto opened = [&](bool readOnly) {
            // Taken before: what the opening itself may leave (an empty WAL index) is no change.
            d->stamp = storeStamp(sqliteFile);
            if (!openLocal(d->localName, sqliteFile, readOnly, &why, &d->asItStands)) return false;
            QSqlQuery q(d->local());
            if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) return why = errorText(q.lastError()), false;
            d->layout = q.value(0).toInt();
            q.finish();
            if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM records")) || !q.next()) return why = errorText(q.lastError()), false;
            return true;
        };
        if (!opened(!writable)) {
            // A store this user may write that cannot be written now (a full disk: SQLite
            // cannot make the WAL index a writer's connection needs) is read as a reader
            // that may not write reads it: reading needs no space.
            closeConnection(d->localName);
            const QString first = why;
            if (!writable || !opened(true)) return failed(first);
            return true; // the runs that died are completed by the next that may write
        }
        // Where it may be written, the runs that died are completed first; a store that
        // is busy or damaged is still listed as it stands.
        if (writable && prepareForWriting(sqliteFile, &why)) d->interrupted = completeInterrupted(d->local(), sqliteFile);
        return true;
    }
    if (const QString denied = cannotBeWritten(sqliteFile); !denied.isEmpty()) return failed(denied);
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
        for (const QString& column : addedColumns())
            if (!q.exec(QStringLiteral("ALTER TABLE records ADD COLUMN ") + column))
                return rollback(errorText(q.lastError()));
    }
    // Every reader filters by time first: a year of records stays quick to page.
    if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS records_time ON records (time)")))
        return rollback(errorText(q.lastError()));
    // The sums beside the rows, and indexes for the filters they do not answer.
    QString why;
    if (version < 2 && !keepSumsLocal(db, &why)) return rollback(why);
    for (const QString& index : filterIndexes())
        if (version < 2 && !q.exec(index)) return rollback(errorText(q.lastError()));
    if (version != Schema_Version && !q.exec(QStringLiteral("PRAGMA user_version = %1").arg(Schema_Version)))
        return rollback(errorText(q.lastError()));
    if (!q.exec(QStringLiteral("COMMIT"))) return rollback(errorText(q.lastError()));
    d->layout = Schema_Version;
    return true;
}

bool isRunId(const QString& run) {
    // What RunLock::acquire makes, exactly: a lock path is built from it.
    const QUuid id = QUuid::fromString(run);
    return !id.isNull() && id.toString(QUuid::WithoutBraces) == run;
}

bool isOwnReadBack(const QString& file, const QString& programFolder) {
    // Only the names the sequence makes, in the folders where it makes them: the
    // firmware's read-back beside MASTER's files, the image's in a configuration's bin.
    static const QRegularExpression firmware(QStringLiteral("^USB\\d+(-[0-9A-Za-z-]+)?\\.b79$"));
    static const QRegularExpression image(QStringLiteral("^bank2\\.binParGen_\\d+(-[0-9A-Za-z-]+)?\\.b79$"));
    const QFileInfo info(file);
    if (file.isEmpty() || !info.isAbsolute() || programFolder.isEmpty()) return false;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QDir home(programFolder);
    if (firmware.match(info.fileName()).hasMatch())
        return !folder.isEmpty() && folder == QFileInfo(home.filePath(QStringLiteral("MASTER"))).canonicalFilePath();
    if (image.match(info.fileName()).hasMatch()) {
        const QFileInfo bin(folder);
        return !folder.isEmpty() && bin.fileName() == QStringLiteral("bin") &&
               QFileInfo(QFileInfo(bin.absolutePath()).absolutePath()).canonicalFilePath() ==
                   QFileInfo(home.filePath(QStringLiteral("PROJECTS"))).canonicalFilePath();
    }
    return false;
}

int RecordStore::completeInterrupted(QSqlDatabase db, const QString& storeFile) {
    // Runs of this station with records still running; the process of each either
    // holds its lock or is gone. The rows are data other users of a shared folder
    // write: a run that is not a run id of ours is left as it is, and said.
    QStringList runs;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT DISTINCT run FROM records WHERE outcome = ? AND station = ?"));
        q.addBindValue(text(Outcome::In_Progress));
        q.addBindValue(stationName());
        if (q.exec())
            while (q.next()) runs << q.value(0).toString();
    }
    // One column of the rows of `run` that still run on this station.
    auto ofRun = [&db](const char* column, const QString& run) {
        QStringList values;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT %1 FROM records WHERE run = ? AND outcome = ? AND station = ?").arg(QLatin1String(column)));
        q.addBindValue(run);
        q.addBindValue(text(Outcome::In_Progress));
        q.addBindValue(stationName());
        if (q.exec())
            while (q.next()) values << q.value(0).toString();
        return values;
    };
    int completed = 0;
    for (const QString& run : runs) {
        if (!isRunId(run)) {
            d->leftAsTheyAre << ofRun("uid", run);
            continue;
        }
        braxel::FileLock lock;
        if (!lock.tryLock(runLockFile(storeFile, run))) continue; // alive
        const QStringList readbacks = ofRun("readback", run);
        QSqlQuery u(db);
        u.prepare(QStringLiteral("UPDATE records SET outcome = ?, readback = '',"
                                 " reason = CASE WHEN reason = '' THEN ? ELSE reason || '; ' || ? END"
                                 " WHERE run = ? AND outcome = ? AND station = ?"));
        const QString why = QStringLiteral("the program writing it stopped before the device ended (killed, crashed "
                                           "or the power failed)");
        u.addBindValue(text(Outcome::Interrupted));
        u.addBindValue(why);
        u.addBindValue(why);
        u.addBindValue(run);
        u.addBindValue(text(Outcome::In_Progress));
        u.addBindValue(stationName());
        if (!u.exec()) continue;
        completed += u.numRowsAffected();
        for (const QString& f : readbacks)
            if (isOwnReadBack(f, braxel::programFolder())) QFile::remove(f);
        lock.release(true);
    }
    return completed;
}

bool RecordStore::hasServer() const { return d->server; }
const ServerAddress& RecordStore::address() const { return d->address; }
QString RecordStore::file() const { return d->file; }
int RecordStore::interruptedOnOpen() const { return d->interrupted; }
QStringList RecordStore::leftAsTheyAre() const { return d->leftAsTheyAre; }

bool RecordStore::list(const RecordFilter& filter, QList<DeviceRecord>* out, QString* error) {
    QSqlDatabase db = d->local();
    QSqlQuery q(db);
    // A store of the layout before the journal that may not be upgraded is read as it is.
    const Where where = whereOf(filter);
    q.prepare(QStringLiteral("SELECT %1 FROM records%2 ORDER BY time, uid").arg(journalColumns(d->layout), where.sql));
    where.bind(q);
    if (!q.exec()) return fail(q, error);
    const RowReader reader(q, true);
    while (q.next()) out->append(reader.read(q));
    return true;
}

// ---- one device's journal ----

DeviceJournal::DeviceJournal(const QString& storeFile, const QString& runId, const DeviceRecord& context, bool pending)
    : m_file(storeFile), m_record(context) {
    m_record.run = runId;
    m_record.sent = !pending;
    m_record.stored = pending ? Stored::Waiting : Stored::Local;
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
    m_record.outcome = text(Outcome::In_Progress);
    write(true);
}

void DeviceJournal::runChanged(const RunReport& report) {
    if (m_record.uid.isEmpty()) return runStarted(report);
    DeviceRecord next = m_record;
    next.take(report);
    next.outcome = text(Outcome::In_Progress);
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
