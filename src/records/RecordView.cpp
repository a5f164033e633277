#include "records/RecordView.h"

#include "records/RecordTime.h"
#include "records/RecordsSql.h"
#include "records/Sender.h"

#include "common/Access.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlDriver>
#include <QSqlField>

#include <algorithm>
#include <functional>
#include <vector>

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

QString unreached(Sender::Reach reach) {
    switch (reach) {
    case Sender::Reach::Refused: return QStringLiteral("refuses this station");
    case Sender::Reach::Forbidden: return QStringLiteral("answered, but a right is missing");
    case Sender::Reach::Answered: // answered, and the reading failed
    case Sender::Reach::Silent: break;
    }
    return QStringLiteral("cannot be reached");
}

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
            store.close();
            list.clear();
            if (!store.open(file, QString(), error, RecordStore::Mode::Read) || !store.list(filter, &list, error)) return false;
            if (!store.readAsItStands() || storeStamp(file) == store.openedStamp()) break;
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
                notes << QStringLiteral("the server %1 %2 (%3); this station's journal follows")
                             .arg(address.shown(), unreached(reach), why);
            }
        }
    }
    if (note) *note = notes.join(u'\n'); // a line each
    *out = list;
    return true;
}

namespace {

// Where a reading runs: the journal or the server, and what its table holds.
struct Place {
    bool local = true;
    QStringList added; // a server's table: the added columns it has (the journal has them all)
    bool sums = false; // the sums are kept there
};

// A range cut into whole steps (quarter-hours, days), read from the sums, and the
// rest at its ends, read from the rows.
struct Cut {
    bool sums = false;
    QString low, high; // the sums' keys: low <= key < high; empty: open
    QList<std::pair<QDateTime, QDateTime>> rows; // from <= time < until, an invalid end open
};

Cut cut(const QDateTime& from, const QDateTime& until, qint64 step, bool sums) {
    Cut c;
    if (!sums) {
        c.rows << std::pair{from, until};
        return c;
    }
    const QString format = step == Day_Ms ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM-dd'T'HH:mm");
    auto key = [&](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(format); };
    const qint64 fromMs = from.isValid() ? from.toMSecsSinceEpoch() : 0, untilMs = until.isValid() ? until.toMSecsSinceEpoch() : 0;
    const qint64 low = -floorTo(-fromMs, step), high = floorTo(untilMs, step);
    if (from.isValid() && until.isValid() && low >= high) {
        c.rows << std::pair{from, until};
        return c;
    }
    c.sums = true;
    if (from.isValid()) {
        c.low = key(low);
        if (fromMs < low) c.rows << std::pair{from, QDateTime::fromMSecsSinceEpoch(low, Qt::UTC)};
    }
    if (until.isValid()) {
        c.high = key(high);
        if (high < untilMs) c.rows << std::pair{QDateTime::fromMSecsSinceEpoch(high, Qt::UTC), until};
    }
    return c;
}

// The sums' terms for a cut: "day >= ? AND day < ?", and their values.
void keyTerms(const Cut& c, const QString& column, QStringList* terms, QVariantList* values) {
    if (!c.low.isEmpty()) *terms << column + QStringLiteral(" >= ?"), *values << c.low;
    if (!c.high.isEmpty()) *terms << column + QStringLiteral(" < ?"), *values << c.high;
}

// The filter's outcome as terms of its own ("outcome = ?"), or none.
Where outcomeOf(const RecordFilter& f) {
    RecordFilter only;
    only.outcome = f.outcome;
    Where w = whereOf(only);
    w.sql.remove(QStringLiteral(" WHERE "));
    return w;
}

// The records of `filter` as rows (quarter, outcome, n): whole quarter-hours from
// the sums when the filter is only time and outcome, every other row read itself.
// `quarters`: by quarter and outcome (else only n counts: the rows' quarter and
// outcome are left empty). A quarter and outcome come once: a partial quarter at an
// end is none of the sums' whole ones.
Where counts(const RecordFilter& filter, const Place& place, bool quarters) {
    bool bySums = place.sums;
    for (const FilterColumn& c : Filter_Columns)
        if (c.exact) bySums = bySums && (filter.*c.value).isEmpty();
    const Cut c = cut(filter.from, filter.until, Quarter_Ms, bySums);
    QStringList parts;
    Where all;
    if (c.sums) {
        QStringList terms;
        keyTerms(c, QStringLiteral("quarter"), &terms, &all.values);
        const Where outcome = outcomeOf(filter);
        if (!outcome.sql.isEmpty()) terms << outcome.sql, all.values << outcome.values;
        parts << QStringLiteral("SELECT quarter, outcome, n FROM record_sums") +
                     (terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND ")));
    }
    for (const auto& [from, until] : c.rows) {
        RecordFilter part = filter;
        part.from = from;
        part.until = until;
        const Where w = whereOf(part);
        parts << (quarters ? QStringLiteral("SELECT %1 AS quarter, outcome, COUNT(*) AS n FROM records%2 GROUP BY 1, outcome")
                                 .arg(quarterOf(QStringLiteral("time")), w.sql)
                           : QStringLiteral("SELECT '' AS quarter, '' AS outcome, COUNT(*) AS n FROM records%1").arg(w.sql));
        all.values << w.values;
    }
    all.sql = parts.join(QStringLiteral(" UNION ALL "));
    return all;
}

bool failed(QSqlQuery& q, QString* error) {
    *error = errorText(q.lastError()).trimmed();
    return false;
}

// Runs `sql` with `values` for its placeholders (no literal here holds one). The
// journal binds them; a server's driver writes them into the text, quoted as the
// server reads them: a prepared statement is three exchanges (prepare, execute,
// deallocate) where this is one, and each waits for the server's turn on a busy machine.
bool exec(QSqlQuery& q, QSqlDatabase& db, const QString& sql, const QVariantList& values, const Place& place) {
    if (place.local) {
        q.prepare(sql);
        for (const QVariant& v : values) q.addBindValue(v);
        return q.exec();
    }
    QString text;
    text.reserve(sql.size() + 64 * values.size());
    qsizetype next = 0;
    for (const QChar c : sql) {
        if (c != u'?' || next >= values.size()) {
            text += c;
            continue;
        }
        QSqlField field(QString(), values[next].metaType());
        field.setValue(values[next++]);
        text += db.driver()->formatValue(field);
    }
    return q.exec(text);
}

} // namespace

struct RecordView::Impl {
    QString file, connection;
    std::unique_ptr<Sender> server;
    RecordView::Source source;
    int layout = 0;
    bool opened = false, sums = false;
    bool asItStands = false;
    QString stamp; // the file when it was opened as it stands

