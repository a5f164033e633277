#include "records/ServerConnection.h"

#include "records/RecordsSql.h"
#include "records/ServerLine.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <vector>


namespace records {

using namespace sql;

qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

// The driver's libpq connection, or null.
PGconn* pgConnection(const QSqlDatabase& db) {
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    // Qt names the type by the struct behind libpq's typedef.
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0)) return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}

} // namespace

// The server's words: the first line of its message without the severity before it (in
// whatever language the server speaks) and without the driver's trailing "(22001)".
QString serverText(const QSqlError& e) {
    QString t = errorText(e);
    static const QRegularExpression code(QStringLiteral("\\s*\\([0-9A-Z]{5}\\)\\s*$"));
    static const QRegularExpression severity(QStringLiteral("^[^\\s:]+:\\s+"));
    t.remove(code);
    const QString first = t.trimmed().section(u'\n', 0, 0);
    return QString(first).remove(severity).simplified();
}

namespace {

// A server that answered with one of these classes will not take this station as it is:
// data (22), integrity (23), authorization (28), no such database (3D), access or schema
// (42), its own rules (P0). Anything else (08, a time-out, no SQLSTATE at all) says
// nothing about the station: it waits.
bool refusingState(const QString& state) {
    static const QStringList classes{QStringLiteral("22"), QStringLiteral("23"), QStringLiteral("28"),
                                     QStringLiteral("3D"), QStringLiteral("42"), QStringLiteral("P0")};
    return state.size() == 5 && classes.contains(state.left(2));
}

} // namespace

// A record is refused for good only for what it holds: data (22), integrity (23), or a
// rule of the line's database raised about it (P0001). A right that is missing, a table
// or column that is not there (42), a trigger that fails otherwise: the server's set-up,
// which an administrator mends; the records wait meanwhile.
bool refusedForItsData(const QSqlError& e) {
    const QString state = e.nativeErrorCode();
    return state.size() == 5 &&
           (state.startsWith(QLatin1String("22")) || state.startsWith(QLatin1String("23")) || state == QLatin1String("P0001"));
}

// A right this login lacks, named as such: `what` it may not do, and the server's words.
QString missingRight(const QString& what, const QSqlError& e) {
    return QStringLiteral("this login may not %1 (%2, SQLSTATE 42501)").arg(what, serverText(e));
}

namespace {

// What a failed opening's report (libpq's verbose one, each server's message with its
// SQLSTATE) comes to: the servers' words, their detail lines left out, and whether one
// of them refused. A server that asked for a password none was given for refused too.
std::pair<Sender::Reach, QString> openingFailed(const QString& report, bool needsPassword) {
    static const QRegularExpression coded(QStringLiteral("[^\\s:]+:  ([0-9A-Z]{5}): "));
    static const QRegularExpression label(QStringLiteral("^[^\\s:]+:  "));
    QStringList words;
    bool refused = needsPassword;
    for (const QString& line : report.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u'\t')) continue; // libpq's hints
        const QRegularExpressionMatch m = coded.match(line);
        if (m.hasMatch()) {
            refused = refused || refusingState(m.captured(1));
            words << QString(line).remove(m.capturedStart(1), m.capturedLength(1) + 2).simplified();
        } else if (!label.match(line).hasMatch()) { // DETAIL, HINT, LOCATION, in any language
            words << line.simplified();
        }
    }
    return {refused ? Sender::Reach::Refused : Sender::Reach::Silent, words.join(QStringLiteral("; "))};
}

} // namespace

ServerConnection::ServerConnection(const ServerAddress& address, const QString& name)
    : address(address), serverName(name) {
    watchdog = std::thread([this] { watch(); });
}

ServerConnection::~ServerConnection() {
    endWatch();
}

void ServerConnection::endWatch() {
    {
        std::lock_guard g(watchMutex);
        stop = true;
    }
    watchWake.notify_all();
    cutLine();
    if (watchdog.joinable()) watchdog.join();
}

void ServerConnection::closeServer() {
    dropServer();
    closeConnection(serverName);
}

Link ServerConnection::currentLink() const {
    std::lock_guard g(linkMutex);
    return link;
}

