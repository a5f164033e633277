// The station's Record tab on a year of records: how long the database takes to
// give a page, the sums for the chart and the filters' values.
// Last line: rows=N page_ms=P week_ms=W year_ms=Y
//   P: the newest page of 200 rows of the last seven days, with their count
//   W: page, sums and filter values for the last seven days (what the tab asks
//      when it opens; goal at most 250 ms)
//   Y: the same for the whole year with the outcome "not OK" (goal at most 3000 ms)
// Each is the median of five readings on a fresh connection.
#include "records/RecordView.h"
#include "records/Records.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// A year at a busy station: 16 ports, about 1400 devices a day, 4 % failing.
int fill(const QString& file) {
    records::RecordStore store; // the layout and its index, as a station makes them
    QString error;
    if (!store.open(file, QString(), &error)) {
        std::fprintf(stderr, "bench_records: %s\n", qPrintable(error));
        return -1;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
    db.setDatabaseName(file);
    db.open();
    QSqlQuery q(db);
    q.exec("PRAGMA synchronous=OFF");
    q.exec("BEGIN");
    q.prepare("INSERT INTO records (uid, time, station, port, label, configuration, hardware_type, asked, init, firmware,"
              " project, outcome, bytes_written, bytes_verified, seconds, blocks_retried, version, reason)"
              " VALUES (?, ?, 'bench', ?, ?, ?, 'GW74390-A1', 'FW FR PW PR', 'OK', ?, ?, ?, 133120, 133120, 6.9, 0, '2.003', ?)");
    std::mt19937 random(7);
    const QStringList failures{"PROTECTION", "Unplugged", "Device Not Found", "Error"};
    const QDateTime end = QDateTime::currentDateTimeUtc();
    QDateTime t = end.addDays(-365);
    int n = 0;
    while (t < end) {
        t = t.addMSecs(40000 + qint64(random() % 40000));
        const bool ok = random() % 25 != 0;
        const QString outcome = ok ? QStringLiteral("OK") : failures[int(random() % failures.size())];
        q.addBindValue(QStringLiteral("bench-%1").arg(n++));
        q.addBindValue(t.toString(Qt::ISODateWithMs));
        q.addBindValue(QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5%1-if00-port0").arg(random() % 16));
        q.addBindValue(QStringLiteral("order %1").arg(n / 2000));
        q.addBindValue(QStringLiteral("Line %1").arg(random() % 3 + 7));
        q.addBindValue(ok ? "OK" : "Error");
        q.addBindValue(ok ? "OK" : "Waiting...");
        q.addBindValue(outcome);
        q.addBindValue(ok ? QStringLiteral("") : QStringLiteral("the port went away during the firmware write"));
        if (!q.exec()) {
            std::fprintf(stderr, "bench_records: %s\n", qPrintable(q.lastError().text()));
            return -1;
        }
    }
    q.exec("COMMIT");
    db.close();
    return n;
}

// What the tab asks for one filter, on a fresh connection: milliseconds.
double ask(const QString& file, const records::RecordFilter& filter, bool pageOnly) {
    QElapsedTimer clock;
    clock.start();
    records::RecordView view;
    QString error;
    QList<records::DeviceRecord> rows;
    qint64 total = 0;
    records::RecordSummary sums;
    records::FilterChoices choices;
    bool ok = view.open(file, QString(), &error) && view.page(filter, 0, 200, &rows, &total, &error);
    if (!pageOnly) ok = ok && view.summary(filter, &sums, &error) && view.choices(filter, &choices, &error);
    if (!ok) std::fprintf(stderr, "bench_records: %s\n", qPrintable(error));
    return clock.nsecsElapsed() / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath("records.sqlite");
    const int rows = fill(file);
    if (rows < 0) return 1;
    QSqlDatabase::removeDatabase("fill");
    records::RecordFilter week;
    week.from = QDateTime(QDate::currentDate().addDays(-6), QTime(0, 0));
    records::RecordFilter year;
    year.outcome = records::RecordFilter::Not_OK;
    std::vector<double> page, weekly, yearly;
    for (int i = 0; i < 5; ++i) {
        page.push_back(ask(file, week, true));
        weekly.push_back(ask(file, week, false));
        yearly.push_back(ask(file, year, false));
    }
    std::printf("rows=%d page_ms=%.1f week_ms=%.1f year_ms=%.1f\n", rows, median(page), median(weekly), median(yearly));
    return 0;
}
