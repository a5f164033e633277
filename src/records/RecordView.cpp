#include "records/RecordView.h"

#include "records/RecordsSql.h"
#include "records/Sender.h"

#include "common/Access.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <functional>

namespace records {

using namespace sql;

namespace {

// True when there is no journal; false with `why` set when there may be one that cannot be read.
bool journalMissing(const QString& file, QString* why) {
    QString system;
    switch (braxel::fileAccess(file, &system)) {
    case braxel::Access::Missing: return true;
    case braxel::Access::Denied:
        *why = QStringLiteral("records file %1 cannot be read (%2)").arg(QDir::toNativeSeparators(file), system);
        return false;
    default: return false;
    }
}

} // namespace

bool listRecords(const QString& file, const QString& serverUrl, const RecordFilter& filter, QList<DeviceRecord>* out,
                 QString* error, QString* note) {
    QList<DeviceRecord> list;
    RecordStore store;
    // The journal is listed whatever the server's address says; a journal that is not
    // there is empty, one that cannot be read is said so.
    QString missing;
    if (!journalMissing(file, &missing)) {
        if (!missing.isEmpty()) {
            if (error) *error = missing;
            return false;
        }
        // A file read as it stands is read again if a program wrote it meanwhile (it
        // has its WAL index then, and the next reading goes through SQLite's locks).
        for (int attempt = 0;; ++attempt) {
            const QString stamp = storeStamp(file);
            store.close();
            list.clear();
            if (!store.open(file, QString(), error, RecordStore::Mode::Read) || !store.list(filter, &list, error)) return false;
            if (!store.readAsItStands() || storeStamp(file) == stamp) break;
            if (attempt == 2) {
                *error = QStringLiteral("records file %1: it kept changing while it was read").arg(QDir::toNativeSeparators(file));
                return false;
            }
        }
    }
    QStringList notes;
    if (const QStringList left = store.leftAsTheyAre(); !left.isEmpty())
        notes << QStringLiteral("%1 record(s) still running name a run this program never makes, so they were left as they "
                                "are (nothing is deleted or opened on a record's word): %2")
                     .arg(left.size())
                     .arg(left.join(QStringLiteral(", ")));
    if (!serverUrl.isEmpty()) {
        ServerAddress address;
        QString why;
        if (!ServerAddress::parse(serverUrl, &address, &why)) {
            notes << why + QStringLiteral("; this station's journal follows");
        } else {
            Sender server(file, address);
            QList<DeviceRecord> shared;
            const Sender::Reach reach = server.connect(&why);
            if (reach == Sender::Reach::Answered && server.list(filter, &shared, &why)) {
                list = merged(shared, list);
                if (const QString plain = server.plainText(); !plain.isEmpty()) notes << plain;
            } else {
                notes << (reach == Sender::Reach::Refused
                              ? QStringLiteral("the server %1 refuses this station (%2); this station's journal follows")
                              : QStringLiteral("the server %1 cannot be reached (%2); this station's journal follows"))
                             .arg(address.shown(), why);
            }
        }
    }
    if (note) *note = notes.join(u'\n'); // a line each
    *out = list;
    return true;
}

struct RecordView::Impl {
    QString file, connection;
    std::unique_ptr<Sender> server;
    RecordView::Source source;
    int layout = 0;
    bool opened = false;
    bool asItStands = false;
    QString stamp; // the file when it was opened as it stands

    // Runs `job` on the server's connection or the journal's; a journal that does
    // not exist yet holds nothing, and `job` is not run.
    bool run(const std::function<bool(QSqlDatabase&, bool local, bool withReason, QString*)>& job, QString* error) {
        if (server)
            return server->query([&job](QSqlDatabase& db, bool withReason, QString* why) { return job(db, false, withReason, why); },
                                 error);
        if (!opened) {
            if (!QFileInfo(file).isFile()) return true;
            const bool writable = QFileInfo(file).isWritable() && QFileInfo(QFileInfo(file).path()).isWritable();
            stamp = storeStamp(file);
            if (!openLocal(connection, file, !writable, error, &asItStands)) {
                closeConnection(connection);
                return false;
            }
            QSqlQuery q(QSqlDatabase::database(connection, false));
            if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
                *error = errorText(q.lastError());
                return false;
            }
            layout = q.value(0).toInt();
            opened = true;
        }
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        bool ok = job(db, true, true, error);
        if (asItStands) {
            // Good for this reading only, and only if nothing wrote the file meanwhile.
            closeConnection(connection);
            opened = false;
            if (ok && storeStamp(file) != stamp) {
                *error = QStringLiteral("records file %1 changed while it was read; it is read again shortly")
                             .arg(QDir::toNativeSeparators(file));
                ok = false;
            }
        }
        return ok;
    }
    QString columns(bool local, bool withReason) const {
        return local ? journalColumns(layout) : selectColumns(false, withReason);
    }
};

namespace {

bool failed(QSqlQuery& q, QString* error) {
    *error = errorText(q.lastError()).trimmed();
    return false;
}

} // namespace

