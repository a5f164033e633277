#include "records/Records.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUuid>
#include <QVariant>

#include <atomic>

namespace records {

const QStringList& DeviceRecord::columns() {
    static const QStringList c{"time", "station", "port", "label", "configuration", "hardware_type",
                               "firmware_file", "firmware_sha256", "image_file", "image_sha256", "asked",
                               "init", "firmware", "project", "outcome", "bytes_written", "bytes_verified",
                               "seconds", "blocks_retried", "version"};
    return c;
}

QStringList DeviceRecord::values() const {
    return {time.toUTC().toString(Qt::ISODateWithMs), station, port, label, configuration, hardware_type,
            firmware_file, firmware_sha256, image_file, image_sha256, asked, init, firmware, project, outcome,
            QString::number(bytes_written), QString::number(bytes_verified), QString::number(seconds, 'f', 1),
            QString::number(blocks_retried), version};
}

DeviceRecord DeviceRecord::fromReport(const RunReport& report) {
    DeviceRecord r;
    r.port = report.port;
    r.asked = report.asked;
    r.init = look(report.init).text;
    r.firmware = look(report.firmware).text;
    r.project = look(report.project).text;
    r.outcome = report.outcome;
    r.firmware_file = report.firmware_file;
    r.firmware_sha256 = report.firmware_sha256;
    r.image_file = report.image_file;
    r.image_sha256 = report.image_sha256;
    r.bytes_written = report.bytes_written;
    r.bytes_verified = report.bytes_verified;
    r.seconds = report.seconds;
    r.blocks_retried = report.blocks_retried;
    return r;
}

QString csvField(const QString& value) {
    if (!value.contains(QRegularExpression(QStringLiteral("[,\"\\r\\n]")))) return value;
    QString v = value;
    v.replace(u'"', QStringLiteral("\"\""));
    return u'"' + v + u'"';
}

QString DeviceRecord::csvLine() const {
    QStringList fields;
    for (const QString& v : values()) fields << csvField(v);
    return fields.join(u',');
}

QString stationName() { return QSysInfo::machineHostName(); }

QString defaultRecordsFile(const QString& programFolder) { return programFolder + QStringLiteral("/records.sqlite"); }

namespace {

std::atomic<int> g_connections{0};

QString columnList() { return DeviceRecord::columns().join(QStringLiteral(", ")); }

QString createTable(bool local) {
    // The same columns on both; the file also remembers what the server has not taken.
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS records (uid TEXT PRIMARY KEY, time TEXT NOT NULL, station TEXT, port TEXT,"
               " label TEXT, configuration TEXT, hardware_type TEXT, firmware_file TEXT, firmware_sha256 TEXT,"
               " image_file TEXT, image_sha256 TEXT, asked TEXT, init TEXT, firmware TEXT, project TEXT,"
               " outcome TEXT, bytes_written BIGINT, bytes_verified BIGINT, seconds DOUBLE PRECISION,"
               " blocks_retried BIGINT, version TEXT%1)")
        .arg(local ? QStringLiteral(", sent INTEGER NOT NULL DEFAULT 1") : QString());
}

bool insert(QSqlDatabase& db, const DeviceRecord& r, bool local, QString* error) {
    QStringList marks;
    for (int i = 0; i < DeviceRecord::columns().size() + 1 + (local ? 1 : 0); ++i) marks << QStringLiteral("?");
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO records (uid, %1%2) VALUES (%3)%4")
                  .arg(columnList(), local ? QStringLiteral(", sent") : QString(), marks.join(u','),
                       local ? QString() : QStringLiteral(" ON CONFLICT (uid) DO NOTHING")));
    q.addBindValue(r.uid);
    const QStringList v = r.values();
    for (int i = 0; i < v.size(); ++i) {
        const QString& c = DeviceRecord::columns()[i];
        if (c == "bytes_written") q.addBindValue(r.bytes_written);
        else if (c == "bytes_verified") q.addBindValue(r.bytes_verified);
        else if (c == "seconds") q.addBindValue(r.seconds);
        else if (c == "blocks_retried") q.addBindValue(r.blocks_retried);
        else q.addBindValue(v[i]);
    }
    if (local) q.addBindValue(r.sent ? 1 : 0);
    if (q.exec()) return true;
    if (error) *error = q.lastError().text();
    return false;
}

DeviceRecord fromRow(const QSqlQuery& q) {
    DeviceRecord r;
    r.uid = q.value(0).toString();
    r.time = QDateTime::fromString(q.value(1).toString(), Qt::ISODate).toUTC();
    QString* text[] = {&r.station, &r.port, &r.label, &r.configuration, &r.hardware_type, &r.firmware_file,
                       &r.firmware_sha256, &r.image_file, &r.image_sha256, &r.asked, &r.init, &r.firmware,
                       &r.project, &r.outcome};
    for (int i = 0; i < 14; ++i) *text[i] = q.value(2 + i).toString();
    r.bytes_written = q.value(16).toLongLong();
    r.bytes_verified = q.value(17).toLongLong();
    r.seconds = q.value(18).toDouble();
    r.blocks_retried = q.value(19).toLongLong();
    r.version = q.value(20).toString();
    return r;
}

} // namespace

