// The station's Record and Service tabs in this process, on a record and devices
// made by the real programs.
#include "production_fixture.h"

#include "comm/ParGenFile.h"
#include "common/FileHash.h"
#include "common/MessageSeam.h"
#include "image/USaveBincc.h"
#include "production/Job.h"
#include "production/Station.h"
#include "records/Records.h"
#include "records/Session.h"
#include "state/UComon.h"
#include "station/RecordTab.h"
#include "station/ServiceTab.h"
#include "station/StationTile.h"
#include "station/TileLook.h"
#include "station/StationWindow.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QJsonArray>
#include <QKeyEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMap>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QUuid>
#include <QValueAxis>
#include <QWheelEvent>

#include <arpa/inet.h>
#include <fcntl.h>
#include <algorithm>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class StationTabs : public Production {
protected:
    QString store() const { return records::defaultRecordsFile(home.path()); }
    // The tab read again with its filters as they are now.
    void read(RecordTab& tab) {
        tab.reload();
        ASSERT_TRUE(waitUntil([&] { return !tab.loading(); }));
    }
    static void choose(QComboBox* box, const QString& value) {
        const int at = box->findData(value);
        ASSERT_GE(at, 0) << value.toStdString();
        box->setCurrentIndex(at);
    }
    // Records of `at` with `outcome` in a journal made as a station makes it.
    void write(const QList<std::pair<QDateTime, QString>>& rows) {
        QString error;
        {
            records::RecordStore made;
            ASSERT_TRUE(made.open(store(), QString(), &error)) << error.toStdString();
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "write");
            db.setDatabaseName(store());
            ASSERT_TRUE(db.open());
            for (const auto& [at, outcome] : rows) {
                QSqlQuery q(db);
                q.prepare("INSERT INTO records (uid, time, port, label, configuration, outcome)"
                          " VALUES (?, ?, '/dev/ttyUSB0', '', 'Line 7', ?)");
                q.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
                q.addBindValue(at.toUTC().toString(Qt::ISODateWithMs));
                q.addBindValue(outcome);
                ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
            }
        }
        QSqlDatabase::removeDatabase("write");
    }
    // Waits until the record as braxel-cli lists it (header first) satisfies `done`:
    // one run of braxel-cli a turn, a few turns a second.
    bool waitForCsv(const std::function<bool(const QStringList&)>& done) const {
        return waitUntil([&] { return done(csv(env())); }, 200);
    }
    // A server on loopback that takes connections and never answers.
    static void silentServer(int* listener, quint16* port) {
        *listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(::bind(*listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(*listener, 4), 0);
        ASSERT_EQ(::getsockname(*listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
        *port = ntohs(a.sin_port);
    }
    static QList<qreal> values(const QBarSet* set) {
        QList<qreal> v;
        for (int i = 0; i < set->count(); ++i) v << set->at(i);
        return v;
    }
    // Gives the records of `port` the time `at`: the hour the test chooses, not the
    // one it ran at (and a run that crossed an hour in one).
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

// Every frame sent to `sim` before now has been handled: a frame of the test's own
// follows them on the same line, and the device meets it (and refuses it) only after them.
void drained(DevSim& sim) {
    int fd = -1;
    ASSERT_TRUE(waitUntil([&] { return (fd = ::open(QFile::encodeName(sim.portPath()).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) >= 0; }));
    const int refused = sim.refusedFrames;
    const bool sent = ::write(fd, "X\r", 2) == 2;
    ::close(fd);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(waitUntil([&] { return sim.refusedFrames > refused; }));
}

// The local time of `zone` for this process while it lives.
class LocalZone {
public:
    explicit LocalZone(const char* zone) : m_was(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~LocalZone() {
        if (m_had) qputenv("TZ", m_was);
        else qunsetenv("TZ");
        ::tzset();
    }

private:
    QByteArray m_was;
    bool m_had;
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
    // Hours of a day gone, far from midnight and from the hours clocks are changed
    // at: the same bars at whatever hour the test runs.
    const QDateTime at(QDate::currentDate().addDays(-1), QTime(12, 30));
    for (int i = 0; i < 3; ++i) place(sims[i]->portPath(), at);
    place(sims[3]->portPath(), at.addSecs(-3 * 3600)); // two empty hours between

    RecordTab tab(store(), QString());
    tab.resize(1000, 700);
    tab.show();
    ASSERT_TRUE(waitUntil([&] { return !tab.loading() && tab.model->rowCount() > 0; }));
    EXPECT_EQ(tab.model->rowCount(), 4);
    EXPECT_EQ(tab.model->item(3, 1)->text(), sims[3]->portPath()); // newest first: the moved record last
    EXPECT_TRUE(tab.status->text().contains("Rows 1-4 of 4")) << tab.status->text().toStdString();
    // The times' zone named as the command line names it.
    const QString zone = tab.model->horizontalHeaderItem(0)->text();
    EXPECT_TRUE(cli({"records"}).out.startsWith("Times in local time (" + zone.mid(zone.indexOf('(') + 1).chopped(1) + ", UTC"))
        << zone.toStdString();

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
    tab.exportCsv(exported);
    ASSERT_TRUE(waitUntil([&] { return !tab.exporting(); }));
    ASSERT_EQ(tab.exportError(), QString());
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
            const QString t = at.toUTC().addSecs(-7200 - i).toString(Qt::ISODateWithMs);
            ASSERT_TRUE(q.exec(QString("UPDATE one SET uid = 'fill-%1', time = '%2'").arg(i).arg(t)));
            ASSERT_TRUE(q.exec("INSERT INTO records SELECT * FROM one"));
        }
    }
    QSqlDatabase::removeDatabase("fill");
    tab.fromDate->setDate(at.date());
    tab.toDate->setDate(at.date());
    read(tab);
    EXPECT_EQ(tab.model->rowCount(), RecordTab::Page_Rows);
    EXPECT_TRUE(tab.status->text().contains("Rows 1-200 of 454")) << tab.status->text().toStdString();
    auto* older = tab.findChildren<QPushButton*>().value(0);
    for (QPushButton* b : tab.findChildren<QPushButton*>())
        if (b->text().startsWith("Older")) older = b;
    older->click();
    ASSERT_TRUE(waitUntil([&] { return !tab.loading(); }));
    older->click();
    ASSERT_TRUE(waitUntil([&] { return !tab.loading(); }));
    EXPECT_EQ(tab.model->rowCount(), 54);
    EXPECT_TRUE(tab.status->text().contains("Rows 401-454 of 454")) << tab.status->text().toStdString();
    EXPECT_FALSE(older->isEnabled());
    EXPECT_TRUE(tab.status->text().contains("this station's journal " + QDir::toNativeSeparators(store())));

    // A shared server that does not answer (nothing listens on loopback port 1): the
    // journal's rows, and the window says which server failed and why.
    RecordTab fallBack(store(), "postgresql://braxel@127.0.0.1:1/records");
    fallBack.show();
    ASSERT_TRUE(waitUntil([&] { return !fallBack.loading() && fallBack.model->rowCount() > 0; }));
    EXPECT_EQ(fallBack.model->rowCount(), RecordTab::Page_Rows);
    EXPECT_TRUE(fallBack.status->text().contains("The server braxel@127.0.0.1:1/records cannot be reached ("))
        << fallBack.status->text().toStdString();
    EXPECT_TRUE(fallBack.status->text().contains("this station's journal is shown"));
}

// Bars are local hours where the clock is not a whole hour off UTC: in Kathmandu
// (UTC+05:45) a device at 10:50 and one at 11:10 are in two hours, not in the one UTC
// hour they share. One failure outcome is a disc without a seam; a range without a
// record leaves a plain frame.
TEST_F(StationTabs, RecordTabBarsAreLocalHours) {
    LocalZone kathmandu("Asia/Kathmandu");
    const QDate yesterday = QDate::currentDate().addDays(-1);
    write({{QDateTime(yesterday, QTime(10, 50)), "OK"}, {QDateTime(yesterday, QTime(11, 10)), "PROTECTION"}});

    RecordTab tab(store(), QString());
    tab.resize(1000, 700);
    tab.show();
    ASSERT_TRUE(waitUntil([&] { return !tab.loading() && tab.model->rowCount() > 0; }));
    QChart* chart = tab.hoursView->chart();
    auto* axis = qobject_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal).value(0));
    auto* counts = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
    ASSERT_TRUE(axis && counts);
    EXPECT_EQ(axis->categories(), (QStringList{"10:00", "11:00"}));
    EXPECT_EQ(values(tab.okBars), (QList<qreal>{1, 0}));
    EXPECT_EQ(values(tab.notOkBars), (QList<qreal>{0, 1}));
    EXPECT_TRUE(counts->labelsVisible());
    ASSERT_EQ(tab.shares->count(), 1);
    EXPECT_EQ(tab.shares->slices().first()->pen().style(), Qt::NoPen);

    tab.fromDate->setDate(QDate::currentDate().addDays(1));
    tab.toDate->setDate(QDate::currentDate().addDays(1));
    read(tab);
    EXPECT_EQ(tab.okBars->count(), 0);
    EXPECT_TRUE(axis->categories().isEmpty());
    EXPECT_FALSE(counts->labelsVisible()); // no counts of the last reading left
    EXPECT_FALSE(axis->labelsVisible());
    EXPECT_EQ(tab.shares->count(), 0);
}

// The hour Berlin's clocks repeat when summer time ends is two bars, each named with
// its offset: one bar would hold two hours, and an axis drops a name it has.
TEST_F(StationTabs, RecordTabHourTheClocksRepeatIsTwoBars) {
    LocalZone berlin("Europe/Berlin");
    const QDate autumn(2025, 10, 26); // 03:00 summer time is 02:00 again
    write({{QDateTime::fromString("2025-10-26T00:30:00Z", Qt::ISODate), "OK"},
           {QDateTime::fromString("2025-10-26T01:30:00Z", Qt::ISODate), "Unplugged"}});
    RecordTab tab(store(), QString());
    tab.fromDate->setDate(autumn);
    tab.toDate->setDate(autumn);
    tab.show();
    read(tab);
    auto* axis = qobject_cast<QBarCategoryAxis*>(tab.hoursView->chart()->axes(Qt::Horizontal).value(0));
    ASSERT_TRUE(axis);
    EXPECT_EQ(axis->categories(), (QStringList{"02:00 UTC+02:00", "02:00 UTC+01:00"}));
    EXPECT_EQ(values(tab.okBars), (QList<qreal>{1, 0}));
    EXPECT_EQ(values(tab.notOkBars), (QList<qreal>{0, 1}));
}

// The Service tab on a device written with other settings than a new
// configuration's: what it holds, read with read frames only; saved as a new
// configuration that compiles to exactly the device's block; names refused.
TEST_F(StationTabs, ServiceTabReadsAndSavesADevice) {
    ParGenValues values;
    values.RS485[0] = {"38400", "EVEN", "1 Stop Bits", "6 Data Bits"};
    values.RS485[1] = {"300", "ODD", "2 Stop Bits", "7 Data Bits"};
    writeFile(config() + "/ParGen.xml", ParGen::toXml(values));
    auto sims = devices({DevSim::Options()});
    ASSERT_EQ(cli({"flash", config(), "--ports", sims[0]->portPath()}).code, 0);
    const QByteArray held = sims[0]->memory(0, 0x024000, TSaveBincc::Bank2_Size);
    const int writes = sims[0]->writeFrames, erases = sims[0]->eraseFrames;
    QDir().mkpath(home.file("PROJECTS/Plain/bin"));
    UComon::Set_Folders(home.path());

    ServiceTab tab;
    tab.show();
    EXPECT_FALSE(tab.save->isEnabled());
    // A failure stands where the result would.
    tab.port->setEditText(home.file("ttyNone"));
    tab.read->click();
    ASSERT_TRUE(waitUntil([&] { return !tab.reading() && tab.read->isEnabled(); }));
    EXPECT_TRUE(tab.report->toPlainText().startsWith("Nothing read: ")) << tab.report->toPlainText().toStdString();
    tab.fillConfigurations("Plain"); // a new configuration's values: every field differs
    tab.port->setEditText(sims[0]->portPath());
    tab.read->click();
    ASSERT_TRUE(waitUntil([&] { return !tab.reading() && tab.read->isEnabled(); }));
    const QString text = tab.report->toPlainText();
    EXPECT_TRUE(text.contains("RS485-0:       38400, EVEN, 1 Stop Bits, 6 Data Bits")) << text.toStdString();
    EXPECT_TRUE(text.contains("Compared with Plain: 7 setting(s) differ\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\n  rs485_1 baudrate: device 300, configuration 115200")) << text.toStdString();
    EXPECT_EQ(text.count("Plain"), 1) << text.toStdString(); // named once
    EXPECT_TRUE(text.contains("Firmware:        sim74390.sim")) << text.toStdString();
    EXPECT_TRUE(tab.status->text().contains("other settings than Plain")) << tab.status->text().toStdString();
    EXPECT_EQ(sims[0]->writeFrames, writes); // read frames only
    EXPECT_EQ(sims[0]->eraseFrames, erases);
    ASSERT_TRUE(tab.save->isEnabled());

    const QStringList before = QDir(home.file("PROJECTS")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& refused : {QString(".."), QString("../Out"), QString("plain"), QString()})
        EXPECT_FALSE(tab.saveAs(refused, "GW74390-A1").isEmpty()) << refused.toStdString();
    EXPECT_EQ(QDir(home.file("PROJECTS")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
    EXPECT_FALSE(QFileInfo::exists(home.file("Out")));

    // Another configuration chosen: the comparison is made again with it. After a save
    // the window refills the list with its line's configuration; the box keeps the
    // choice made here, and the box and the report name the same configuration.
    choose(tab.compare, "Line 7");
    EXPECT_TRUE(tab.report->toPlainText().contains("Compared with Line 7: the same settings")) << tab.report->toPlainText().toStdString();
    EXPECT_FALSE(tab.report->toPlainText().contains("Plain"));
    QObject::connect(&tab, &ServiceTab::configurationSaved, &tab, [&] { tab.fillConfigurations("Plain"); });
    ASSERT_EQ(tab.saveAs("Field unit 7", "GW74390-B2"), QString());
    EXPECT_EQ(tab.compare->currentData().toString(), "Line 7");
    EXPECT_TRUE(tab.report->toPlainText().contains("Compared with Line 7")) << tab.report->toPlainText().toStdString();
    EXPECT_GE(tab.compare->findData("Field unit 7"), 0);
    const QString made = home.file("PROJECTS/Field unit 7");
    EXPECT_EQ(ParGen::readForDialog(made + "/ParGen.xml").Hardware_Type, "GW74390-B2");
    ASSERT_EQ(cli({"compile", made}).code, 0);
    EXPECT_EQ(readFile(made + "/bin/bank2.bin"), held);
    EXPECT_EQ(sims[0]->writeFrames, writes);
}

// The bars' period follows the range of the records and the chart's room: hours for
// a day or two (several to a bar in a narrow chart), days up to three months, weeks up
// to half a year, months beyond, each bar with room for its name (the chart cuts a name
// wider than its bar to "..."); a day whose clocks skip midnight (Santiago,
// 2025-09-07) is a day with its date, and a filter on it keeps its bounds.
TEST_F(StationTabs, RecordTabBarsFollowTheRange) {
    LocalZone santiago("America/Santiago");
    const struct {
        QDate first, last;
        int width;
        const char* title;
        qsizetype bars;
        const char *firstName, *lastName;
    } cases[] = {
        {QDate(2025, 3, 10), QDate(2025, 3, 11), 1900, "Devices per hour", 25, "03-10 12:00", "03-11 12:00"},
        {QDate(2025, 3, 10), QDate(2025, 3, 11), 800, "Devices per 2 hours", 13, "03-10 12:00", "03-11 12:00"},
        {QDate(2025, 9, 1), QDate(2025, 9, 12), 1900, "Devices per day", 12, "09-01", "09-12"},
        {QDate(2025, 2, 1), QDate(2025, 4, 30), 1900, "Devices per week (from Monday)", 14, "01-27", "04-28"},
        {QDate(2025, 1, 8), QDate(2025, 5, 28), 1900, "Devices per week (from Monday)", 21, "01-06", "05-26"},
        {QDate(2025, 1, 15), QDate(2025, 12, 20), 800, "Devices per month", 12, "2025-01", "2025-12"},
    };
    for (const auto& c : cases) {
        QFile::remove(store());
        write({{QDateTime(c.first, QTime(12, 0)), "OK"}, {QDateTime(c.last, QTime(12, 0)), "PROTECTION"}});
        RecordTab tab(store(), QString());
        tab.fromDate->setDate(c.first);
        tab.toDate->setDate(c.last);
        tab.resize(c.width, 560);
        tab.show();
        read(tab);
        QChart* chart = tab.hoursView->chart();
        auto* axis = qobject_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal).value(0));
        ASSERT_TRUE(axis);
        const QStringList names = axis->categories();
        EXPECT_EQ(chart->title(), c.title) << c.title;
        EXPECT_EQ(names.size(), c.bars) << c.title;
        EXPECT_EQ(names.value(0), c.firstName) << c.title;
        EXPECT_EQ(names.value(names.size() - 1), c.lastName) << c.title;
        EXPECT_EQ(values(tab.okBars).value(0), 1);
        EXPECT_EQ(values(tab.notOkBars).value(names.size() - 1), 1);
        // Every bar is at least a line of text wide: its name is read whole, upright.
        const int line = QFontMetrics(axis->labelsFont()).height();
        EXPECT_LE(names.size() * line, tab.hoursView->width()) << c.title;
        EXPECT_TRUE(names.contains("09-07") || c.first.month() != 9) << names.join(' ').toStdString();
    }
    // The day without a midnight as the filter's only day: its record, not every one.
    QFile::remove(store());
    write({{QDateTime(QDate(2025, 9, 6), QTime(12, 0)), "OK"}, {QDateTime(QDate(2025, 9, 7), QTime(12, 0)), "OK"},
           {QDateTime(QDate(2025, 9, 8), QTime(12, 0)), "OK"}});
    RecordTab tab(store(), QString());
    tab.fromDate->setDate(QDate(2025, 9, 7));
    tab.toDate->setDate(QDate(2025, 9, 7));
    tab.show();
    read(tab);
    EXPECT_EQ(tab.model->rowCount(), 1);
}

// Slips at the Record tab: a wheel over a date that was not clicked changes nothing;
// From after To is said as such; an export's result stands below its button and
// stays there while the rows are read again.
TEST_F(StationTabs, RecordTabSlips) {
    const QDate yesterday = QDate::currentDate().addDays(-1);
    write({{QDateTime(yesterday, QTime(10, 50)), "OK"}});
    RecordTab tab(store(), QString());
    tab.resize(900, 600);
    tab.show();
    ASSERT_TRUE(waitUntil([&] { return !tab.loading() && tab.model->rowCount() == 1; }));
    tab.table->setFocus(); // the rows clicked, not the date
    ASSERT_FALSE(tab.fromDate->hasFocus());
    const QDate from = tab.fromDate->date();
    QWheelEvent wheel(QPointF(5, 5), tab.fromDate->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(tab.fromDate, &wheel);
    EXPECT_EQ(tab.fromDate->date(), from);

    tab.fromDate->setDate(tab.toDate->date().addDays(3));
    read(tab);
    EXPECT_TRUE(tab.status->text().contains(QString("From %1 is after To %2").arg(tab.fromDate->date().toString(Qt::ISODate),
                                                                                  tab.toDate->date().toString(Qt::ISODate))))
        << tab.status->text().toStdString();
    tab.fromDate->setDate(from);

    const QString exported = home.file("export.csv");
    tab.exportCsv(exported);
    ASSERT_TRUE(waitUntil([&] { return !tab.exporting(); }));
    read(tab);
    EXPECT_TRUE(tab.exportNote->isVisible());
    EXPECT_EQ(tab.exportNote->text(), "Exported to " + exported);
    EXPECT_TRUE(QFileInfo(exported).size() > 0);
}

// Closing the Record tab while it waits for a server that answers nothing: the window
// goes on at once, the reading still under way, and its result goes nowhere.
TEST_F(StationTabs, ClosingTheRecordTabDoesNotWaitForItsReading) {
    int listener = -1;
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(silentServer(&listener, &port));
    int reader = -1;
    {
        RecordTab tab(store(), QString("postgresql://braxel@127.0.0.1:%1/records").arg(port));
        tab.show();
        ASSERT_TRUE(tab.loading());
        // The reader's connection, accepted and never answered.
        ASSERT_TRUE(waitUntil([&] {
            reader = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
            return reader >= 0;
        }));
    }
    // Whether the reader hung up: what it sent is read, then the end of its stream.
    const auto hungUp = [reader] {
        char bytes[256];
        for (;;) {
            const ssize_t n = ::recv(reader, bytes, sizeof bytes, MSG_DONTWAIT);
            if (n <= 0) return n == 0;
        }
    };
    // The tab is gone and its reader still waits on the server: the close did not wait.
    EXPECT_FALSE(hungUp());
    // The reader gives up in its own time (the server's deadline) and nothing is shown anywhere.
    ASSERT_TRUE(waitUntil(hungUp));
    ::close(reader);
    ::close(listener);
}

// The tiles' biggest words fit every tile the station makes, from the smallest to
// large ones (a narrow tall tile of eight in a row of four too): no letter is cut.
TEST_F(StationTabs, EveryTileWordFitsItsTile) {
    using State = production::StationPort::State;
    QList<production::StationPort::View> views;
    for (State s : {State::Off, State::NoSuchPort, State::Absent, State::PortError, State::Waiting, State::Held, State::Writing}) {
        production::StationPort::View v;
        v.state = s;
        v.percent = 100;
        views << v;
    }
    for (Outcome o : {Outcome::OK, Outcome::Protection, Outcome::Unplugged, Outcome::Device_Not_Found, Outcome::Cancelled,
                      Outcome::Error_After_Read}) {
        production::StationPort::View v;
        v.state = State::Done;
        v.result = o;
        v.ok = o == Outcome::OK;
        v.outcome = text(o);
        v.reason = "why";
        views << v;
    }
    QWidget host;
    host.resize(1920, 1080);
    host.show();
    for (const QSize size : {QSize(240, 150), QSize(264, 246), QSize(250, 400), QSize(470, 250), QSize(300, 600), QSize(900, 900)}) {
        StationTile tile("/dev/ttyUSB0", QString(), &host);
        tile.resize(size);
        tile.show();
        for (const auto& v : views) {
            const TileLook look = tileLook(v);
            tile.setLook(look, 0);
            QCoreApplication::processEvents();
            auto* word = tile.findChild<QLabel*>("result");
            const QFontMetrics metrics(word->font());
            const QStringList lines = word->wordWrap() ? word->text().split(' ') : QStringList{word->text()};
            for (const QString& line : lines)
                EXPECT_LE(metrics.horizontalAdvance(line), word->contentsRect().width())
                    << line.toStdString() << " in " << size.width() << " x " << size.height();
        }
    }
}

// At 800 x 600 with sixteen ports: the wheel over the tiles scrolls them, and the
// counters break between themselves, never inside one ("no / device 0").
TEST_F(StationTabs, SmallScreenTilesScrollAndCountersKeepTheirWords) {
    QStringList ports;
    for (int i = 0; i < 16; ++i) ports << home.file(QString("ttyNone%1").arg(i));
    StationWindow window({"Line 7", ports, false, "order 1"});
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !window.recordOpening(); }));
    auto* scroll = window.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    ASSERT_TRUE(waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
    // A wheel over a tile reaches the tiles' area as it does from the X server (the
    // tile's words take no wheel); a wheel sent by hand goes to one widget only.
    auto* tile = window.findChild<StationTile*>("tile0");
    const QPointF at = tile->mapTo(scroll->viewport(), QPointF(20, 20));
    QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(scroll->viewport(), &wheel);
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    QLabel* counters = nullptr;
    for (QLabel* l : window.findChildren<QLabel*>())
        if (l->text().contains("no device") || l->text().contains(QString("no\u00A0device"))) counters = l;
    ASSERT_TRUE(counters);
    for (const QString& counter : counters->text().split(QRegularExpression("\\s{2,}")))
        EXPECT_FALSE(counter.contains(' ')) << counter.toStdString(); // only a space between counters breaks a line
}