void ServerConnection::takeLine(PGconn* conn) {
    std::lock_guard g(lineMutex);
    line::close(lineCopy);
    lineCopy = line::copy(conn ? PQsocket(conn) : -1);
}

void ServerConnection::dropLine() {
    std::lock_guard g(lineMutex);
    line::close(lineCopy);
    lineCopy = line::None;
}

void ServerConnection::dropServer() {
    dropLine();
    if (QSqlDatabase::contains(serverName)) server().close();
}

// One server of the address, tried by a libpq connection of this side's own: its
// report carries each server's SQLSTATE (Qt's driver keeps only the text), and its
// wait ends at `limitMs`, at a cancel or at the end.
ServerConnection::Try ServerConnection::tryServer(const ServerAddress::Parameters& parameters, int limitMs) {
    Try t;
    std::vector<const char*> keys, values;
    for (const auto& [k, v] : parameters) keys.push_back(k.constData()), values.push_back(v.constData());
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn) {
        t.report = QStringLiteral("out of memory");
        return t;
    }
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
    PostgresPollingStatusType state = PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    const qint64 until = nowMs() + limitMs;
    while (state == PGRES_POLLING_READING || state == PGRES_POLLING_WRITING) {
        if (cancel || stop || nowMs() >= until) {
            t.timedOut = true;
            break;
        }
        const int fd = PQsocket(conn);
        if (fd < 0) break;
        const int ready = line::wait(fd, state == PGRES_POLLING_READING, int(std::min<qint64>(100, until - nowMs())));
        if (ready < 0) break;
        if (ready > 0) state = PQconnectPoll(conn);
    }
    t.opened = state == PGRES_POLLING_OK;
    t.needsPassword = PQconnectionNeedsPassword(conn) != 0;
    t.report = QString::fromUtf8(PQerrorMessage(conn));
    PQfinish(conn);
    return t;
}

// Whether any server of the address takes this station, each tried in turn as libpq
// would, each within the connect time-out.
Sender::Reach ServerConnection::tryServers(QString* why) {
    const ServerAddress::Parameters all = address.connectParameters();
    const QStringList hosts = address.value("host").split(u',', Qt::SkipEmptyParts);
    const QStringList addresses = address.value("hostaddr").split(u',', Qt::SkipEmptyParts);
    const QStringList ports = address.value("port").split(u',');
    const int count = int(std::max<qsizetype>(std::max(hosts.size(), addresses.size()), 1));
    int timeoutS = 0;
    for (const auto& [k, v] : all)
        if (k == "connect_timeout") timeoutS = v.toInt();
    QStringList reports;
    bool needsPassword = false;
    for (int i = 0; i < count; ++i) {
        ServerAddress::Parameters one = all;
        auto set = [&one](const QByteArray& key, const QString& value) {
            for (auto& kv : one)
                if (kv.first == key) return void(kv.second = value.toUtf8());
            one << qMakePair(key, value.toUtf8());
        };
        if (count > 1) {
            if (hosts.size() == count) set("host", hosts[i]);
            if (addresses.size() == count) set("hostaddr", addresses[i]);
            if (ports.size() == count) set("port", ports[i]);
        }
        const Try t = tryServer(one, std::max(timeoutS, 1) * 1000);
        if (t.opened) return Sender::Reach::Answered;
        needsPassword = needsPassword || t.needsPassword;
        reports << (t.timedOut ? QStringLiteral("%1: no answer within %2 s")
                                     .arg(hosts.value(i, addresses.value(i, address.shown())))
                                     .arg(std::max(timeoutS, 1))
                               : t.report);
        if (cancel || stop) break;
    }
    const auto [reach, words] = openingFailed(reports.join(u'\n'), needsPassword);
    if (why) *why = words;
    return reach;
}

