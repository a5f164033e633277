// The record's SQL: its columns, the statements of the journal and of a shared server
// that follow from them, and the journal's connections.
#include "records/RecordsSql.h"

#include "common/FileLock.h"

#include <QFileInfo>
#include <QSqlRecord>
#include <QUrl>
#include <QVariant>

namespace records {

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
    auto col = [](const char* name, T type, S scope, bool shown, auto access, int layout = 0, const QString& fallback = QString()) {
        return Column{QLatin1String(name), type, scope, shown, access.first, access.second, layout, fallback};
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
        col("reason", T::Text, S::Added, true, text(&DeviceRecord::reason), 1),
        col("stored", T::Text, S::Journal, true,
            std::pair{std::function<QVariant(const DeviceRecord&)>([](const DeviceRecord& r) { return QVariant(records::text(r.stored)); }),
                      std::function<void(DeviceRecord&, const QVariant&)>([](DeviceRecord& r, const QVariant& v) { r.stored = storedNamed(v.toString()); })},
            1, records::text(Stored::Local)),
        // Unknown (NULL: empty in the CSV, null in the JSON) in the rows of before and
        // where no firmware file was read.
        col("firmware_size", T::Integer, S::Added, true,
            std::pair{std::function<QVariant(const DeviceRecord&)>([](const DeviceRecord& r) { return r.firmware_size ? QVariant(*r.firmware_size) : QVariant(); }),
                      std::function<void(DeviceRecord&, const QVariant&)>([](DeviceRecord& r, const QVariant& v) {
                          r.firmware_size = v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
                      })},
            3),
        col("sent", T::Flag, S::Journal_From_Start, false,
            std::pair{std::function<QVariant(const DeviceRecord&)>([](const DeviceRecord& r) { return QVariant(r.sent ? 1 : 0); }),
                      std::function<void(DeviceRecord&, const QVariant&)>([](DeviceRecord& r, const QVariant& v) { r.sent = v.toInt() == 1; })}),
        col("stored_reason", T::Text, S::Journal, false, text(&DeviceRecord::stored_reason), 1),
        col("run", T::Text, S::Journal, false, text(&DeviceRecord::run), 1),
        col("readback", T::Text, S::Journal, false, text(&DeviceRecord::readback), 1),
    };
    return c;
}

QStringList namesWhere(const std::function<bool(const Column&)>& take) {
    QStringList names;
    for (const Column& c : allColumns())
        if (take(c)) names << c.name;
    return names;
}

QStringList addedNames() {
    static const QStringList names = namesWhere([](const Column& c) { return c.scope == Column::Scope::Added; });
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

// A text of the local file that later layouts added carries a default, so that rows
// of before read as "nothing to say"; a number they added is NULL there: unknown.
QString columnDefinition(const Column& c, bool local) {
    QString d = c.name + u' ' + sqlType(c);
    if (c.name == QLatin1String("time")) d += QStringLiteral(" NOT NULL");
    if (local && c.type == Column::Type::Flag) d += QStringLiteral(" NOT NULL DEFAULT 1");
    else if (local && c.layout > 0 && c.type == Column::Type::Text) d += QStringLiteral(" NOT NULL DEFAULT '%1'").arg(c.fallback);
    return d;
}

bool inTable(const Column& c, bool local, const QStringList& added) {
    switch (c.scope) {
    case Column::Scope::Shared: return true;
    case Column::Scope::Added: return local || added.contains(c.name);
    case Column::Scope::Journal:
    case Column::Scope::Journal_From_Start: return local;
    }
    return false;
}

QString columnList(bool local, const QStringList& added) {
    return namesWhere([&](const Column& c) { return inTable(c, local, added); }).join(QStringLiteral(", "));
}

} // namespace sql

std::atomic<int> g_connections{0};

namespace sql {

// The database's own words ("file is not a database"), without the driver's
// generic ones ("Unable to execute statement") when there are any.
QString errorText(const QSqlError& e) {
    const QString own = e.databaseText().trimmed();
    return own.isEmpty() ? e.driverText().trimmed() : own;
}

QString createTable(bool local) {
    QStringList defs;
    for (const Column& c : allColumns())
        if (inTable(c, local, addedNames())) defs << columnDefinition(c, local);
    return QStringLiteral("CREATE TABLE IF NOT EXISTS records (%1)").arg(defs.join(QStringLiteral(", ")));
}

QStringList addedColumns(int layout) {
    QStringList defs;
    for (const Column& c : allColumns())
        if (inTable(c, true, {}) && c.layout > layout) defs << columnDefinition(c, true);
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
    for (const FilterColumn& c : Filter_Columns)
        if (c.exact && !(f.*c.value).isEmpty()) terms << QStringLiteral("%1 = ?").arg(QLatin1String(c.name)), w.values << f.*c.value;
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
        if (inTable(c, true, {})) names << c.name, sets << c.name + QStringLiteral(" = ?");
    if (insert)
        q.prepare(QStringLiteral("INSERT INTO records (%1) VALUES (%2)")
                      .arg(names.join(QStringLiteral(", ")), QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))));
    else
        q.prepare(QStringLiteral("UPDATE records SET %1 WHERE uid = ?").arg(sets.join(QStringLiteral(", "))));
    for (const Column& c : allColumns())
        if (inTable(c, true, {})) q.addBindValue(bound(c, r));
    if (!insert) q.addBindValue(r.uid);
    if (!q.exec()) return fail(q, error);
    if (!insert && q.numRowsAffected() != 1) {
        if (error) *error = QStringLiteral("the record %1 is no longer in the file").arg(r.uid);
        return false;
    }
    return true;
}

// Onto a shared server: its columns (the added ones its table has), taken at most once.
bool insertServer(QSqlDatabase& db, const DeviceRecord& r, const QStringList& added, QSqlError* error) {
    QSqlQuery q(db);
    QStringList names;
    for (const Column& c : allColumns())
        if (inTable(c, false, added)) names << c.name;
    q.prepare(QStringLiteral("INSERT INTO records (%1) VALUES (%2) ON CONFLICT (uid) DO NOTHING")
                  .arg(names.join(QStringLiteral(", ")), QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))));
    for (const Column& c : allColumns())
        if (inTable(c, false, added)) q.addBindValue(bound(c, r));
    if (q.exec()) return true;
    if (error) *error = q.lastError();
    return false;
}

QString selectColumns(bool local, const QStringList& added) { return columnList(local, added); }

QString journalColumns(int layout) {
    // The layout before the journal (0) had the first columns and `sent`.
    return namesWhere([layout](const Column& c) { return inTable(c, true, {}) && c.layout <= std::max(layout, 0); })
        .join(QStringLiteral(", "));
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
    // The file and its log are what a writer changes. The log's index (-shm) is only
    // derived from them, and an opening that cannot go on (a full disk) may leave or
    // touch it, and an empty log: neither changed a record.
    for (const QString& f : {file, file + QStringLiteral("-wal")}) {
        const QFileInfo i(f);
        const bool holds = i.exists() && (f == file || i.size() > 0);
        parts << (holds ? QStringLiteral("%1:%2").arg(i.size()).arg(i.lastModified().toMSecsSinceEpoch()) : QStringLiteral("-"));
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

} // namespace records