// One set of devices written by flash and by the station: the same outcomes in the
// same record, and a damaged first protection reply sets no good device aside.
TEST_F(StationTabs, FlashAndStationRecordAMixedSetAlike) {
    DevSim::Options good, isProtected, noisy;
    isProtected.protectionWord = 0x12345678;
    noisy.badChecksumReplies = 1; // the first reply, to the first protection read, is damaged
    const QStringList expected{"OK", "PROTECTION", "OK"};
    auto byFlash = devices({good, isProtected, noisy});
    EXPECT_EQ(cli({"flash", config(), "--ports", ports(byFlash), "--label", "by flash"}).code, 4);
    auto byStation = devices({good, isProtected, noisy});
    for (auto& sim : byStation) sim->disconnectDevice(); // connected once the ports are armed
    {
        StationWindow window({"Line 7", ports(byStation).split(','), true, "by station"});
        window.show();
        ASSERT_TRUE(waitUntil([&] { return !window.recordOpening(); }));
        for (auto& sim : byStation) ASSERT_TRUE(waitUntil([&] { return sim->framesUnheard >= 7; }));
        for (auto& sim : byStation) sim->connectDevice();
        ASSERT_TRUE(waitUntil([&] {
            int ended = 0;
            for (const QString& l : csv(env()))
                ended += field(l, "label") == "by station" && field(l, "outcome") != "In progress";
            return ended == 3;
        }));
    }
    const QStringList lines = csv(env());
    for (int i = 0; i < 3; ++i) {
        QString flashed, stationed;
        for (const QString& l : lines) {
            if (field(l, "port") == byFlash[size_t(i)]->portPath()) flashed = l;
            if (field(l, "port") == byStation[size_t(i)]->portPath()) stationed = l;
        }
        EXPECT_EQ(field(flashed, "outcome"), expected[i]) << flashed.toStdString();
        EXPECT_EQ(field(stationed, "outcome"), expected[i]) << stationed.toStdString();
        for (const char* column : {"init", "firmware", "project", "firmware_sha256", "firmware_size", "image_sha256", "asked", "bytes_verified"})
            EXPECT_EQ(field(flashed, column), field(stationed, column)) << column << " " << i;
        EXPECT_EQ(field(stationed, "version").section(' ', 0, 0), "braxel-station");
        if (expected[i] == "OK") {
            EXPECT_EQ(byStation[size_t(i)]->memory(0, 0x004000, 0x1000), firmware(0x1000)) << i;
        }
    }
    EXPECT_EQ(byStation[1]->writeFrames, 0);
}

