#pragma once

// The Record tab's view against the rows themselves: a mixed set of records written
// into a journal or onto a server, changed as programs and people change them, and
// every count the view gives compared with the rows counted here one by one.
#include "records/RecordView.h"

#include <QDateTime>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <gtest/gtest.h>

namespace counts {

// Three days from here: every quarter-hour and day boundary of the tests lies in them.
inline QDateTime base() {
    return QDateTime(QDate(2026, 3, 10), QTime(0, 0), Qt::UTC);
}

inline QString timeText(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// Records as a line writes them: mostly OK, some failing, some still in progress;
// times at any millisecond, on quarter-hours and a millisecond before them.
inline void insertMixed(QSqlDatabase& db, const QString& prefix, int n, quint32 seed) {
    QRandomGenerator random(seed);
    const QStringList outcomes{"OK",          "OK",         "OK",        "OK",
                               "OK",          "PROTECTION", "Unplugged", "Device Not Found",
                               "In progress", "In progress"};
    ASSERT_TRUE(db.transaction()); // one commit: a disk's syncs are not what is tested
    QSqlQuery q(db);
    for (int i = 0; i < n; ++i) {
        QDateTime t = base().addMSecs(qint64(random.bounded(3 * 24 * 3600)) * 1000 + random.bounded(1000));
        if (i % 10 == 0) t = base().addSecs(qint64(random.bounded(3 * 24 * 4)) * 900); // on a quarter-hour
        if (i % 10 == 1)
            t = base().addSecs(qint64(random.bounded(3 * 24 * 4)) * 900).addMSecs(-1); // just before one
        q.prepare("INSERT INTO records (uid, time, station, port, label, configuration, outcome)"
                  " VALUES (?, ?, 'test', ?, ?, ?, ?)");
        q.addBindValue(QString("%1-%2").arg(prefix).arg(i));
        q.addBindValue(timeText(t));
        q.addBindValue(QString("/dev/ttyUSB%1").arg(random.bounded(3)));
        // A missing label and an empty configuration are no value to choose.
        q.addBindValue(i % 17 == 0   ? QVariant(QMetaType::fromType<QString>())
                       : i % 23 == 0 ? QVariant(QString("order 'x'?")) // quoted and asked as it stands
                                     : QVariant(QString("order %1").arg(random.bounded(4))));
        q.addBindValue(i % 13 == 0 ? QString("") : QString("Line %1").arg(7 + random.bounded(2)));
        q.addBindValue(outcomes[int(random.bounded(outcomes.size()))]);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    ASSERT_TRUE(db.commit());
}

// What programs and people do after: devices end (a row In progress takes its outcome
// and its end's time, a quarter or a day later), a label and a port set right, two
// rows removed.
inline void changeMixed(QSqlDatabase& db, quint32 seed) {
    QRandomGenerator random(seed);
    ASSERT_TRUE(db.transaction());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("SELECT uid, time FROM records WHERE outcome = 'In progress' ORDER BY uid"));
    QList<std::pair<QString, QString>> running;
    while (q.next())
        running << std::pair{q.value(0).toString(), q.value(1).toString()};
    q.finish();
    for (int i = 0; i < running.size(); i += 2) {
        const QDateTime end =
            QDateTime::fromString(running[i].second, Qt::ISODateWithMs).addSecs(random.bounded(1, 30 * 3600));
        q.prepare("UPDATE records SET outcome = ?, time = ? WHERE uid = ?");
        q.addBindValue(i % 3 == 0 ? "Unplugged" : "OK");
        q.addBindValue(timeText(end));
        q.addBindValue(running[i].first);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    ASSERT_TRUE(q.exec("UPDATE records SET label = 'order 9', port = '/dev/ttyUSB7' WHERE uid IN"
                       " (SELECT uid FROM records ORDER BY uid LIMIT 3)"));
    ASSERT_TRUE(
        q.exec("DELETE FROM records WHERE uid IN (SELECT uid FROM records ORDER BY uid DESC LIMIT 2)"));
    ASSERT_TRUE(db.commit());
}

// Ranges whose ends lie on quarter-hours and days and between them, open ones, one
// within a quarter; outcome filters; the filters the sums do not answer.
inline QList<std::pair<const char*, records::RecordFilter>> filters() {
    auto make = [](const QDateTime& from, const QDateTime& until, const QString& outcome = {}) {
        records::RecordFilter f;
        f.from = from;
        f.until = until;
        f.outcome = outcome;
        return f;
    };
    const QDateTime b = base();
    const QDateTime oddFrom = b.addSecs(8 * 3600 + 7 * 60 + 13).addMSecs(250),
                    oddUntil = b.addSecs(41 * 3600 + 52 * 60 + 59).addMSecs(999);
    QList<std::pair<const char*, records::RecordFilter>> f{
        {"everything", records::RecordFilter()},
        {"not OK, ever", make({}, {}, records::RecordFilter::Not_OK)},
        {"between quarters", make(oddFrom, oddUntil)},
        {"not OK between quarters", make(oddFrom, oddUntil, records::RecordFilter::Not_OK)},
        {"on quarters", make(b.addSecs(8 * 3600 + 45 * 60), b.addSecs(58 * 3600))},
        {"on days", make(b.addDays(1), b.addDays(2), "OK")},
        {"within a quarter", make(b.addSecs(9 * 3600 + 60), b.addSecs(9 * 3600 + 14 * 60))},
        {"from only", make(oddFrom, {}, "PROTECTION")},
        {"until only", make({}, oddUntil, "In progress")},
        {"a local week in Kathmandu",
         make(b.addSecs(-(5 * 3600 + 45 * 60)), b.addDays(7).addSecs(-(5 * 3600 + 45 * 60)))},
    };
    records::RecordFilter port = make(oddFrom, oddUntil, records::RecordFilter::Not_OK);
    port.port = "/dev/ttyUSB1";
    records::RecordFilter label, quoted = make(oddFrom, {});
    label.label = "order 2";
    quoted.label = "order 'x'?";
    records::RecordFilter configuration = make(oddFrom, {});
    configuration.configuration = "Line 8";
    f << std::pair{"a port", port} << std::pair{"a label", label} << std::pair{"a quoted label", quoted}
      << std::pair{"a configuration", configuration};
    return f;
}

struct Row {
    QString time, port, label, configuration, outcome;
};

inline QList<Row> rowsOf(QSqlDatabase& db) {
    QList<Row> rows;
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec("SELECT time, port, label, configuration, outcome FROM records"))
        << q.lastError().text().toStdString();
    while (q.next())
        rows << Row{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                    q.value(3).toString(), q.value(4).toString()};
    return rows;
}

// The filter as SQL reads it: the stored time's text against the ends' text.
inline bool inRange(const Row& r, const records::RecordFilter& f) {
    return (!f.from.isValid() || r.time >= timeText(f.from)) &&
           (!f.until.isValid() || r.time < timeText(f.until));
}
inline bool matches(const Row& r, const records::RecordFilter& f) {
    if (!inRange(r, f)) return false;
    if ((!f.port.isEmpty() && r.port != f.port) || (!f.label.isEmpty() && r.label != f.label) ||
        (!f.configuration.isEmpty() && r.configuration != f.configuration))
        return false;
    if (f.outcome == records::RecordFilter::Not_OK) return r.outcome != "OK" && r.outcome != "In progress";
    return f.outcome.isEmpty() || r.outcome == f.outcome;
}

// A summary as text, one line a quarter, that a failed comparison shows whole.
inline QStringList described(const records::RecordSummary& s, qint64 total) {
    QStringList d{
        QString("total %1, %2 OK, %3 not OK, %4 running").arg(total).arg(s.ok).arg(s.notOk).arg(s.running)};
    for (const auto& [outcome, n] : s.failures)
        d << QString("%1: %2").arg(outcome).arg(n);
    for (const records::QuarterCount& q : s.quarters)
        d << QString("%1 %2/%3").arg(q.start.toString(Qt::ISODate)).arg(q.ok).arg(q.notOk);
    return d;
}

// Every filter of filters(): the view's total, sums and filter values against the rows.
inline void expectViewCountsRows(records::RecordView& view, QSqlDatabase& db) {
    const QList<Row> rows = rowsOf(db);
    ASSERT_GT(rows.size(), 100);
    for (const auto& [name, f] : filters()) {
        SCOPED_TRACE(name);
        records::RecordSummary expected;
        qint64 total = 0;
        QMap<QString, qint64> failures;
        QMap<qint64, std::pair<qint64, qint64>> quarters;
        for (const Row& r : rows) {
            if (!matches(r, f)) continue;
            ++total;
            if (r.outcome == "In progress") {
                ++expected.running;
                continue;
            }
            if (r.outcome != "OK") ++failures[r.outcome];
            const qint64 ms = QDateTime::fromString(r.time, Qt::ISODateWithMs).toMSecsSinceEpoch();
            auto& q = quarters[ms - ms % (15 * 60 * 1000)];
            (r.outcome == "OK" ? q.first : q.second) += 1;
            (r.outcome == "OK" ? expected.ok : expected.notOk) += 1;
        }
        for (auto it = failures.cbegin(); it != failures.cend(); ++it)
            expected.failures << qMakePair(it.key(), it.value());
        std::stable_sort(expected.failures.begin(), expected.failures.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        for (auto it = quarters.cbegin(); it != quarters.cend(); ++it)
            expected.quarters << records::QuarterCount{QDateTime::fromMSecsSinceEpoch(it.key(), Qt::UTC),
                                                       it.value().first, it.value().second};

        QString error;
        QList<records::DeviceRecord> page;
        qint64 viewTotal = -1;
        records::RecordSummary got;
        ASSERT_TRUE(view.page(f, 0, 10, &page, &viewTotal, &error)) << error.toStdString();
        ASSERT_TRUE(view.summary(f, &got, &error)) << error.toStdString();
        EXPECT_EQ(described(got, viewTotal), described(expected, total));
        EXPECT_EQ(page.size(), std::min<qint64>(10, total));

        records::RecordFilter range;
        range.from = f.from;
        range.until = f.until;
        QSet<QString> ports, outcomes, labels, configurations;
        for (const Row& r : rows) {
            if (!inRange(r, range)) continue;
            for (auto [set, value] :
                 {std::pair{&ports, r.port}, std::pair{&outcomes, r.outcome}, std::pair{&labels, r.label},
                  std::pair{&configurations, r.configuration}})
                if (!value.isEmpty()) set->insert(value);
        }
        auto sorted = [](const QSet<QString>& s) {
            QStringList l = s.values();
            l.sort();
            return l;
        };
        records::FilterChoices choices;
        ASSERT_TRUE(view.choices(range, &choices, &error)) << error.toStdString();
        EXPECT_EQ(choices.ports, sorted(ports));
        EXPECT_EQ(choices.outcomes, sorted(outcomes));
        EXPECT_EQ(choices.labels, sorted(labels));
        EXPECT_EQ(choices.configurations, sorted(configurations));
    }
}

} // namespace counts
