// The sums kept beside the record: devices per UTC quarter-hour and outcome, and the
// filters' values per UTC day. Every time zone's offset is a whole number of quarter-
// hours, so any zone's hours and days are made of whole quarters; a range's partial
// quarters (days) at its ends are read from the rows, and every count stays exact.
#include "records/RecordsSql.h"

#include <QElapsedTimer>

namespace records::sql {

namespace {

// A column of `row` ("NEW", "OLD" or none), never NULL: the key of a sum.
QString valueOf(const QString& row, const char* column) {
    const QString name = row.isEmpty() ? QLatin1String(column) : row + u'.' + QLatin1String(column);
    return QStringLiteral("coalesce(%1, '')").arg(name);
}

QString timeOf(const QString& row) {
    return row.isEmpty() ? QStringLiteral("time") : row + QStringLiteral(".time");
}

// The counts of `row`'s filter values on its day `day`, moved by one ("+" or "-").
QStringList valuesMoved(const QString& row, const QString& day, const char* sign) {
    QStringList s;
    for (const FilterColumn& c : Filter_Columns)
        s << QStringLiteral("UPDATE record_values SET n = n %1 1 WHERE day = %2 AND kind = '%3' AND value = %4")
                 .arg(QLatin1String(sign), day, QLatin1String(c.name), valueOf(row, c.name));
    return s;
}

// The statements that count `row` in (+1) or out (-1): the journal's (any SQLite
// reads them: no upsert) or the server's (one statement each, safe against other
// clients' counting at once).
QStringList counted(const QString& row, int by, bool local) {
    const QString q = quarterOf(timeOf(row)), d = dayOf(timeOf(row)), outcome = valueOf(row, "outcome");
    QStringList s;
    if (by > 0 && local) {
        s << QStringLiteral("INSERT OR IGNORE INTO record_sums (quarter, outcome, n) VALUES (%1, %2, 0)")
                 .arg(q, outcome);
        s << QStringLiteral("UPDATE record_sums SET n = n + 1 WHERE quarter = %1 AND outcome = %2")
                 .arg(q, outcome);
        QStringList rows;
        for (const FilterColumn& c : Filter_Columns)
            rows << QStringLiteral("(%1, '%2', %3, 0)").arg(d, QLatin1String(c.name), valueOf(row, c.name));
        s << QStringLiteral("INSERT OR IGNORE INTO record_values (day, kind, value, n) VALUES ") +
                 rows.join(QStringLiteral(", "));
        s << valuesMoved(row, d, "+");
    } else if (by > 0) {
        s << QStringLiteral("INSERT INTO record_sums (quarter, outcome, n) VALUES (%1, %2, 1)"
                            " ON CONFLICT (quarter, outcome) DO UPDATE SET n = record_sums.n + 1")
                 .arg(q, outcome);
        QStringList rows;
        for (const FilterColumn& c : Filter_Columns)
            rows << QStringLiteral("(%1, '%2', %3, 1)").arg(d, QLatin1String(c.name), valueOf(row, c.name));
        s << QStringLiteral("INSERT INTO record_values (day, kind, value, n) VALUES %1"
                            " ON CONFLICT (day, kind, value) DO UPDATE SET n = record_values.n + 1")
                 .arg(rows.join(QStringLiteral(", ")));
    } else {
        // The same SQL for both: an empty quarter goes (a quarter's "In progress" empties
        // with every device); a value's day stays, read as n > 0.
        s << QStringLiteral("UPDATE record_sums SET n = n - 1 WHERE quarter = %1 AND outcome = %2")
                 .arg(q, outcome);
        s << QStringLiteral("DELETE FROM record_sums WHERE quarter = %1 AND outcome = %2 AND n <= 0")
                 .arg(q, outcome);
        s << valuesMoved(row, d, "-");
    }
    return s;
}

// Only a change of what is summed moves a row's counts (a phase's status changes nothing).
QString movedWhen(bool local) {
    QStringList terms;
    for (const QString& column : summedColumns().split(QStringLiteral(", ")))
        terms << QStringLiteral("OLD.%1 IS %2 NEW.%1")
                     .arg(column, local ? QStringLiteral("NOT") : QStringLiteral("DISTINCT FROM"));
    return terms.join(QStringLiteral(" OR "));
}

QString tables(bool local) {
    const QString count = local ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT");
    const QString tail = local ? QStringLiteral(" WITHOUT ROWID") : QString();
    return QStringLiteral("CREATE TABLE IF NOT EXISTS record_sums (quarter TEXT NOT NULL,"
                          " outcome TEXT NOT NULL, n %1 NOT NULL, PRIMARY KEY (quarter, outcome))%2;"
                          "CREATE TABLE IF NOT EXISTS record_values (day TEXT NOT NULL, kind TEXT NOT NULL,"
                          " value TEXT NOT NULL, n %1 NOT NULL, PRIMARY KEY (day, kind, value))%2")
        .arg(count, tail);
}

// The sums of the rows there are, made anew, in SQL both databases take. The values
// are read from the rows grouped by day first: a year's rows are a few ten thousand groups.
QStringList filled() {
    QStringList each;
    for (const FilterColumn& c : Filter_Columns)
        each << QStringLiteral("SELECT day, '%1' AS kind, %2 AS value, n FROM g").arg(QLatin1String(c.name), valueOf(QString(), c.name));
    const QString columns = filterColumnNames().join(QStringLiteral(", "));
    return {
        QStringLiteral("DELETE FROM record_sums"), QStringLiteral("DELETE FROM record_values"),
        QStringLiteral("INSERT INTO record_sums (quarter, outcome, n)"
                       " SELECT %1, %2, COUNT(*) FROM records GROUP BY 1, 2")
            .arg(quarterOf(QStringLiteral("time")), valueOf(QString(), "outcome")),
        QStringLiteral("INSERT INTO record_values (day, kind, value, n)"
                       " WITH g AS (SELECT %1 AS day, %2, COUNT(*) AS n FROM records GROUP BY 1, %2)"
                       " SELECT day, kind, value, SUM(n) FROM (%3) AS v GROUP BY 1, 2, 3")
            .arg(dayOf(QStringLiteral("time")), columns, each.join(QStringLiteral(" UNION ALL ")))};
}

bool run(QSqlQuery& q, const QStringList& statements, QString* error) {
    for (const QString& s : statements)
        if (!s.trimmed().isEmpty() && !q.exec(s)) {
            if (error) *error = errorText(q.lastError());
            return false;
        }
    return true;
}

const char* const Local_Triggers[] = {"record_sums_insert", "record_sums_update", "record_sums_delete"};
const char* const Server_Triggers[] = {"record_sums_kept", "record_sums_moved", "record_sums_cleared"};

// Taken by the one client that makes a server's sums; the others read the rows meanwhile.
constexpr qint64 Sums_Lock = 0x73756d73'6b657074; // "sumskept"

} // namespace

QStringList filterColumnNames() {
    QStringList names;
    for (const FilterColumn& c : Filter_Columns) names << QLatin1String(c.name);
    return names;
}

QString summedColumns() { return (QStringList{QStringLiteral("time")} + filterColumnNames()).join(QStringLiteral(", ")); }

// Text comparisons only: a time this program did not write still gives a key, never an error.
QString quarterOf(const QString& time) {
    const QString minute = QStringLiteral("substr(%1, 15, 2)").arg(time);
    return QStringLiteral("substr(%1, 1, 14) || CASE WHEN %2 < '15' THEN '00' WHEN %2 < '30' THEN '15'"
                          " WHEN %2 < '45' THEN '30' ELSE '45' END")
        .arg(time, minute);
}

QString dayOf(const QString& time) {
    return QStringLiteral("substr(%1, 1, 10)").arg(time);
}

bool keepSumsLocal(QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    QStringList s = tables(true).split(u';');
    for (const char* name : Local_Triggers)
        s << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(name));
    auto trigger = [](const char* name, const QString& when, const QStringList& body) {
        return QStringLiteral("CREATE TRIGGER %1 %2 BEGIN %3; END")
            .arg(QLatin1String(name), when, body.join(QStringLiteral("; ")));
    };
    s << trigger("record_sums_insert", QStringLiteral("AFTER INSERT ON records"),
                 counted(QStringLiteral("NEW"), 1, true));
    s << trigger(
        "record_sums_update",
        QStringLiteral("AFTER UPDATE OF %1 ON records WHEN ").arg(summedColumns()) + movedWhen(true),
        counted(QStringLiteral("OLD"), -1, true) + counted(QStringLiteral("NEW"), 1, true));
    s << trigger("record_sums_delete", QStringLiteral("AFTER DELETE ON records"),
                 counted(QStringLiteral("OLD"), -1, true));
    return run(q, s + filled(), error);
}