// Closing while devices are written asks through the message seam with No as the
// default (a scanner's Enter answers No); the question counts the devices. No keeps
// every write going; Yes cancels them, and each record says Cancelled.
TEST_F(StationTabs, ClosingWhileWritingAsksWithNoAsTheDefault) {
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x20000)); // long enough to be caught writing
    DevSim::Options line;
    line.charUsec = 86.8; // 115200 8N1
    auto sims = devices({line, line});
    for (auto& sim : sims) sim->disconnectDevice();
    braxel::RecordingMessages seam;
    braxel::setMessageSeam(&seam);
    {
        StationWindow window({"Line 7", ports(sims).split(','), true, "order 9"});
        window.show();
        ASSERT_TRUE(waitUntil([&] { return !window.recordOpening(); }));
        for (auto& sim : sims) ASSERT_TRUE(waitUntil([&] { return sim->framesUnheard >= 7; }));
        for (auto& sim : sims) sim->connectDevice();
        ASSERT_TRUE(waitUntil([&] { return window.busyCount() == 2 && sims[0]->writeFrames > 0 && sims[1]->writeFrames > 0; }));
        seam.nextAnswer = false;
        EXPECT_FALSE(window.close());
        ASSERT_EQ(seam.kinds.size(), 1);
        EXPECT_EQ(seam.kinds[0], braxel::MsgKind::Confirm_No);
        EXPECT_EQ(seam.texts[0], "2 devices are being written. Stop them (their records say Cancelled) and close?");
        const int frames = sims[0]->writeFrames;
        ASSERT_TRUE(waitUntil([&] { return sims[0]->writeFrames > frames + 2; })); // still writing
        EXPECT_EQ(window.busyCount(), 2);
        seam.nextAnswer = true;
        QElapsedTimer cancelled;
        cancelled.start();
        EXPECT_TRUE(window.close());
        ASSERT_TRUE(waitUntil([&] { return window.busyCount() == 0; }));
        EXPECT_LT(cancelled.elapsed(), 2000); // every port at once, not one after another
    }
    braxel::setMessageSeam(nullptr);
    const QStringList lines = csv(env());
    ASSERT_EQ(lines.size(), 3);
    for (const QString& l : lines.mid(1)) EXPECT_EQ(field(l, "outcome"), "Cancelled") << l.toStdString();
}