    // Runs `job` on the server's connection or the journal's; a journal that does
    // not exist yet holds nothing, and `job` is not run.
    bool run(const std::function<bool(QSqlDatabase&, const Place&, QString*)>& job, QString* error) {
        if (server)
            return server->query(
                [&job](QSqlDatabase& db, const Sender::Table& table, QString* why) {
                    return job(db, Place{false, table.added, table.withSums}, why);
                },
                error);
        if (!opened) {
            // None there yet holds nothing; one that cannot be read is said so, never shown empty.
            QString unreadable;
            if (journalMissing(file, &unreadable)) return true;
            if (!unreadable.isEmpty()) {
                *error = unreadable;
                return false;
            }
            const bool writable = QFileInfo(file).isWritable() && QFileInfo(QFileInfo(file).path()).isWritable();
            stamp = storeStamp(file);
            if (!openLocal(connection, file, !writable, error, &asItStands)) {
                closeConnection(connection);
                return false;
            }
            QSqlDatabase db = QSqlDatabase::database(connection, false);
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
                *error = errorText(q.lastError());
                return false;
            }
            layout = q.value(0).toInt();
            q.finish();
            // A journal of an older layout that this user may not upgrade is counted row by row.
            sums = sumsKept(db, true);
            opened = true;
        }
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        bool ok = job(db, Place{true, {}, sums}, error);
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
    QString columns(const Place& place) const {
        return place.local ? journalColumns(layout) : selectColumns(false, place.added);
    }
};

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
    const Sender::Reach reach = server->connect(&why);
    if (reach == Sender::Reach::Answered) {
        // Without them (a user who may not make them, a table too large to sum at
        // once), the server's rows are counted as they are.
        server->keepSums(nullptr);
        d->server = std::move(server);
        d->source = Source{true, address.shown(), {}, {}};
    } else {
        d->source.unreachable = address.shown();
        d->source.why = why;
        d->source.forbidden = reach == Sender::Reach::Forbidden;
    }
    return true;
}

RecordView::Source RecordView::source() const { return d->source; }

bool RecordView::page(const RecordFilter& filter, qint64 offset, int limit, QList<DeviceRecord>* rows, qint64* total,
                      QString* error) {
    rows->clear();
    *total = 0;
    return d->run(
        [&](QSqlDatabase& db, const Place& place, QString* why) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            const Where all = counts(filter, place, false);
            if (!exec(q, db, QStringLiteral("SELECT COALESCE(SUM(n), 0) FROM (%1) AS c").arg(all.sql), all.values, place) ||
                !q.next())
                return failed(q, why);
            *total = q.value(0).toLongLong();
            q.finish();
            const Where where = whereOf(filter);
            if (!exec(q, db,
                      QStringLiteral("SELECT %1 FROM records%2 ORDER BY time DESC, uid DESC LIMIT ? OFFSET ?")
                          .arg(d->columns(place), where.sql),
                      where.values + QVariantList{limit, offset}, place))
                return failed(q, why);
            const RowReader reader(q, place.local);
            while (q.next()) rows->append(reader.read(q));
            return true;
        },
        error);
}