Sender::Reach ServerConnection::open(QString* why) {
    if (server().isOpen()) return Sender::Reach::Answered;
    if (!QSqlDatabase::contains(serverName)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), serverName);
        const ServerAddress::ForDriver f = address.forDriver();
        db.setHostName(f.host);
        db.setUserName(f.user);
        db.setPassword(f.password);
        db.setDatabaseName(f.database);
        db.setConnectOptions(f.options);
    }
    // Tried first by this side: a refusal is told by the server's SQLSTATE, in any language.
    if (const Sender::Reach reach = tryServers(why); reach != Sender::Reach::Answered) return reach;
    QSqlDatabase db = server();
    if (!db.open()) {
        if (why) *why = serverText(db.lastError());
        db.close();
        return Sender::Reach::Silent;
    }
    if (stop) { // ended while it opened: no exchange begins that no watchdog keeps
        db.close();
        if (why) *why = QStringLiteral("the sender was ended");
        return Sender::Reach::Silent;
    }
    PGconn* conn = pgConnection(db);
    takeLine(conn);
    {
        std::lock_guard g(linkMutex);
        link = conn ? Link{QString::fromUtf8(PQhost(conn)), QString::fromUtf8(PQhostaddr(conn)), PQsslInUse(conn) != 0}
                    : Link();
    }
    Exchange x(*this);
    const Sender::Reach reach = tableInPlace(db, why);
    if (reach != Sender::Reach::Answered) dropServer();
    return reach;
}

// The table, the columns added after its first ones and its time index, each made
// only when missing: a station's login that may only read and insert rows needs no
// more than that once an administrator made them (PostgreSQL refuses even CREATE
// TABLE IF NOT EXISTS to a login without CREATE on the schema, the table there or
// not). Forbidden when the table is missing and this login may not make it.
Sender::Reach ServerConnection::tableInPlace(QSqlDatabase& db, QString* why) {
    QSqlQuery q(db);
    // The server's notices ("already exists, skipping") would land on our stderr.
    q.exec(QStringLiteral("SET client_min_messages TO WARNING"));
    // The catalogue, not information_schema: its view costs more than the reading itself.
    const QString look = QStringLiteral(
        "SELECT to_regclass('records') IS NOT NULL, (SELECT string_agg(attname::text, ',') FROM pg_attribute WHERE "
        "attrelid = to_regclass('records') AND attname IN ('%1') AND NOT attisdropped), to_regclass('records_time') IS NOT NULL")
                             .arg(addedNames().join(QStringLiteral("', '")));
    auto failed = [&](const QString& what, const QString& then = QString()) {
        const QSqlError e = q.lastError();
        if (why) *why = e.nativeErrorCode() == Insufficient_Privilege ? missingRight(what, e) + then : errorText(e);
        return e.nativeErrorCode() == Insufficient_Privilege ? Sender::Reach::Forbidden : Sender::Reach::Silent;
    };
    auto added = [&q] { return q.value(1).toString().split(u',', Qt::SkipEmptyParts); };
    if (!q.exec(look) || !q.next()) return failed(QStringLiteral("read the server's catalogue"));
    const bool existed = q.value(0).toBool(), indexed = existed && q.value(2).toBool();
    const QStringList has = existed ? added() : addedNames(); // a new table has every column
    q.finish();
    if (!existed && !q.exec(createTable(false)))
        return failed(QStringLiteral("make the table records, which is not there yet"),
                      QStringLiteral("; an administrator makes it once with braxel-cli records --set-up-server"));
    // The table gains what later versions add; one that may not be altered still
    // takes the columns it has. Readers filter by time first; a server that may not
    // be indexed still takes records.
    for (const Column& c : allColumns())
        if (c.scope == Column::Scope::Added && !has.contains(c.name))
            q.exec(QStringLiteral("ALTER TABLE records ADD COLUMN IF NOT EXISTS ") + columnDefinition(c, false));
    if (!indexed) q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS records_time ON records (time)"));
    if (!q.exec(look) || !q.next()) return failed(QStringLiteral("read the server's catalogue"));
    table.added = added();
    q.finish();
    table.withSums = sumsKept(db, false);
    return Sender::Reach::Answered;
}

// Shuts the connection's own socket down (never a number it no longer holds): the
// exchange under way fails at once, and the worker drops the connection.
void ServerConnection::cutLine() {
    std::lock_guard g(lineMutex);
    line::cut(lineCopy);
}

void ServerConnection::watch() {
    std::unique_lock lock(watchMutex);
    while (!stop) {
        watchWake.wait_for(lock, std::chrono::milliseconds(100));
        const qint64 since = exchangeSince;
        if ((since && nowMs() - since > exchangeLimit) || (cancel && since)) cutLine();
    }
}

} // namespace records