// Stop pressed while two devices are written, and the question left open: its count
// follows the writes, and once they have ended it goes by itself and the Stop goes
// ahead. Nothing is cancelled: a late answer (a Return meant for something else)
// has nothing left to stop.
TEST_F(StationTabs, AStopQuestionNobodyAnswersGoesWhenTheWritesEnd) {
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x4000));
    DevSim::Options slow, fast;
    slow.charUsec = 86.8; // 115200 8N1
    auto sims = devices({slow, fast});
    for (auto& sim : sims) sim->disconnectDevice();
    braxel::RecordingMessages seam;
    seam.leaveOpen = true;
    seam.nextAnswer = true; // what a late Return would have answered
    braxel::setMessageSeam(&seam);
    {
        StationWindow window({"Line 7", ports(sims).split(','), true, "order 9"});
        window.show();
        ASSERT_TRUE(waitUntil([&] { return !window.recordOpening(); }));
        for (auto& sim : sims) ASSERT_TRUE(waitUntil([&] { return sim->framesUnheard >= 7; }));
        sims[0]->connectDevice();
        ASSERT_TRUE(waitUntil([&] { return sims[0]->writeFrames > 0; }));
        sims[1]->connectDevice();
        ASSERT_TRUE(waitUntil([&] { return window.busyCount() == 2; }));
        window.findChild<QPushButton*>("stop")->click(); // returns once the question has gone
        EXPECT_EQ(seam.withdrawn, 1);
        ASSERT_EQ(seam.texts.size(), 1);
        EXPECT_EQ(seam.texts[0], "2 devices are being written. Stop them (their records say Cancelled)?");
        EXPECT_EQ(seam.rewordings, QStringList{"A device is being written. Stop it (its record says Cancelled)?"});
        EXPECT_EQ(window.busyCount(), 0);
        EXPECT_FALSE(window.findChild<QCheckBox*>("plugAndWrite")->isChecked()); // stopped, as asked
        seam.leaveOpen = false;
    }
    braxel::setMessageSeam(nullptr);
    const QStringList lines = csv(env());
    ASSERT_EQ(lines.size(), 3);
    for (const QString& l : lines.mid(1)) EXPECT_EQ(field(l, "outcome"), "OK") << l.toStdString();
}