RecordView::RecordView() : d(std::make_unique<Impl>()) {
    d->connection = QStringLiteral("braxel-view-%1").arg(++g_connections);
}

RecordView::~RecordView() {
    d->server.reset();
    closeConnection(d->connection);
}

bool RecordView::open(const QString& file, const QString& serverUrl, QString* error) {
    Q_UNUSED(error);
    d->file = file;
    d->source = Source{false, QDir::toNativeSeparators(file), {}, {}};
    if (serverUrl.isEmpty()) return true;
    ServerAddress address;
    QString why;
    if (!ServerAddress::parse(serverUrl, &address, &why)) {
        // The journal is read whatever the address says; the address is named, its password hidden.
        d->source.unreachable = withoutPasswords(serverUrl);
        d->source.why = why;
        return true;
    }
    auto server = std::make_unique<Sender>(file, address);
    if (server->connect(&why) == Sender::Reach::Answered) {
        d->server = std::move(server);
        d->source = Source{true, address.shown(), {}, {}};
    } else {
        d->source.unreachable = address.shown();
        d->source.why = why;
    }
    return true;
}

RecordView::Source RecordView::source() const { return d->source; }

bool RecordView::page(const RecordFilter& filter, qint64 offset, int limit, QList<DeviceRecord>* rows, qint64* total,
                      QString* error) {
    rows->clear();
    *total = 0;
    return d->run(
        [&](QSqlDatabase& db, bool local, bool withReason, QString* why) {
            const Where where = whereOf(filter);
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM records") + where.sql);
            where.bind(q);
            if (!q.exec() || !q.next()) return failed(q, why);
            *total = q.value(0).toLongLong();
            q.finish();
            q.prepare(QStringLiteral("SELECT %1 FROM records%2 ORDER BY time DESC, uid DESC LIMIT ? OFFSET ?")
                          .arg(d->columns(local, withReason), where.sql));
            where.bind(q);
            q.addBindValue(limit);
            q.addBindValue(offset);
            if (!q.exec()) return failed(q, why);
            const RowReader reader(q, local);
            while (q.next()) rows->append(reader.read(q));
            return true;
        },
        error);
}

bool RecordView::summary(const RecordFilter& filter, RecordSummary* out, QString* error) {
    *out = RecordSummary();
    return d->run(
        [&](QSqlDatabase& db, bool, bool, QString* why) {
            // Per hour of the stored UTC text ("2026-12-13T08"), ended records only.
            Where where = whereOf(filter, QStringLiteral("outcome <> ?"));
            where.values << text(Outcome::In_Progress);
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT substr(time, 1, 13), SUM(CASE WHEN outcome = ? THEN 1 ELSE 0 END), COUNT(*)"
                                     " FROM records%1 GROUP BY 1 ORDER BY 1")
                          .arg(where.sql));
            q.addBindValue(text(Outcome::OK));
            where.bind(q);
            if (!q.exec()) return failed(q, why);
            while (q.next()) {
                HourCount h;
                h.hour = QDateTime::fromString(q.value(0).toString() + QStringLiteral(":00:00Z"), Qt::ISODate);
                h.ok = q.value(1).toLongLong();
                h.notOk = q.value(2).toLongLong() - h.ok;
                if (!h.hour.isValid()) continue; // not a time this program wrote
                out->ok += h.ok;
                out->notOk += h.notOk;
                out->hours << h;
            }
            q.finish();
            where = whereOf(filter, QStringLiteral("outcome <> ? AND outcome <> ?"));
            where.values << text(Outcome::OK) << text(Outcome::In_Progress);
            q.prepare(QStringLiteral("SELECT outcome, COUNT(*) FROM records%1 GROUP BY outcome ORDER BY 2 DESC, 1").arg(where.sql));
            where.bind(q);
            if (!q.exec()) return failed(q, why);
            while (q.next()) out->failures << qMakePair(q.value(0).toString(), q.value(1).toLongLong());
            q.finish();
            where = whereOf(filter, QStringLiteral("outcome = ?"));
            where.values << text(Outcome::In_Progress);
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM records") + where.sql);
            where.bind(q);
            if (!q.exec() || !q.next()) return failed(q, why);
            out->running = q.value(0).toLongLong();
            return true;
        },
        error);
}

bool RecordView::choices(const RecordFilter& range, FilterChoices* out, QString* error) {
    *out = FilterChoices();
    RecordFilter times;
    times.from = range.from;
    times.until = range.until;
    const Where where = whereOf(times);
    return d->run(
        [&](QSqlDatabase& db, bool, bool, QString* why) {
            const std::pair<const char*, QStringList*> columns[] = {
                {"port", &out->ports}, {"outcome", &out->outcomes}, {"label", &out->labels}, {"configuration", &out->configurations}};
            for (const auto& [column, list] : columns) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT DISTINCT %1 FROM records%2 ORDER BY 1").arg(QLatin1String(column), where.sql));
                where.bind(q);
                if (!q.exec()) return failed(q, why);
                while (q.next())
                    if (!q.value(0).toString().isEmpty()) list->append(q.value(0).toString());
            }
            return true;
        },
        error);
}

} // namespace records