struct RecordStore::Impl {
    QString localName, serverName;
    bool server = false;
    QString host, user, database;
    int port = 5432;

    QSqlDatabase local() const { return QSqlDatabase::database(localName, false); }

    // The server's connection, opened (again) when needed; false when it cannot be reached.
    bool serverUp(QString* error) {
        QSqlDatabase db = QSqlDatabase::database(serverName, false);
        if (db.isOpen()) {
            QSqlQuery ping(db);
            if (ping.exec(QStringLiteral("SELECT 1"))) return true;
            db.close();
        }
        if (!db.open()) {
            if (error) *error = db.lastError().text().trimmed();
            return false;
        }
        QSqlQuery q(db);
        if (!q.exec(createTable(false))) {
            if (error) *error = q.lastError().text().trimmed();
            db.close();
            return false;
        }
        return true;
    }
};

RecordStore::RecordStore() : d(std::make_unique<Impl>()) {
    const int n = ++g_connections;
    d->localName = QStringLiteral("braxel-records-%1").arg(n);
    d->serverName = QStringLiteral("braxel-records-server-%1").arg(n);
}

RecordStore::~RecordStore() {
    for (const QString& name : {d->localName, d->serverName}) {
        if (!QSqlDatabase::contains(name)) continue;
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

bool RecordStore::open(const QString& sqliteFile, const QString& serverUrl, QString* error) {
    if (!serverUrl.isEmpty()) {
        // No password in the address: libpq takes it from PGPASSWORD or ~/.pgpass.
        static const QRegularExpression url(QStringLiteral(
            "^postgres(?:ql)?://([A-Za-z0-9_.-]+)@([A-Za-z0-9_.-]+)(?::([0-9]{1,5}))?/([A-Za-z0-9_.-]+)$"));
        const QRegularExpressionMatch m = url.match(serverUrl);
        if (!m.hasMatch() || (m.captured(3).size() && (m.captured(3).toInt() < 1 || m.captured(3).toInt() > 65535))) {
            // Shown without whatever stands between "//" and "@": it may be a password.
            QString shown = serverUrl;
            shown.replace(QRegularExpression(QStringLiteral("//[^@/]*@")), QStringLiteral("//...@"));
            if (error)
                *error = QStringLiteral("BRAXEL_RECORDS '%1' is not postgresql://USER@HOST[:PORT]/DB "
                                        "(a password goes into PGPASSWORD or ~/.pgpass, never into the address)")
                             .arg(shown);
            return false;
        }
        d->user = m.captured(1);
        d->host = m.captured(2);
        d->port = m.captured(3).isEmpty() ? 5432 : m.captured(3).toInt();
        d->database = m.captured(4);
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            if (error) *error = QStringLiteral("the PostgreSQL driver of Qt is not installed (libqt6sql6-psql)");
            return false;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), d->serverName);
        db.setHostName(d->host);
        db.setPort(d->port);
        db.setUserName(d->user);
        db.setDatabaseName(d->database);
        db.setConnectOptions(QStringLiteral("connect_timeout=3"));
        d->server = true;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        if (error) *error = QStringLiteral("the SQLite driver of Qt is not installed (libqt6sql6-sqlite)");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->localName);
    db.setDatabaseName(sqliteFile);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("records file %1: %2").arg(sqliteFile, why.trimmed());
        db.close();
        return false;
    };
    if (!db.open()) return fail(db.lastError().text());
    QSqlQuery q(db);
    // A finished device's record survives a crash or a power cut once committed.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next()) return fail(q.lastError().text());
    if (q.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
        return fail(QStringLiteral("cannot be written (journal mode %1)").arg(q.value(0).toString()));
    q.finish();
    if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL"))) return fail(q.lastError().text());
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next() || q.value(0).toString() != QStringLiteral("ok"))
        return fail(QStringLiteral("damaged (%1)").arg(q.lastError().isValid() ? q.lastError().text() : q.value(0).toString()));
    q.finish();
    if (!q.exec(createTable(true))) return fail(q.lastError().text());
    // Found out now, not after the first device: can we write?
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) return fail(q.lastError().text());
    q.exec(QStringLiteral("ROLLBACK"));
    return true;
}