// Unticked while a device is written, and the question left open while the window
// goes on (a scan comes in): no new device from the untick, and No lets the write
// end. The box says what the line is, then and afterwards.
TEST_F(StationTabs, UntickedDuringAWriteTheBoxSaysWhatTheLineIs) {
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x8000));
    DevSim::Options slow;
    slow.charUsec = 86.8; // 115200 8N1
    auto sims = devices({slow});
    sims[0]->disconnectDevice();
    braxel::RecordingMessages seam;
    seam.leaveOpen = true;
    seam.openLimitMs = 1500;
    seam.nextAnswer = false; // No: the write goes on
    braxel::setMessageSeam(&seam);
    {
        StationWindow window({"Line 7", {sims[0]->portPath()}, true, "order 12"});
        window.show();
        ASSERT_TRUE(waitUntil([&] { return !window.recordOpening(); }));
        auto* plugAndWrite = window.findChild<QCheckBox*>("plugAndWrite");
        auto* tabBar = window.findChild<QTabWidget*>("tabs")->tabBar();
        auto* tile = window.findChild<StationTile*>();
        ASSERT_TRUE(plugAndWrite && tabBar && tile);
        ASSERT_TRUE(waitUntil([&] { return sims[0]->framesUnheard >= 7; }));
        sims[0]->connectDevice();
        ASSERT_TRUE(waitUntil([&] { return sims[0]->writeFrames > 4; }));
        QTimer::singleShot(300, tabBar, [tabBar] {
            for (const QChar c : QStringLiteral("ORDER-13")) {
                QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(tabBar, &key);
            }
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
            QCoreApplication::sendEvent(tabBar, &enter);
        });
        plugAndWrite->setChecked(false); // returns once No is answered
        ASSERT_EQ(seam.texts.size(), 1);
        EXPECT_FALSE(plugAndWrite->isChecked());
        EXPECT_EQ(window.busyCount(), 1);
        ASSERT_TRUE(waitForCsv([](const QStringList& l) { return l.size() == 2 && field(l[1], "outcome") == "OK"; }));
        // Nothing watches the line now: the result stays, not watched, and the box stays unticked.
        ASSERT_TRUE(waitUntil([&] { return tile->reason().startsWith("NOT WATCHED"); })) << tile->reason().toStdString();
        const int probes = sims[0]->readFrames;
        sims[0]->disconnectDevice();
        sims[0]->connectDevice(); // another device: not written, the line is not armed
        QTest::qWait(1500);
        EXPECT_FALSE(plugAndWrite->isChecked());
        EXPECT_EQ(sims[0]->readFrames, probes);
        seam.leaveOpen = false;
    }
    braxel::setMessageSeam(nullptr);
    EXPECT_EQ(csv(env()).size(), 2);
}

// The batch is the one on screen, fixed while armed: the configuration and the
// label cannot change until Stop; a wheel over the list changes nothing. A device
// left connected across Stop, another configuration and a new start is held until
// it leaves, then the next one is written, with the label as shown.
TEST_F(StationTabs, ABatchIsFixedWhileArmedAndADeviceIsWrittenOnce) {
    QDir().mkpath(home.file("PROJECTS/Field A/bin"));
    auto sims = devices({DevSim::Options()});
    sims[0]->disconnectDevice();
    braxel::RecordingMessages seam;
    braxel::setMessageSeam(&seam);
    {
        StationWindow window({"Line 7", {sims[0]->portPath()}, false, "order 1"});
        window.show();
        ASSERT_TRUE(waitUntil([&] { return !window.recordOpening(); }));
        auto* config = window.findChild<QComboBox*>("config");
        auto* label = window.findChild<QLineEdit*>("label");
        auto* plugAndWrite = window.findChild<QCheckBox*>("plugAndWrite");
        ASSERT_TRUE(config && label && plugAndWrite);
        ASSERT_EQ(config->currentText(), "Line 7");
        // A wheel turned over the list that was not clicked changes nothing.
        QWheelEvent wheel(QPointF(5, 5), config->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(config, &wheel);
        EXPECT_EQ(config->currentText(), "Line 7");
        label->setText("order 2"); // typed, no Enter
        plugAndWrite->setChecked(true);
        EXPECT_FALSE(config->isEnabled());
        EXPECT_FALSE(label->isEnabled());

        const int unheard = sims[0]->framesUnheard;
        ASSERT_TRUE(waitUntil([&] { return sims[0]->framesUnheard >= unheard + 7; }));
        sims[0]->connectDevice();
        ASSERT_TRUE(waitForCsv([](const QStringList& l) { return l.size() == 2 && field(l[1], "outcome") == "OK"; }));
        EXPECT_EQ(field(csv(env())[1], "label"), "order 2");
        // The Service tab leaves a port of the armed line alone, and says so where its results stand.
        auto* service = window.findChild<ServiceTab*>("service");
        ASSERT_TRUE(service);
        service->port->setEditText(sims[0]->portPath());
        const int probes = sims[0]->readFrames;
        service->read->click();
        EXPECT_FALSE(service->reading());
        EXPECT_EQ(service->report->toPlainText(), sims[0]->portPath() + " is held by the Line tab: stop it there, then read it here.");
        ASSERT_TRUE(waitUntil([&] { return sims[0]->readFrames > probes; })); // the line's own probes go on

        // Stop, another configuration, a new start: the device still on the line is held.
        const int writes = sims[0]->writeFrames;
        auto* tile = window.findChild<StationTile*>();
        ASSERT_TRUE(tile);
        ASSERT_TRUE(waitUntil([&] { return tile->word().endsWith(" OK"); }));
        plugAndWrite->setChecked(false);
        ASSERT_TRUE(config->isEnabled());
        // Disarmed, nothing watches the line: the OK stays, said to be no longer watched
        // (an unwritten device may have come in its place).
        ASSERT_TRUE(waitUntil([&] { return tile->reason().startsWith("NOT WATCHED"); })) << tile->reason().toStdString();
        EXPECT_TRUE(tile->word().endsWith(" OK"));
        config->setCurrentIndex(config->findText("Field A"));
        plugAndWrite->setChecked(true);
        const int reads = sims[0]->readFrames;
        ASSERT_TRUE(waitUntil([&] { return sims[0]->readFrames >= reads + 8; })); // probed, and probed again
        EXPECT_EQ(sims[0]->writeFrames, writes);
        EXPECT_EQ(csv(env()).size(), 2);
        // It leaves; the next one is written with the new batch.
        sims[0]->disconnectDevice();
        const int quiet = sims[0]->framesUnheard;
        ASSERT_TRUE(waitUntil([&] { return sims[0]->framesUnheard >= quiet + 7; }));
        sims[0]->connectDevice();
        ASSERT_TRUE(waitForCsv([](const QStringList& l) { return l.size() == 3 && field(l[2], "outcome") != "In progress"; }));
        EXPECT_EQ(field(csv(env())[2], "configuration"), "Field A");
        plugAndWrite->setChecked(false);
    }
    braxel::setMessageSeam(nullptr);
    EXPECT_TRUE(seam.texts.isEmpty()) << seam.texts.join('|').toStdString();
    EXPECT_EQ(QSettings(home.file("braxel-station.ini"), QSettings::IniFormat).value("label").toString(), "order 2");
}

// A firmware file replaced while the batch is armed: no new device is armed, the
// window says what changed, and the batch on screen (its hash) is the new one only
// once the operator arms again.
TEST_F(StationTabs, AFileChangedWhileArmedStopsTheBatch) {
    auto sims = devices({DevSim::Options()});
    sims[0]->disconnectDevice();
    StationWindow window({"Line 7", {sims[0]->portPath()}, true, "order 3"});
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !window.recordOpening(); }));
    auto* plugAndWrite = window.findChild<QCheckBox*>("plugAndWrite");
    auto* summary = window.findChild<QLabel*>("summary");
    auto* status = window.findChild<QLabel*>("status");
    ASSERT_TRUE(plugAndWrite && summary && status);
    ASSERT_TRUE(plugAndWrite->isChecked());
    const QString before = summary->text();
    QFile armedFirmware(home.file("MASTER/sim74390.sim"));
    ASSERT_TRUE(armedFirmware.open(QIODevice::ReadOnly));
    const QByteArray armedBytes = armedFirmware.readAll();
    armedFirmware.close();
    ASSERT_TRUE(waitUntil([&] { return sims[0]->framesUnheard >= 7; }));
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x2000));
    ASSERT_TRUE(waitUntil([&] { return !plugAndWrite->isChecked(); }));
    EXPECT_TRUE(status->text().contains("Changed on disk while armed: " + QDir::toNativeSeparators(home.file("MASTER/sim74390.sim"))))
        << status->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return summary->text() != before; }));
    EXPECT_TRUE(summary->text().contains(braxel::fileSha256(home.file("MASTER/sim74390.sim")).left(12))) << summary->text().toStdString();
    // Put back as it was: still disarmed, and the status says why.
    writeFile(home.file("MASTER/sim74390.sim"), armedBytes);
    ASSERT_TRUE(waitUntil([&] { return summary->text() == before; })) << summary->text().toStdString();
    EXPECT_FALSE(plugAndWrite->isChecked());
    EXPECT_FALSE(status->text().contains("Changed on disk")) << status->text().toStdString();
    EXPECT_TRUE(status->text().contains("changed while armed and are as they were again")) << status->text().toStdString();
    // Disarmed: a device connected now is not written.
    sims[0]->connectDevice();
    plugAndWrite->setChecked(true); // armed again: the device on the line is held, not written
    ASSERT_TRUE(waitUntil([&] { return sims[0]->readFrames >= 4; }));
    EXPECT_EQ(sims[0]->writeFrames, 0);
    EXPECT_FALSE(status->text().contains("Changed on disk")) << status->text().toStdString();
    EXPECT_FALSE(status->text().contains("as they were again")) << status->text().toStdString();
}