QStringList filterIndexes() {
    QStringList s;
    for (const FilterColumn& c : Filter_Columns)
        if (c.exact)
            s << QStringLiteral("CREATE INDEX IF NOT EXISTS records_%1 ON records (%1, time, outcome)")
                     .arg(QLatin1String(c.name));
    return s;
}

bool keepSumsOnServer(QSqlDatabase& db, int budgetMs, QString* why, bool* tooLarge) {
    *tooLarge = false;
    if (sumsKept(db, false)) return true;
    QElapsedTimer clock;
    clock.start();
    QSqlQuery q(db);
    auto undo = [&](const QString& what) {
        if (why) *why = what;
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    if (!q.exec(QStringLiteral("BEGIN"))) return undo(errorText(q.lastError()));
    if (!q.exec(QStringLiteral("SELECT pg_try_advisory_xact_lock(%1)").arg(Sums_Lock)) || !q.next())
        return undo(errorText(q.lastError()));
    if (!q.value(0).toBool()) return undo(QStringLiteral("another client is making the sums"));
    q.finish();
    // Other clients' inserts wait while the rows there are summed: none is missed or
    // counted twice. Each statement gets what is left of the budget.
    auto step = [&](const QString& statement) {
        const qint64 left = budgetMs - clock.elapsed();
        if (left < 100 || !q.exec(QStringLiteral("SET LOCAL statement_timeout = %1").arg(left)) ||
            !q.exec(statement)) {
            *tooLarge = left < 100 ||
                        q.lastError().nativeErrorCode() == QLatin1String("57014"); // canceled by the timeout
            if (why) *why = left < 100 ? QStringLiteral("no time left") : errorText(q.lastError());
            return false;
        }
        return true;
    };
    if (!q.exec(QStringLiteral("SET LOCAL lock_timeout = '1s'")) ||
        !step(QStringLiteral("LOCK TABLE records IN SHARE ROW EXCLUSIVE MODE")))
        return undo(why ? *why : QString());
    if (sumsKept(db, false)) return QSqlQuery(db).exec(QStringLiteral("COMMIT")); // made meanwhile
    if (!q.exec(QStringLiteral("SELECT quote_ident(current_schema())")) || !q.next())
        return undo(errorText(q.lastError()));
    const QString schema = q.value(0).toString();
    q.finish();
    QStringList s = tables(false).split(u';');
    // The triggers count with the rights of the sums' owner: a station that may only
    // insert records still has them counted, and never has one refused for the sums.
    s << QStringLiteral(
             "CREATE OR REPLACE FUNCTION record_sums_kept() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER"
             " SET search_path = %1, pg_temp AS $body$ BEGIN"
             " IF TG_OP <> 'INSERT' THEN %2; END IF;"
             " IF TG_OP <> 'DELETE' THEN %3; END IF;"
             " RETURN NULL; END $body$")
             .arg(schema, counted(QStringLiteral("OLD"), -1, false).join(QStringLiteral("; ")),
                  counted(QStringLiteral("NEW"), 1, false).join(QStringLiteral("; ")));
    s << QStringLiteral("CREATE OR REPLACE FUNCTION record_sums_cleared() RETURNS trigger LANGUAGE plpgsql"
                        " SECURITY DEFINER SET search_path = %1, pg_temp AS $body$ BEGIN"
                        " DELETE FROM record_sums; DELETE FROM record_values; RETURN NULL; END $body$")
             .arg(schema);
    for (const char* name : Server_Triggers)
        s << QStringLiteral("DROP TRIGGER IF EXISTS %1 ON records").arg(QLatin1String(name));
    s << QStringLiteral("CREATE TRIGGER record_sums_kept AFTER INSERT OR DELETE ON records FOR EACH ROW"
                        " EXECUTE FUNCTION record_sums_kept()");
    s << QStringLiteral("CREATE TRIGGER record_sums_moved AFTER UPDATE OF %1 ON records FOR EACH ROW WHEN (%2)"
                        " EXECUTE FUNCTION record_sums_kept()")
             .arg(summedColumns(), movedWhen(false));
    s << QStringLiteral("CREATE TRIGGER record_sums_cleared AFTER TRUNCATE ON records FOR EACH STATEMENT"
                        " EXECUTE FUNCTION record_sums_cleared()");
    for (const QString& statement : s + filled() + filterIndexes())
        if (!step(statement)) return undo(why ? *why : QString());
    if (!q.exec(QStringLiteral("COMMIT"))) return undo(errorText(q.lastError()));
    return true;
}

bool sumsKept(QSqlDatabase& db, bool local) {
    QStringList names;
    for (const char* name : local ? Local_Triggers : Server_Triggers)
        names << QStringLiteral("'%1'").arg(QLatin1String(name));
    QSqlQuery q(db);
    if (local)
        q.exec(QStringLiteral("SELECT COUNT(*) = 3 FROM sqlite_master WHERE type = 'trigger'"
                              " AND tbl_name = 'records' AND name IN (%1)")
                   .arg(names.join(QStringLiteral(", "))));
    else
        q.exec(QStringLiteral(
                   "SELECT (SELECT COUNT(*) FROM pg_trigger WHERE tgrelid = to_regclass('records')"
                   " AND tgname IN (%1) AND tgenabled <> 'D') = 3"
                   " AND coalesce(has_table_privilege(to_regclass('record_sums'), 'SELECT'), false)"
                   " AND coalesce(has_table_privilege(to_regclass('record_values'), 'SELECT'), false)")
                   .arg(names.join(QStringLiteral(", "))));
    return q.next() && q.value(0).toBool();
}

} // namespace records::sql
