// The station's Record and Service tabs in this process, on a record and devices
// made by the real programs.
#include "production_fixture.h"

#include "records/Records.h"
#include "station/RecordTab.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QThread>

namespace {

// Lets the window's events run until `done` (the tabs answer through them).
bool settle(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

class StationTabs : public Production {
protected:
    QString store() const { return records::defaultRecordsFile(home.path()); }
    // The tab read again with its filters as they are now.
    void read(RecordTab& tab) {
        tab.reload();
        ASSERT_TRUE(settle([&] { return !tab.loading(); }));
    }
    static void choose(QComboBox* box, const QString& value) {
        const int at = box->findData(value);
        ASSERT_GE(at, 0) << value.toStdString();
        box->setCurrentIndex(at);
    }
    static QList<qreal> values(const QBarSet* set) {
        QList<qreal> v;
        for (int i = 0; i < set->count(); ++i) v << set->at(i);
        return v;
    }
    // Gives the records of `port` the time `at` (a run of hours ago; the hour of a
    // run that crossed one fixed).
    void place(const QString& port, const QDateTime& at) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "move");
            db.setDatabaseName(store());
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QString("SELECT uid, time FROM records WHERE port = '%1'").arg(port)));
            QMap<QString, QString> times;
            while (q.next()) times[q.value(0).toString()] = q.value(1).toString();
            for (auto it = times.cbegin(); it != times.cend(); ++it) {
                const QDateTime t = at;
                QSqlQuery u(db);
                u.prepare("UPDATE records SET time = ? WHERE uid = ?");
                u.addBindValue(t.toUTC().toString(Qt::ISODateWithMs));
                u.addBindValue(it.key());
                ASSERT_TRUE(u.exec());
            }
        }
        QSqlDatabase::removeDatabase("move");
    }
};

} // namespace