// A file of the armed batch saved while devices are written: nothing asks, the
// writes end with the armed batch, the station stays disarmed saying what changed,
// and once the new batch is armed the devices still on the line are held. Each
// device is written once.
TEST_F(StationTabs, AFileSavedDuringWritesWritesNoDeviceTwice) {
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x8000));
    DevSim::Options line;
    line.charUsec = 86.8; // 115200 8N1
    auto sims = devices({line, line});
    for (auto& sim : sims) sim->disconnectDevice();
    braxel::RecordingMessages seam;
    braxel::setMessageSeam(&seam);
    {
        StationWindow window({"Line 7", ports(sims).split(','), true, "order 7"});
        window.show();
        ASSERT_TRUE(waitUntil([&] { return !window.recordOpening(); }));
        auto* plugAndWrite = window.findChild<QCheckBox*>("plugAndWrite");
        auto* status = window.findChild<QLabel*>("status");
        auto* summary = window.findChild<QLabel*>("summary");
        for (auto& sim : sims) ASSERT_TRUE(waitUntil([&] { return sim->framesUnheard >= 7; }));
        for (auto& sim : sims) sim->connectDevice();
        ASSERT_TRUE(waitUntil([&] { return window.busyCount() == 2 && sims[0]->writeFrames > 4 && sims[1]->writeFrames > 4; }));
        writeFile(home.file("MASTER/sim74390.sim"), firmware(0x2000));
        ASSERT_TRUE(waitUntil([&] { return !plugAndWrite->isChecked(); }));
        EXPECT_TRUE(status->text().contains("Changed on disk while armed")) << status->text().toStdString();
        // Ticked again at once, while the writes end: the old batch is not armed again.
        plugAndWrite->setChecked(true);
        EXPECT_FALSE(plugAndWrite->isChecked());
        EXPECT_TRUE(status->text().contains("Not armed: the batch's files changed on disk")) << status->text().toStdString();
        ASSERT_TRUE(waitUntil([&] { return window.busyCount() == 0; }));
        // The bar shows the new batch once nothing is written; nothing is armed with it.
        ASSERT_TRUE(waitUntil([&] { return summary->text().contains(braxel::fileSha256(home.file("MASTER/sim74390.sim")).left(12)); }));
        EXPECT_TRUE(summary->text().contains("8192 bytes")) << summary->text().toStdString();
        EXPECT_FALSE(plugAndWrite->isChecked());
        EXPECT_TRUE(status->text().contains("Changed on disk while armed")) << status->text().toStdString();
        for (auto& sim : sims) EXPECT_EQ(sim->memory(0, 0x004000, 0x8000), firmware(0x8000)); // the armed batch's
        // Armed again with the new batch: the devices on the line are held.
        plugAndWrite->setChecked(true);
        EXPECT_FALSE(status->text().contains("Changed on disk")) << status->text().toStdString();
        const int writes = sims[0]->writeFrames + sims[1]->writeFrames;
        for (auto& sim : sims) {
            const int from = sim->framesReceived;
            ASSERT_TRUE(waitUntil([&] { return sim->framesReceived >= from + 8; }));
        }
        EXPECT_EQ(sims[0]->writeFrames + sims[1]->writeFrames, writes);
        plugAndWrite->setChecked(false);
    }
    braxel::setMessageSeam(nullptr);
    EXPECT_TRUE(seam.texts.isEmpty()) << seam.texts.join('|').toStdString(); // no question nobody asked for
    const QStringList lines = csv(env());
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    for (const QString& l : lines.mid(1)) EXPECT_EQ(field(l, "outcome"), "OK") << l.toStdString();
}

// A barcode scan that no field takes (the label locked while armed, or not clicked):
// refused aloud while the label may not change; after Stop it replaces the label,
// and so does a scan into the clicked label (never appended to it).
TEST_F(StationTabs, AScanReplacesTheLabelOrIsRefusedAloud) {
    auto sims = devices({DevSim::Options()});
    sims[0]->disconnectDevice();
    StationWindow window({"Line 7", {sims[0]->portPath()}, true, "ORDER-51"});
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !window.recordOpening(); }));
    auto* label = window.findChild<QLineEdit*>("label");
    auto* status = window.findChild<QLabel*>("status");
    auto* plugAndWrite = window.findChild<QCheckBox*>("plugAndWrite");
    auto* tabBar = window.findChild<QTabWidget*>("tabs")->tabBar();
    ASSERT_TRUE(label && status && plugAndWrite && tabBar);
    // A scanner types its characters, then Enter, into whatever has the keyboard.
    auto scan = [](QWidget* into, const QString& text) {
        for (const QChar c : text) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(into, &key);
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QCoreApplication::sendEvent(into, &enter);
    };
    ASSERT_TRUE(plugAndWrite->isChecked());
    scan(tabBar, "ORDER-52");
    EXPECT_EQ(label->text(), "ORDER-51");
    EXPECT_TRUE(status->text().contains("Scanned \"ORDER-52\": the batch label cannot change")) << status->text().toStdString();

    plugAndWrite->setChecked(false); // Stop: the label may change
    scan(tabBar, "ORDER-52");
    EXPECT_EQ(label->text(), "ORDER-52");
    EXPECT_FALSE(status->text().contains("Scanned")) << status->text().toStdString();

    // Clicked: the label is selected whole, and the scan takes its place.
    QFocusEvent clicked(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(label, &clicked);
    label->setCursorPosition(3); // where the click put the cursor
    ASSERT_TRUE(waitUntil([&] { return label->selectedText() == "ORDER-52"; }));
    scan(label, "ORDER-53");
    EXPECT_EQ(label->text(), "ORDER-53");
    EXPECT_EQ(QSettings(home.file("braxel-station.ini"), QSettings::IniFormat).value("label").toString(), "ORDER-53");
}

// Ports...: Enter in the path field adds the path and the dialog stays open for the
// next; only OK changes the ports.
TEST_F(StationTabs, EnterInThePortsDialogAddsAPathAndKeepsItOpen) {
    StationWindow window({"Line 7", {home.file("ttyA")}, false, "order 8"});
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !window.recordOpening(); }));
    QPushButton* ports = nullptr;
    for (auto* b : window.findChildren<QPushButton*>())
        if (b->text() == "Ports...") ports = b;
    ASSERT_TRUE(ports);
    bool stayedOpen = false;
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        auto* path = dialog->findChild<QLineEdit*>();
        for (const char* typed : {"ttyB", "ttyC"}) {
            path->setText(home.file(typed));
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
            QCoreApplication::sendEvent(path, &enter);
        }
        stayedOpen = dialog->isVisible() && dialog->result() == 0;
        dialog->findChild<QPushButton*>("portsOk")->click();
    });
    ports->click();
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(window.findChildren<StationTile*>().size(), 3);
}

