// The station's Record tab on a year of records: how long the database takes to
// give a page, the sums for the chart and the filters' values, in the station's
// journal (SQLite) and on a shared server (PostgreSQL).
// Usage: bench_records [--server postgresql://...]  (an empty database of the server's;
// without it, a server of its own on loopback when PostgreSQL is installed here)
// Last line: rows=N open_ms=O page_ms=P week_ms=W year_ms=Y port_ms=T label_ms=L
//            [pg_open_ms=.. pg_page_ms=.. pg_week_ms=.. pg_year_ms=.. pg_port_ms=.. pg_label_ms=..]
//   O: opening a view (a server's connection, its table checked); not in the others
//   P: the newest page of 200 rows of the last seven days, with their count, the
//      view's first reading
//   W: page, sums and filter values for the last seven days, the view's first reading
//      (what the tab asks when it opens; goal at most 250 ms)
//   Y: the same for the whole year with the outcome "not OK", next on that view
//      (a filter the user chose; goal at most 100 ms)
//   T, L: the same for the whole year of one port, of one label
//   pg_*: the same on the server, the same records in its table
// Each is the median of five views; the lines before the last split the year's
// reading into page, sums and values.
#include "records/RecordView.h"
#include "records/Records.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <unistd.h>

namespace {

const QStringList Columns{"uid", "time", "station", "port", "label", "configuration", "hardware_type", "asked", "init",
                          "firmware", "project", "outcome", "bytes_written", "bytes_verified", "seconds", "blocks_retried",
                          "version", "reason"};

// A year at a busy station: 16 ports, about 1400 devices a day, 4 % failing.
int fill(const QString& file) {
    records::RecordStore store; // the layout, its index and its sums, as a station makes them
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

// A PostgreSQL server of the bench's own on loopback, as the tests make one.
class Server {
public:
    Server() {
        QDirIterator it("/usr/lib/postgresql", {"initdb"}, QDir::Files, QDirIterator::Subdirectories);
        m_bin = it.hasNext() ? QFileInfo(it.next()).path() : QString();
        if (m_bin.isEmpty()) return;
        m_root = ::geteuid() == 0;
        if (m_root) QProcess::execute("chown", {"postgres", m_dir.path()});
        m_data = m_dir.path() + "/data";
        m_port = 20000 + int(QCoreApplication::applicationPid() % 20000);
        const QString options = QString("-c listen_addresses=127.0.0.1 -c port=%1 -c unix_socket_directories=%2 -c fsync=off")
                                    .arg(m_port)
                                    .arg(m_dir.path());
        m_up = tool("initdb", {"-D", m_data, "--auth=trust", "-U", "braxel", "--no-sync"}) &&
               tool("pg_ctl", {"-D", m_data, "-o", options, "-l", m_dir.path() + "/log", "-w", "start"}) &&
               tool("createdb", {"-h", "127.0.0.1", "-p", QString::number(m_port), "-U", "braxel", "line"});
    }
    ~Server() {
        if (m_up) tool("pg_ctl", {"-D", m_data, "-m", "fast", "-w", "stop"});
    }
    QString url() const { return m_up ? QString("postgresql://braxel@127.0.0.1:%1/line").arg(m_port) : QString(); }

private:
    bool tool(const QString& name, const QStringList& args) const {
        QProcess p;
        if (m_root) p.start("runuser", QStringList{"-u", "postgres", "--", m_bin + "/" + name} + args);
        else p.start(m_bin + "/" + name, args);
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QTemporaryDir m_dir;
    QString m_bin, m_data;
    int m_port = 0;
    bool m_root = false, m_up = false;
};

// The journal's records onto the server's table, its sums kept by their triggers
// as a station's inserts are.
bool copy(const QString& file, const QString& url) {
    records::RecordView first; // the table and its sums, as a reader makes them
    QString error;
    if (!first.open(file, url, &error) || !first.source().server) {
        std::fprintf(stderr, "bench_records: the server %s: %s%s\n", qPrintable(url), qPrintable(error),
                     qPrintable(first.source().why));
        return false;
    }
    const QUrl u(url);
    QSqlDatabase to = QSqlDatabase::addDatabase("QPSQL", "to");
    to.setHostName(u.host());
    to.setPort(u.port(5432));
    to.setUserName(u.userName());
    to.setPassword(u.password());
    to.setDatabaseName(u.path().mid(1));
    QSqlDatabase from = QSqlDatabase::addDatabase("QSQLITE", "from");
    from.setDatabaseName(file);
    if (!to.open() || !from.open()) {
        std::fprintf(stderr, "bench_records: %s%s\n", qPrintable(to.lastError().text()), qPrintable(from.lastError().text()));
        return false;
    }
    QSqlQuery w(to), r(from);
    r.setForwardOnly(true);
    r.exec("SELECT " + Columns.join(", ") + " FROM records ORDER BY time");
    constexpr int Batch = 1000;
    QStringList one;
    for (int i = 0; i < Columns.size(); ++i) one << "?";
    const QString row = "(" + one.join(", ") + ")";
    QVariantList values;
    int rows = 0;
    auto flush = [&] {
        if (rows == 0) return true;
        w.prepare(QString("INSERT INTO records (%1) VALUES %2").arg(Columns.join(", "), QStringList(rows, row).join(", ")));
        for (const QVariant& v : values) w.addBindValue(v);
        const bool ok = w.exec();
        if (!ok) std::fprintf(stderr, "bench_records: %s\n", qPrintable(w.lastError().text()));
        values.clear();
        rows = 0;
        return ok;
    };
    // A transaction a batch, the sums vacuumed now and then: as a server's own
    // vacuum keeps tables whose rows are counted up at every insert.
    int batches = 0;
    while (r.next()) {
        for (int i = 0; i < Columns.size(); ++i) values << r.value(i);
        if (++rows == Batch && !flush()) return false;
        if (rows == 0 && ++batches % 20 == 0) w.exec("VACUUM record_sums, record_values");
    }
    if (!flush()) return false;
    w.exec("VACUUM ANALYZE");
    return true;
}

struct Reading {
    double all = 0, page = 0, summary = 0, choices = 0;
};

// What the tab asks for one filter: milliseconds.
Reading ask(records::RecordView& view, const records::RecordFilter& filter, bool pageOnly) {
    QElapsedTimer clock;
    clock.start();
    Reading r;
    QString error;
    QList<records::DeviceRecord> rows;
    qint64 total = 0;
    records::RecordSummary sums;
    records::FilterChoices choices;
    records::RecordFilter range;
    range.from = filter.from;
    range.until = filter.until;
    bool ok = view.page(filter, 0, 200, &rows, &total, &error);
    r.page = clock.nsecsElapsed() / 1e6;
    if (!pageOnly) {
        ok = ok && view.summary(filter, &sums, &error);
        r.summary = clock.nsecsElapsed() / 1e6 - r.page;
        ok = ok && view.choices(range, &choices, &error);
        r.choices = clock.nsecsElapsed() / 1e6 - r.page - r.summary;
    }
    if (!ok) std::fprintf(stderr, "bench_records: %s\n", qPrintable(error));
    r.all = clock.nsecsElapsed() / 1e6;
    return r;
}

// A view opened as the tab opens its own: milliseconds.
double open(records::RecordView& view, const QString& file, const QString& url) {
    QElapsedTimer clock;
    clock.start();
    QString error;
    if (!view.open(file, url, &error)) std::fprintf(stderr, "bench_records: %s\n", qPrintable(error));
    if (!url.isEmpty() && !view.source().server) std::fprintf(stderr, "bench_records: the server was not read\n");
    return clock.nsecsElapsed() / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The figures of one place (the journal, or the server with `url`), as "name=ms" fields.
QString measure(const QString& file, const QString& url, const QString& prefix) {
    records::RecordFilter week;
    week.from = QDateTime(QDate::currentDate().addDays(-6), QTime(0, 0));
    records::RecordFilter year;
    year.outcome = records::RecordFilter::Not_OK;
    records::RecordFilter port;
    port.port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A53-if00-port0";
    records::RecordFilter label;
    label.label = "order 100";
    std::vector<double> opening, page, weekly, yearly, byPort, byLabel, parts[3];
    for (int i = 0; i < 5; ++i) {
        {
            records::RecordView first;
            opening.push_back(open(first, file, url));
            page.push_back(ask(first, week, true).all);
        }
        // The tab's first reading, then filters chosen on its connection.
        records::RecordView view;
        open(view, file, url);
        weekly.push_back(ask(view, week, false).all);
        const Reading y = ask(view, year, false);
        yearly.push_back(y.all);
        parts[0].push_back(y.page);
        parts[1].push_back(y.summary);
        parts[2].push_back(y.choices);
        byPort.push_back(ask(view, port, false).all);
        byLabel.push_back(ask(view, label, false).all);
    }
    std::printf("%s: opening %.1f ms; the year: page %.1f ms, sums %.1f ms, values %.1f ms\n",
                url.isEmpty() ? "journal" : "server", median(opening), median(parts[0]), median(parts[1]), median(parts[2]));
    return QString("%1open_ms=%7 %1page_ms=%2 %1week_ms=%3 %1year_ms=%4 %1port_ms=%5 %1label_ms=%6")
        .arg(prefix)
        .arg(median(page), 0, 'f', 1)
        .arg(median(weekly), 0, 'f', 1)
        .arg(median(yearly), 0, 'f', 1)
        .arg(median(byPort), 0, 'f', 1)
        .arg(median(byLabel), 0, 'f', 1)
        .arg(median(opening), 0, 'f', 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString url;
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == "--server") url = args[1];
    else if (!args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_records [--server postgresql://user@host:port/database]\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("records.sqlite");
    const int rows = fill(file);
    if (rows < 0) return 1;
    QSqlDatabase::removeDatabase("fill");
    QString line = QString("rows=%1 ").arg(rows) + measure(file, QString(), QString());
    std::unique_ptr<Server> own;
    if (url.isEmpty()) {
        own = std::make_unique<Server>();
        url = own->url();
        if (url.isEmpty()) std::printf("no PostgreSQL server here: the journal alone\n");
    }
    if (!url.isEmpty()) {
        if (!copy(file, url)) return 1;
        QSqlDatabase::removeDatabase("to");
        QSqlDatabase::removeDatabase("from");
        line += " " + measure(file, url, "pg_");
    }
    std::printf("%s\n", qPrintable(line));
    return 0;
}