bool RecordStore::hasServer() const { return d->server; }

bool RecordStore::append(DeviceRecord& r, QString* error) {
    if (r.uid.isEmpty()) r.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!r.time.isValid()) r.time = QDateTime::currentDateTimeUtc();
    r.sent = !d->server;
    QSqlDatabase db = d->local();
    if (!insert(db, r, true, error)) return false;
    if (d->server) {
        QString why;
        sendPending(&why);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT sent FROM records WHERE uid = ?"));
        q.addBindValue(r.uid);
        r.sent = q.exec() && q.next() && q.value(0).toInt() == 1;
        if (!r.sent && error) *error = why;
    }
    return true;
}

int RecordStore::pendingCount() const {
    QSqlQuery q(d->local());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM records WHERE sent = 0")) || !q.next()) return 0;
    return q.value(0).toInt();
}

int RecordStore::sendPending(QString* error) {
    if (!d->server) return 0;
    QSqlDatabase local = d->local();
    QList<DeviceRecord> waiting;
    {
        QSqlQuery q(local);
        if (q.exec(QStringLiteral("SELECT uid, %1 FROM records WHERE sent = 0 ORDER BY time").arg(columnList())))
            while (q.next()) waiting << fromRow(q);
    }
    if (waiting.isEmpty()) return 0;
    if (!d->serverUp(error)) return int(waiting.size());
    QSqlDatabase server = QSqlDatabase::database(d->serverName, false);
    int left = int(waiting.size());
    for (const DeviceRecord& r : waiting) {
        // Taken at most once: the server ignores a uid it already holds.
        if (!insert(server, r, false, error)) break;
        QSqlQuery mark(local);
        mark.prepare(QStringLiteral("UPDATE records SET sent = 1 WHERE uid = ?"));
        mark.addBindValue(r.uid);
        if (!mark.exec()) break;
        --left;
    }
    return left;
}

bool RecordStore::list(const QDateTime& since, const QString& port, QList<DeviceRecord>* out, QString* error) {
    QSqlDatabase db = d->local();
    if (d->server) {
        if (!d->serverUp(error)) return false;
        db = QSqlDatabase::database(d->serverName, false);
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT uid, %1 FROM records WHERE time >= ? AND (? = '' OR port = ?) ORDER BY time, uid")
                  .arg(columnList()));
    q.addBindValue(since.isValid() ? since.toUTC().toString(Qt::ISODateWithMs) : QStringLiteral(""));
    q.addBindValue(port.isNull() ? QStringLiteral("") : port);
    q.addBindValue(port.isNull() ? QStringLiteral("") : port);
    if (!q.exec()) {
        if (error) *error = q.lastError().text();
        return false;
    }
    while (q.next()) out->append(fromRow(q));
    return true;
}

} // namespace records