// Any screen: the window fits 800 x 600 (the tiles scroll there, every button shows),
// and at 1920 x 1080 sixteen tiles show without scrolling, each word a sixth of its
// tile's height at least.
TEST_F(StationTabs, TheWindowFitsSmallScreensAndShowsSixteenTilesOnLargeOnes) {
    QStringList ports;
    for (int i = 0; i < 16; ++i) ports << home.file(QString("ttyNone%1").arg(i));
    StationWindow window({"Line 7", ports, false, "order 1"});
    auto* tabs = window.findChild<QTabWidget*>("tabs");
    ASSERT_TRUE(tabs);
    for (int i = 0; i < tabs->count(); ++i) {
        const QSize least = tabs->widget(i)->minimumSizeHint();
        EXPECT_LE(least.width(), 780) << tabs->tabText(i).toStdString();
        EXPECT_LE(least.height(), 520) << tabs->tabText(i).toStdString();
    }
    EXPECT_LE(window.minimumSizeHint().width(), 800);
    EXPECT_LE(window.minimumSizeHint().height(), 600);
    window.resize(1920, 1080);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !window.recordOpening(); }));
    ASSERT_TRUE(waitUntil([&] { return window.findChild<StationTile*>("tile15") && window.findChild<StationTile*>("tile15")->isVisible(); }));
    QCoreApplication::processEvents();
    auto* scroll = window.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    for (auto* tile : window.findChildren<StationTile*>()) {
        const QRect r(tile->mapTo(scroll->viewport(), QPoint(0, 0)), tile->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(r)) << tile->objectName().toStdString();
        auto* word = tile->findChild<QLabel*>("result");
        EXPECT_GE(QFontInfo(word->font()).pixelSize() * 6, tile->height()) << tile->objectName().toStdString();
    }
}

// Each state a word of its own, told apart by its symbol as well as its colour;
// "unplug" only where a device was.
TEST(TileLook, EachStateItsWordSymbolAndColour) {
    using State = production::StationPort::State;
    auto view = [](State s, Outcome result = Outcome::In_Progress, bool ok = false) {
        production::StationPort::View v;
        v.state = s;
        v.result = result;
        v.ok = ok;
        v.percent = 42;
        v.outcome = text(result);
        v.reason = "why";
        return v;
    };
    const struct {
        production::StationPort::View v;
        const char* word;
        bool unplug;
    } cases[] = {
        {view(State::Off), "NOT ARMED", false},
        {view(State::NoSuchPort), "NO SUCH PORT", false},
        {view(State::Absent), "ADAPTER GONE", false},
        {view(State::PortError), "PORT ERROR", false},
        {view(State::Waiting), "WAITING", false},
        {view(State::Checking), "CHECKING", false}, // armed, not yet known whether a device is there
        {view(State::Held), "HELD", true}, // told from an empty socket and a written device
        {view(State::Writing), "WRITING 42\u00A0%", false}, // the figure and its sign kept together
        {view(State::Done, Outcome::OK, true), "OK", true},
        {view(State::Done, Outcome::OK, false), "FAILED", true}, // its record was not written
        {view(State::Done, Outcome::Protection), "PROTECTED", true},
        {view(State::Done, Outcome::Unplugged), "UNPLUGGED", false},
        {view(State::Done, Outcome::Device_Not_Found), "NO REPLY", false},
        {view(State::Done, Outcome::Cancelled), "CANCELLED", true},
        {view(State::Done, Outcome::Error_After_Read), "FAILED", true},
    };
    QSet<QString> looks;
    const QStringList families = QFontDatabase::families();
    for (const auto& c : cases) {
        const TileLook l = tileLook(c.v);
        EXPECT_EQ(l.word, c.word);
        EXPECT_EQ(l.reason.contains("nplug it") || l.reason.contains("Unplug the device"), c.unplug) << c.word;
        EXPECT_FALSE(l.symbol.isEmpty()) << c.word;
        // Drawn, not an empty box: some font of the system has it.
        const char32_t symbol = l.symbol.toUcs4().value(0);
        EXPECT_TRUE(std::any_of(families.begin(), families.end(), [&](const QString& f) {
            return QFontMetrics(QFont(f)).inFontUcs4(symbol);
        })) << c.word << " U+" << std::hex << uint32_t(symbol);
        looks << l.word + l.symbol + l.colour;
    }
    EXPECT_TRUE(tileLook(view(State::Done, Outcome::Error_After_Read)).reason.startsWith("Error After Read: why"));
    EXPECT_EQ(looks.size(), 14); // the same word only for the same outcome (FAILED)
    // After Stop a tile keeps what its last device got, said to be no longer watched.
    auto kept = view(State::Off, Outcome::Cancelled);
    kept.watched = false;
    EXPECT_EQ(tileLook(kept).word, "CANCELLED");
    EXPECT_TRUE(tileLook(kept).reason.startsWith("NOT WATCHED")) << tileLook(kept).reason.toStdString();
}

// Slips of a line's day: a scanner's spaces press no button that writes or arms;
// Start all shows its results; an adapter pulled and plugged back with its written
// device still on the line is held, not written again; a held device swapped faster
// than a second is told apart by what it holds, and written.
TEST_F(StationTabs, SlipsOfTheDayWriteNothingTwice) {
    auto sims = devices({DevSim::Options()});
    const QString line = home.file("line0");
    ASSERT_TRUE(QFile::link(sims[0]->portPath(), line));
    StationWindow window({"Line 7", {line}, false, "order 4"});
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !window.recordOpening(); }));
    for (const char* name : {"plugAndWrite"})
        EXPECT_EQ(window.findChild<QWidget*>(name)->focusPolicy(), Qt::NoFocus);
    for (auto* b : window.findChildren<QPushButton*>()) {
        if (b->text() == "Start all" || b->text() == "Stop") {
            EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->text().toStdString();
        }
    }
    auto* tile = window.findChild<StationTile*>("tile0");
    auto* startAll = [&] {
        for (auto* b : window.findChildren<QPushButton*>())
            if (b->text() == "Start all") return b;
        return static_cast<QPushButton*>(nullptr);
    }();
    ASSERT_TRUE(tile && startAll);
    auto* stop = [&] {
        for (auto* b : window.findChildren<QPushButton*>())
            if (b->text() == "Stop") return b;
        return static_cast<QPushButton*>(nullptr);
    }();
    ASSERT_TRUE(stop);
    EXPECT_FALSE(stop->isEnabled()); // nothing armed or writing: nothing to stop
    startAll->click();
    ASSERT_TRUE(waitUntil([&] { return tile->word().endsWith(" OK"); })) << tile->word().toStdString();
    const int written = sims[0]->writeFrames;

    // Armed with the written device on the line: held. Its adapter goes and returns.
    window.findChild<QCheckBox*>("plugAndWrite")->setChecked(true);
    EXPECT_TRUE(stop->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return tile->word().endsWith("HELD"); }));
    sims[0]->removeAdapter();
    QFile::remove(line);
    ASSERT_TRUE(waitUntil([&] { return tile->word().endsWith("ADAPTER GONE"); }));
    ASSERT_TRUE(sims[0]->returnAdapter()); // the same device, still written
    ASSERT_TRUE(QFile::link(sims[0]->portPath(), line));
    const int reads = sims[0]->readFrames;
    ASSERT_TRUE(waitUntil([&] { return sims[0]->readFrames >= reads + 8; }));
    EXPECT_EQ(sims[0]->writeFrames, written);
    EXPECT_TRUE(tile->word().endsWith("HELD")) << tile->word().toStdString();

    // Swapped for a new device at once: another configuration block, written.
    sims[0]->connectDevice();
    ASSERT_TRUE(waitForCsv([](const QStringList& l) { return l.size() == 3 && field(l[2], "outcome") == "OK"; }));
    EXPECT_GT(sims[0]->writeFrames, written);
}

// A shared server that takes the connection and never answers (a loopback socket
// nobody accepts from): the window is there and answers at once, says the record
// is being opened and arms nothing meanwhile; once the server's deadline has
// passed, the ports are armed and the window says the records wait here; once a
// device is written, the line's status counts the records that wait, and why.
TEST_F(StationTabs, TheWindowAnswersWhileTheServerDoesNot) {
    int listener = -1;
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(silentServer(&listener, &port));
    qputenv("BRAXEL_RECORDS", QString("postgresql://braxel@127.0.0.1:%1/records").arg(port).toLocal8Bit());
    auto sims = devices({DevSim::Options()});
    sims[0]->disconnectDevice();
    {
        StationWindow window({"Line 7", {sims[0]->portPath()}, true, "order 5"});
        window.show();
        EXPECT_TRUE(window.recordOpening());
        auto* status = window.findChild<QLabel*>("status");
        EXPECT_TRUE(status->text().contains("Opening the production record")) << status->text().toStdString();
        // The event loop runs; no port asks for a device before the record can be kept.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(window.recordOpening());
        EXPECT_EQ(sims[0]->framesUnheard, 0);
        ASSERT_TRUE(waitUntil([&] { return !window.recordOpening(); }));
        EXPECT_TRUE(status->text().contains("does not answer")) << status->text().toStdString();
        ASSERT_TRUE(waitUntil([&] { return sims[0]->framesUnheard >= 7; })); // armed now
        EXPECT_FALSE(status->text().contains("waits for the server")) << status->text().toStdString();
        // A device written: its record waits, and the line's status says so, with why.
        sims[0]->connectDevice();
        ASSERT_TRUE(waitUntil([&] { return status->text().contains("1 record waits for the server: "); }))
            << status->text().toStdString();
        EXPECT_TRUE(status->text().contains("no answer")) << status->text().toStdString();
    }
    ::close(listener);
    qunsetenv("BRAXEL_RECORDS");
}