bool RecordView::summary(const RecordFilter& filter, RecordSummary* out, QString* error) {
    *out = RecordSummary();
    return d->run(
        [&](QSqlDatabase& db, const Place& place, QString* why) {
            // Per quarter-hour of the stored UTC text ("2026-12-13T08:45") and outcome, as
            // one text: a year is thousands of them, and a row through the driver costs
            // more than the database's own reading.
            const Where source = counts(filter, place, true);
            const QString item = place.local ? QStringLiteral("quarter || char(30) || n || char(30) || outcome")
                                             : QStringLiteral("quarter || chr(30) || n || chr(30) || outcome");
            QSqlQuery q(db);
            q.setForwardOnly(true);
            const QString joining = place.local ? QStringLiteral("group_concat(%1, char(31))").arg(item)
                                                : QStringLiteral("string_agg(%1, chr(31))").arg(item);
            if (!exec(q, db, QStringLiteral("SELECT %1 FROM (%2) AS c").arg(joining, source.sql), source.values, place) ||
                !q.next())
                return failed(q, why);
            const QString joined = q.value(0).toString();
            q.finish();
            struct Row {
                qint64 start, ok, all;
            };
            std::vector<Row> ended;
            std::vector<std::pair<QStringView, qint64>> failures; // a few outcomes
            const QString okText = text(Outcome::OK), running = text(Outcome::In_Progress);
            const QStringView all = joined;
            for (qsizetype at = 0; at < all.size();) {
                qsizetype end = all.indexOf(QChar(31), at);
                if (end < 0) end = all.size();
                const QStringView one = all.mid(at, end - at);
                at = end + 1;
                const qsizetype first = one.indexOf(QChar(30)), second = first < 0 ? -1 : one.indexOf(QChar(30), first + 1);
                if (second < 0) continue;
                const qint64 n = one.mid(first + 1, second - first - 1).toLongLong();
                const QStringView outcome = one.mid(second + 1);
                if (outcome == running) {
                    out->running += n;
                    continue;
                }
                const bool ok = outcome == okText;
                if (!ok) {
                    auto f = std::find_if(failures.begin(), failures.end(), [&](const auto& x) { return x.first == outcome; });
                    if (f == failures.end()) failures.push_back({outcome, n});
                    else f->second += n;
                }
                const qint64 start = quarterStart(one.left(first));
                if (start < 0) continue; // not a time this program wrote
                ended.push_back({start, ok ? n : 0, n});
            }
            // Sorted by time, each quarter once.
            std::sort(ended.begin(), ended.end(), [](const Row& a, const Row& b) { return a.start < b.start; });
            qint64 last = -1;
            for (const Row& r : ended) {
                if (r.start != last) out->quarters << QuarterCount{QDateTime::fromMSecsSinceEpoch(r.start, Qt::UTC), 0, 0};
                last = r.start;
                out->quarters.last().ok += r.ok;
                out->quarters.last().notOk += r.all - r.ok;
                out->ok += r.ok;
                out->notOk += r.all - r.ok;
            }
            for (const auto& [outcome, n] : failures)
                if (n > 0) out->failures << qMakePair(outcome.toString(), n);
            std::sort(out->failures.begin(), out->failures.end(), [](const auto& a, const auto& b) {
                return a.second != b.second ? a.second > b.second : a.first < b.first;
            });
            return true;
        },
        error);
}

bool RecordView::choices(const RecordFilter& range, FilterChoices* out, QString* error) {
    *out = FilterChoices();
    return d->run(
        [&](QSqlDatabase& db, const Place& place, QString* why) {
            // Whole UTC days from the sums of values, the rest from the rows.
            const Cut c = cut(range.from, range.until, Day_Ms, place.sums);
            QStringList parts;
            QVariantList values;
            if (c.sums) {
                QStringList terms{QStringLiteral("n > 0")};
                keyTerms(c, QStringLiteral("day"), &terms, &values);
                parts << QStringLiteral("SELECT kind, value FROM record_values WHERE ") + terms.join(QStringLiteral(" AND "));
            }
            for (const auto& [from, until] : c.rows) {
                RecordFilter times;
                times.from = from;
                times.until = until;
                const Where where = whereOf(times);
                for (const FilterColumn& column : Filter_Columns) {
                    parts << QStringLiteral("SELECT '%1' AS kind, %1 AS value FROM records%2").arg(QLatin1String(column.name), where.sql);
                    values << where.values;
                }
            }
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!exec(q, db, parts.join(QStringLiteral(" UNION ")), values, place)) return failed(q, why);
            QMap<QString, QSet<QString>> found;
            while (q.next())
                if (!q.value(1).toString().isEmpty()) found[q.value(0).toString()].insert(q.value(1).toString());
            for (const FilterColumn& column : Filter_Columns) {
                QStringList& list = out->*column.choices;
                list = found.value(QLatin1String(column.name)).values();
                list.sort();
            }
            return true;
        },
        error);
}

} // namespace records