// After a mixed run: rows, filters, the bars per hour against the records, the
// failure shares, paging, and the CSV export equal to `records --csv`.
TEST_F(StationTabs, RecordTabAfterAMixedRun) {
    QDir().mkpath(home.file("PROJECTS/Line 8/bin"));
    DevSim::Options isProtected, silent;
    isProtected.protectionWord = 0x12345678;
    silent.silent = true;
    auto sims = devices({DevSim::Options(), isProtected, silent, DevSim::Options()});
    EXPECT_EQ(cli({"flash", config(), "--ports", sims[0]->portPath() + "," + sims[1]->portPath() + "," + sims[2]->portPath(),
                   "--label", "order 1"})
                  .code,
              4);
    ASSERT_EQ(cli({"flash", home.file("PROJECTS/Line 8"), "--ports", sims[3]->portPath(), "--label", "order 2"}).code, 0);
    const QDateTime now(QDate::currentDate(), QTime(QTime::currentTime().hour(), 30));
    for (int i = 0; i < 3; ++i) place(sims[i]->portPath(), now);
    place(sims[3]->portPath(), now.addSecs(-3 * 3600)); // two empty hours between

    RecordTab tab(store(), QString());
    tab.resize(1000, 700);
    tab.show();
    ASSERT_TRUE(settle([&] { return !tab.loading() && tab.model->rowCount() > 0; }));
    EXPECT_EQ(tab.model->rowCount(), 4);
    EXPECT_EQ(tab.model->item(3, 1)->text(), sims[3]->portPath()); // newest first: the moved record last
    EXPECT_TRUE(tab.status->text().contains("Rows 1-4 of 4")) << tab.status->text().toStdString();

    // The bars, hour by hour in local time, against the records as braxel-cli lists them.
    const CliRun listed = cli({"records", "--json"});
    QMap<QDateTime, std::pair<qreal, qreal>> byHour;
    for (const QJsonValue& v : QJsonDocument::fromJson(listed.out.toUtf8()).array()) {
        QDateTime t = QDateTime::fromString(v["time"].toString(), Qt::ISODateWithMs).toLocalTime();
        t.setTime(QTime(t.time().hour(), 0));
        (v["outcome"].toString() == "OK" ? byHour[t].first : byHour[t].second) += 1;
    }
    ASSERT_EQ(byHour.size(), 2);
    QList<qreal> ok, notOk;
    for (QDateTime t = byHour.firstKey(); t <= byHour.lastKey(); t = t.addSecs(3600))
        ok << byHour.value(t).first, notOk << byHour.value(t).second;
    EXPECT_EQ(ok, (QList<qreal>{1, 0, 0, 1}));
    EXPECT_EQ(values(tab.okBars), ok);
    EXPECT_EQ(values(tab.notOkBars), notOk);
    auto* axis = qobject_cast<QBarCategoryAxis*>(tab.hoursView->chart()->axes(Qt::Horizontal).value(0));
    ASSERT_TRUE(axis);
    EXPECT_EQ(axis->categories().size(), 4);
    EXPECT_EQ(axis->categories().first(), byHour.firstKey().toString("HH:00"));
    QStringList slices;
    for (const QPieSlice* s : tab.shares->slices()) slices << s->label();
    slices.sort();
    EXPECT_EQ(slices, (QStringList{"Device Not Found: 1 (50 %)", "PROTECTION: 1 (50 %)"}));

    // Filters, each done by the database, the chart following them.
    choose(tab.outcome, records::RecordFilter::Not_OK);
    read(tab);
    EXPECT_EQ(tab.model->rowCount(), 2);
    EXPECT_EQ(values(tab.okBars), (QList<qreal>{0}));
    EXPECT_EQ(values(tab.notOkBars), (QList<qreal>{2}));
    choose(tab.label, "order 1");
    read(tab);
    EXPECT_EQ(tab.model->rowCount(), 2);
    const QString exported = home.file("export.csv");
    ASSERT_EQ(tab.exportCsv(exported), QString());
    const QString from = tab.fromDate->date().toString(Qt::ISODate), until = tab.toDate->date().addDays(1).toString(Qt::ISODate);
    const CliRun same = cli({"records", "--csv", "--since", from, "--until", until, "--outcome", "not OK", "--label", "order 1"});
    EXPECT_EQ(readFile(exported), same.out.toUtf8());
    EXPECT_EQ(same.out.count("\r\n"), 3) << same.out.toStdString();
    choose(tab.outcome, QString());
    choose(tab.label, QString());
    choose(tab.configuration, "Line 8");
    read(tab);
    ASSERT_EQ(tab.model->rowCount(), 1);
    EXPECT_EQ(tab.model->item(0, 3)->text(), "Line 8");
    choose(tab.configuration, QString());
    choose(tab.port, sims[1]->portPath());
    read(tab);
    ASSERT_EQ(tab.model->rowCount(), 1);
    EXPECT_EQ(tab.model->item(0, 2)->text(), "PROTECTION");
    choose(tab.port, QString());
    tab.fromDate->setDate(QDate::currentDate().addDays(1));
    tab.toDate->setDate(QDate::currentDate().addDays(1));
    read(tab);
    EXPECT_EQ(tab.model->rowCount(), 0);
    EXPECT_TRUE(tab.status->text().contains("No record matches")) << tab.status->text().toStdString();
    EXPECT_EQ(tab.okBars->count(), 0);

    // Pages of 200 rows: 450 more records, newest first, the pager's buttons.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
        db.setDatabaseName(store());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TEMP TABLE one AS SELECT * FROM records WHERE outcome = 'OK' LIMIT 1"));
        for (int i = 0; i < 450; ++i) {
            const QString t = QDateTime::currentDateTimeUtc().addSecs(-7200 - i).toString(Qt::ISODateWithMs);
            ASSERT_TRUE(q.exec(QString("UPDATE one SET uid = 'fill-%1', time = '%2'").arg(i).arg(t)));
            ASSERT_TRUE(q.exec("INSERT INTO records SELECT * FROM one"));
        }
    }
    QSqlDatabase::removeDatabase("fill");
    tab.fromDate->setDate(QDate::currentDate().addDays(-1));
    tab.toDate->setDate(QDate::currentDate());
    read(tab);
    EXPECT_EQ(tab.model->rowCount(), RecordTab::Page_Rows);
    EXPECT_TRUE(tab.status->text().contains("Rows 1-200 of 454")) << tab.status->text().toStdString();
    auto* older = tab.findChildren<QPushButton*>().value(0);
    for (QPushButton* b : tab.findChildren<QPushButton*>())
        if (b->text().startsWith("Older")) older = b;
    older->click();
    ASSERT_TRUE(settle([&] { return !tab.loading(); }));
    older->click();
    ASSERT_TRUE(settle([&] { return !tab.loading(); }));
    EXPECT_EQ(tab.model->rowCount(), 54);
    EXPECT_TRUE(tab.status->text().contains("Rows 401-454 of 454")) << tab.status->text().toStdString();
    EXPECT_FALSE(older->isEnabled());
}