namespace {
QStringList g_warnings;
// What Qt says of connections and threads (not of the offscreen platform's limits).
void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg && (text.contains("thread") || text.contains("Sql") || text.contains("connection")))
        g_warnings << text;
}
} // namespace

// The tab opened and closed again and again, while it reads and after, on a
// journal and on a server that does not answer: its reader's connections end on
// the reader's thread, and Qt has nothing to say about it.
TEST_F(StationTabs, TheRecordTabOpensAndClosesCleanly) {
    auto sims = devices({DevSim::Options()});
    ASSERT_EQ(cli({"flash", config(), "--ports", sims[0]->portPath()}).code, 0);
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    const std::shared_ptr<void> restore(nullptr, [previous](void*) { qInstallMessageHandler(previous); });
    for (int i = 0; i < 12; ++i) {
        RecordTab tab(store(), i % 3 == 2 ? "postgresql://braxel@127.0.0.1:1/records" : QString());
        tab.show();
        if (i % 2 == 0) {
            ASSERT_TRUE(waitUntil([&] { return !tab.loading() && tab.model->rowCount() == 1; }));
        }
    }
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join('\n').toStdString();
}

// Stop (a disarm) and close (the port ended) at a moment drawn at random around a
// device's appearance, again and again on three lines at the line's speed: a port
// stopped while it probed sends no write frame at all, a write that had begun
// sends at most the frame in flight and its record says Cancelled. The seed is
// printed; BRAXEL_SOAK_SEED runs one again, BRAXEL_SOAK_SECONDS sets the length.
TEST_F(StationTabs, StopAndCloseAtAnyMomentWriteNothingMore) {
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x8000));
    UComon::Set_Folders(home.path()); // as the station sets them
    records::Session session("braxel-station test");
    ASSERT_EQ(session.open(), records::Session::Opened::Ready) << session.problem().toStdString();
    auto prepared = production::prepareJob({config(), Update_What::Both, true});
    ASSERT_TRUE(prepared->ready()) << (prepared->problem ? prepared->problem->detail.toStdString() : std::string());
    Soak soak("stops");
    DevSim::Options line;
    line.charUsec = 86.8; // 115200 8N1
    auto sims = devices({line, line, line});
    // Frames that change a device: erases and writes.
    auto changes = [](const DevSim& sim) { return sim.writeFrames + sim.eraseFrames; };
    int round = 0, stoppedProbing = 0, stoppedWriting = 0;
    while (soak.goOn()) {
        const QString label = QString("stop-%1").arg(++round);
        auto job = std::make_shared<production::StationJob>();
        job->job = prepared;
        job->journal = [&session, label] { return session.journal({label, "Line 7", QString()}); };
        std::vector<std::unique_ptr<production::StationPort>> ports;
        std::vector<int> unheard;
        for (auto& sim : sims) {
            sim->disconnectDevice();
            unheard.push_back(sim->framesUnheard);
            ports.push_back(std::make_unique<production::StationPort>(sim->portPath()));
            ports.back()->arm(round, job);
        }
        // Armed on empty lines: the devices come after.
        for (size_t i = 0; i < sims.size(); ++i) ASSERT_TRUE(waitUntil([&] { return sims[i]->framesUnheard >= unheard[i] + 7; }));
        std::vector<int> before;
        for (auto& sim : sims) before.push_back(changes(*sim)), sim->connectDevice();
        // Around the appearance (a probe every 250 ms, then the protection read), or
        // once a device's write has begun.
        if (soak.random.bounded(2u) == 0) {
            QThread::msleep(soak.random.bounded(1200u));
        } else {
            ASSERT_TRUE(waitUntil([&] { return changes(*sims[0]) > before[0]; }));
            QThread::msleep(soak.random.bounded(400u));
        }
        const bool close = soak.random.bounded(2u) == 1;
        std::vector<int> beforeStop, atStop;
        for (auto& sim : sims) beforeStop.push_back(changes(*sim));
        for (auto& p : ports) {
            if (close) {
                p->requestStop("cancelled: the station was closed");
            } else {
                p->cancel("cancelled by the user");
            }
        }
        // Once Stop has returned, nothing new begins: at most the frame in flight.
        for (auto& sim : sims) atStop.push_back(changes(*sim));
        if (close) {
            ports.clear(); // each thread joined
        } else {
            for (auto& p : ports) ASSERT_TRUE(waitUntil([&] { return !p->busy(); }));
        }
        for (auto& sim : sims) drained(*sim); // a frame sent late has arrived by now
        const QStringList lines = csv(env());
        for (size_t i = 0; i < sims.size(); ++i) {
            const int sent = changes(*sims[i]) - before[i], late = changes(*sims[i]) - atStop[i];
            const QString where = QString("seed %1, round %2 (%3), line %4").arg(soak.seed).arg(round).arg(close ? "close" : "stop").arg(i);
            EXPECT_LE(late, 1) << where.toStdString();
            ++(beforeStop[i] == before[i] ? stoppedProbing : stoppedWriting);
            if (sent == 0) continue;
            QString record;
            for (const QString& l : lines)
                if (field(l, "label") == label && field(l, "port") == sims[i]->portPath()) record = l;
            const QString outcome = field(record, "outcome");
            EXPECT_TRUE(outcome == "Cancelled" || outcome == "OK") << where.toStdString() << " " << record.toStdString();
        }
        ports.clear();
    }
    std::printf("%d rounds: %d lines stopped while probing, %d while writing\n", round, stoppedProbing, stoppedWriting);
    EXPECT_GT(stoppedWriting, 0); // the moments drawn reached into writes
}

// A tile's figure is the whole run's (firmware and configuration, each written and
// read back): it only grows, from nothing to all of it.
TEST_F(StationTabs, TheFigureOfAWriteNeverGoesBack) {
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x4000));
    UComon::Set_Folders(home.path());
    auto prepared = production::prepareJob({config(), Update_What::Both, true});
    ASSERT_TRUE(prepared->ready());
    records::Session session("braxel-station test");
    ASSERT_EQ(session.open(), records::Session::Opened::Ready) << session.problem().toStdString();
    auto job = std::make_shared<production::StationJob>();
    job->job = prepared;
    job->journal = [&session] { return session.journal({"figures", "Line 7", QString()}); };
    DevSim::Options line;
    line.charUsec = 86.8; // 115200 8N1
    auto sims = devices({line});
    sims[0]->disconnectDevice();
    production::StationPort port(sims[0]->portPath());
    port.arm(1, job);
    ASSERT_TRUE(waitUntil([&] { return sims[0]->framesUnheard >= 7; }));
    sims[0]->connectDevice();
    ASSERT_TRUE(waitUntil([&] { return port.busy(); }, 1));
    // Looked at once after each frame the device got: the write's own pace, not the machine's.
    QList<int> seen;
    auto frames = [&] { return sims[0]->framesReceived.load(); };
    while (port.busy()) {
        const int p = port.view().percent, at = frames();
        if (seen.isEmpty() || seen.last() != p) seen << p;
        ASSERT_TRUE(waitUntil([&] { return frames() != at || !port.busy(); }, 1));
    }
    ASSERT_EQ(port.view().result, Outcome::OK);
    EXPECT_GE(seen.size(), 10);
    EXPECT_GE(seen.last(), 95);
    for (int i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]) << "went back after " << i << " figures";
}
