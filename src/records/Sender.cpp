#include "records/Sender.h"

#include "records/RecordsSql.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace records {

namespace {
// Ended records not yet on the server: the outcome to leave out, then the two stored states.
void bindUnsent(QSqlQuery& q) {
    q.addBindValue(text(Outcome::In_Progress));
    q.addBindValue(text(Stored::Local));
    q.addBindValue(text(Stored::Waiting));
}
} // namespace


using namespace sql;

namespace {

qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The driver's libpq connection, or null.
PGconn* pgConnection(const QSqlDatabase& db) {
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    // Qt names the type by the struct behind libpq's typedef.
    if (!h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0)) return nullptr;
    return *static_cast<PGconn* const*>(h.constData());
}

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

// A server that answered with one of these classes will not take this station as it is:
// data (22), integrity (23), authorization (28), no such database (3D), access or schema
// (42), its own rules (P0). Anything else (08, a time-out, no SQLSTATE at all) says
// nothing about the station: it waits.
bool refusingState(const QString& state) {
    static const QStringList classes{QStringLiteral("22"), QStringLiteral("23"), QStringLiteral("28"),
                                     QStringLiteral("3D"), QStringLiteral("42"), QStringLiteral("P0")};
    return state.size() == 5 && classes.contains(state.left(2));
}

// A record is refused for good only for what it holds: data (22), integrity (23), or a
// rule of the line's database raised about it (P0001). A right that is missing, a table
// or column that is not there (42), a trigger that fails otherwise: the server's set-up,
// which an administrator mends; the records wait meanwhile.
bool refusedForItsData(const QSqlError& e) {
    const QString state = e.nativeErrorCode();
    return state.size() == 5 &&
           (state.startsWith(QLatin1String("22")) || state.startsWith(QLatin1String("23")) || state == QLatin1String("P0001"));
}

constexpr QLatin1String Insufficient_Privilege("42501");

// A right this login lacks, named as such: `what` it may not do, and the server's words.
QString missingRight(const QString& what, const QSqlError& e) {
    return QStringLiteral("this login may not %1 (%2, SQLSTATE 42501)").arg(what, serverText(e));
}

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

// Waits up to `ms` for the socket to be readable or writable: > 0 ready, 0 not yet.
int waitForSocket(int fd, bool read, int ms) {
#ifdef _WIN32
    WSAPOLLFD p{SOCKET(fd), short(read ? POLLRDNORM : POLLWRNORM), 0};
    return WSAPoll(&p, 1, ms);
#else
    pollfd p{fd, short(read ? POLLIN : POLLOUT), 0};
    return ::poll(&p, 1, ms);
#endif
}

bool loopbackAddress(const QString& address) {
    const QByteArray a = address.toLatin1();
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, a.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    if (inet_pton(AF_INET6, a.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

} // namespace

struct Sender::Impl {
    QString localFile, serverName, localName;
    ServerAddress address;
    Table table;

    std::mutex m;
    std::condition_variable wake, done;
    std::deque<std::function<void()>> jobs;
    std::atomic<bool> stop{false}; // set under m (the waits), read by a try that polls
    std::atomic<bool> cancel{false};
    std::atomic<qint64> exchangeSince{0}, exchangeLimit{Exchange_Limit_Ms};
    Result totals; // guarded by m
    Link link;     // guarded by m
    std::thread worker, watchdog;

    // A duplicate of the open connection's socket, made by the worker and ours alone: the
    // deadline cuts this one, so a number libpq closed and the process gave to another
    // file is never touched. Closed only with the connection (lineMutex).
    std::mutex lineMutex;
    int line = -1;

    // ---- on the worker thread ----

    struct Exchange {
        explicit Exchange(Impl& d, qint64 limitMs = Exchange_Limit_Ms) : d(d) {
            d.exchangeLimit = limitMs;
            d.exchangeSince = nowMs();
        }
        ~Exchange() {
            d.exchangeSince = 0;
            d.exchangeLimit = Exchange_Limit_Ms;
        }
        Impl& d;
    };

    QSqlDatabase server() { return QSqlDatabase::database(serverName, false); }

    void takeLine(PGconn* conn) {
        std::lock_guard g(lineMutex);
#ifndef _WIN32
        if (line >= 0) ::close(line);
        const int fd = conn ? PQsocket(conn) : -1;
        line = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
#else
        Q_UNUSED(conn);
#endif
    }

    void dropLine() {
        std::lock_guard g(lineMutex);
#ifndef _WIN32
        if (line >= 0) ::close(line);
#endif
        line = -1;
    }

    void dropServer() {
        dropLine();
        if (QSqlDatabase::contains(serverName)) server().close();
    }

    // One server of the address, tried by a libpq connection of this side's own: its
    // report carries each server's SQLSTATE (Qt's driver keeps only the text), and its
    // wait ends at `limitMs`, at a cancel or at the end.
    struct Try {
        bool opened = false, needsPassword = false, timedOut = false;
        QString report;
    };
    Try tryServer(const ServerAddress::Parameters& parameters, int limitMs) {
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
            const int ready = waitForSocket(fd, state == PGRES_POLLING_READING, int(std::min<qint64>(100, until - nowMs())));
            if (ready < 0 && errno != EINTR) break;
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
    Reach tryServers(QString* why) {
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
            if (t.opened) return Reach::Answered;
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

    Reach open(QString* why) {
        if (server().isOpen()) return Reach::Answered;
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
        if (const Reach reach = tryServers(why); reach != Reach::Answered) return reach;
        QSqlDatabase db = server();
        if (!db.open()) {
            if (why) *why = serverText(db.lastError());
            db.close();
            return Reach::Silent;
        }
        if (stop) { // ended while it opened: no exchange begins that no watchdog keeps
            db.close();
            if (why) *why = QStringLiteral("the sender was ended");
            return Reach::Silent;
        }
        PGconn* conn = pgConnection(db);
        takeLine(conn);
        {
            std::lock_guard g(m);
            link = conn ? Link{QString::fromUtf8(PQhost(conn)), QString::fromUtf8(PQhostaddr(conn)), PQsslInUse(conn) != 0}
                        : Link();
        }
        Exchange x(*this);
        const Reach reach = tableInPlace(db, why);
        if (reach != Reach::Answered) dropServer();
        return reach;
    }

    // The table, its reason column and its time index, each made only when missing: a
    // station's login that may only read and insert rows needs no more than that once an
    // administrator made them (PostgreSQL refuses even CREATE TABLE IF NOT EXISTS to a
    // login without CREATE on the schema, the table there or not). Forbidden when the
    // table is missing and this login may not make it.
    Reach tableInPlace(QSqlDatabase& db, QString* why) {
        QSqlQuery q(db);
        // The server's notices ("already exists, skipping") would land on our stderr.
        q.exec(QStringLiteral("SET client_min_messages TO WARNING"));
        // The catalogue, not information_schema: its view costs more than the reading itself.
        const QString look = QStringLiteral(
            "SELECT to_regclass('records') IS NOT NULL, EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = "
            "to_regclass('records') AND attname = 'reason' AND NOT attisdropped), to_regclass('records_time') IS NOT NULL");
        auto failed = [&](const QString& what, const QString& then = QString()) {
            const QSqlError e = q.lastError();
            if (why) *why = e.nativeErrorCode() == Insufficient_Privilege ? missingRight(what, e) + then : errorText(e);
            return e.nativeErrorCode() == Insufficient_Privilege ? Reach::Forbidden : Reach::Silent;
        };
        if (!q.exec(look) || !q.next()) return failed(QStringLiteral("read the server's catalogue"));
        if (!q.value(0).toBool()) {
            q.finish();
            if (!q.exec(createTable(false)))
                return failed(QStringLiteral("make the table records, which is not there yet"),
                              QStringLiteral("; an administrator makes it once with braxel-cli records --set-up-server"));
        }
        // The table gains what later versions add; one that may not be altered still
        // takes the original columns. Readers filter by time first; a server that may
        // not be indexed still takes records.
        const bool withReason = q.isValid() && q.value(1).toBool(), indexed = q.isValid() && q.value(2).toBool();
        q.finish();
        if (!withReason) q.exec(QStringLiteral("ALTER TABLE records ADD COLUMN IF NOT EXISTS reason TEXT"));
        if (!indexed) q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS records_time ON records (time)"));
        if (!q.exec(look) || !q.next()) return failed(QStringLiteral("read the server's catalogue"));
        table.withReason = q.value(1).toBool();
        q.finish();
        table.withSums = sumsKept(db, false);
        return Reach::Answered;
    }

    bool local(QString* why) {
        if (QSqlDatabase::contains(localName) && QSqlDatabase::database(localName, false).isOpen()) return true;
        return openLocal(localName, localFile, false, why);
    }

    void mark(const QString& uid, Stored stored, const QString& reason) {
        QSqlQuery q(QSqlDatabase::database(localName, false));
        q.prepare(QStringLiteral("UPDATE records SET stored = ?, stored_reason = ?, sent = ? WHERE uid = ?"));
        q.addBindValue(text(stored));
        q.addBindValue(reason.isNull() ? QStringLiteral("") : reason); // never NULL
        q.addBindValue(stored == Stored::Server ? 1 : 0);
        q.addBindValue(uid);
        q.exec();
    }

    int stillWaiting() {
        QSqlQuery q(QSqlDatabase::database(localName, false));
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM records WHERE outcome <> ? AND stored IN (?, ?)"));
        bindUnsent(q);
        return q.exec() && q.next() ? q.value(0).toInt() : 0;
    }

    Result pass(bool refusedToo) {
        Result r;
        if (!local(&r.why)) return r;
        QList<DeviceRecord> waiting;
        {
            QSqlQuery q(QSqlDatabase::database(localName, false));
            q.prepare(QStringLiteral("SELECT %1 FROM records WHERE outcome <> ? AND stored IN (?, ?%2)"
                                     " ORDER BY time, uid")
                          .arg(selectColumns(true, true), refusedToo ? QStringLiteral(", ?") : QString()));
            bindUnsent(q);
            if (refusedToo) q.addBindValue(text(Stored::Refused));
            if (q.exec()) {
                const RowReader reader(q, true);
                while (q.next()) waiting << reader.read(q);
            }
        }
        if (waiting.isEmpty()) return r;
        if (open(&r.why) != Reach::Answered) {
            for (const DeviceRecord& rec : waiting) mark(rec.uid, Stored::Waiting, r.why);
            r.waiting = stillWaiting();
            return r;
        }
        for (const DeviceRecord& rec : waiting) {
            if (cancel) break;
            QSqlError e;
            bool ok;
            {
                Exchange x(*this);
                QSqlDatabase db = server();
                ok = insertServer(db, rec, table.withReason, &e);
            }
            if (ok) {
                mark(rec.uid, Stored::Server, QString());
                ++r.sent;
            } else if (refusedForItsData(e)) {
                mark(rec.uid, Stored::Refused, serverText(e));
                r.why = serverText(e);
                ++r.refused;
            } else {
                // The server went away, the deadline shut the line, or its set-up does
                // not take records now (a right missing): every record after this one
                // would fare the same, and the order is kept.
                if (e.nativeErrorCode() == Insufficient_Privilege)
                    r.why = missingRight(QStringLiteral("insert a record there"), e) +
                            QStringLiteral("; the records wait until an administrator grants it");
                else if (!e.nativeErrorCode().isEmpty())
                    r.why = QStringLiteral("%1 (SQLSTATE %2); the records wait until the server takes them")
                                .arg(serverText(e), e.nativeErrorCode());
                else
                    r.why = serverText(e).isEmpty() ? QStringLiteral("the server did not answer in time") : serverText(e);
                mark(rec.uid, Stored::Waiting, r.why);
                dropServer();
                break;
            }
        }
        r.waiting = stillWaiting();
        return r;
    }

    void run() {
        std::unique_lock lock(m);
        while (true) {
            wake.wait(lock, [&] { return stop || !jobs.empty(); });
            if (stop) break; // what was asked and not begun is dropped: the records wait in the file
            auto job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
            done.notify_all();
        }
        lock.unlock();
        dropServer();
        closeConnection(serverName);
        closeConnection(localName);
    }

    // ---- the watchdog: the client's deadline, kept whatever the server does ----

    // Shuts the connection's own socket down (never a number it no longer holds): the
    // exchange under way fails at once, and the worker drops the connection.
    void cutLine() {
        std::lock_guard g(lineMutex);
#ifndef _WIN32
        if (line >= 0) ::shutdown(line, SHUT_RDWR);
#endif
    }

    void watch() {
        std::unique_lock lock(m);
        while (!stop) {
            done.wait_for(lock, std::chrono::milliseconds(100));
            const qint64 since = exchangeSince;
            if ((since && nowMs() - since > exchangeLimit) || (cancel && since)) cutLine();
        }
    }

    // ---- the caller's side ----

    // Runs `job` on the worker; waits until it ended, or until `limitMs` passed, when
    // the pass is cancelled and its exchange cut.
    bool call(std::function<void()> job, int limitMs) {
        auto finished = std::make_shared<bool>(false);
        std::unique_lock lock(m);
        jobs.push_back([job = std::move(job), finished, this] {
            job();
            std::lock_guard g(m);
            *finished = true;
        });
        wake.notify_all();
        if (!done.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return *finished; })) {
            cancel = true;
            lock.unlock();
            cutLine();
            lock.lock();
            // The socket is shut, and opening has its time-outs: this ends soon. Should
            // it not, the caller goes on and the job's result is dropped.
            done.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return *finished; });
            cancel = false;
            return false;
        }
        return true;
    }
};

Sender::Sender(const QString& localFile, const ServerAddress& address) : d(std::make_shared<Impl>()) {
    d->localFile = localFile;
    d->address = address;
    const int n = ++g_connections;
    d->serverName = QStringLiteral("braxel-sender-server-%1").arg(n);
    d->localName = QStringLiteral("braxel-sender-local-%1").arg(n);
    d->worker = std::thread([d = d] { d->run(); });
    d->watchdog = std::thread([d = d] { d->watch(); });
}

Sender::~Sender() {
    {
        std::lock_guard lock(d->m);
        d->stop = true;
        d->cancel = true;
    }
    d->wake.notify_all();
    d->done.notify_all();
    // An exchange under way fails at once; an opening ends at its connect time-out, a
    // try of this side's own at once. The worker then closes its connections on its own
    // thread: nothing is left running that holds one.
    d->cutLine();
    d->watchdog.join();
    d->worker.join();
}

QString Sender::plainText() const {
    std::lock_guard lock(d->m);
    return plainTextNote(d->link);
}

Sender::Reach Sender::connect(QString* why) {
    auto reach = std::make_shared<Reach>(Reach::Silent);
    auto text = std::make_shared<QString>();
    if (!d->call([d = d.get(), reach, text] { *reach = d->open(text.get()); }, Exchange_Limit_Ms + 1000))
        *text = QStringLiteral("no answer within %1 s").arg(Exchange_Limit_Ms / 1000);
    if (why) *why = *text;
    return *reach;
}

Sender::Result Sender::send(bool refusedToo) {
    auto result = std::make_shared<Result>();
    if (!d->call([d = d.get(), result, refusedToo] { *result = d->pass(refusedToo); }, Exchange_Limit_Ms)) {
        if (result->why.isEmpty()) result->why = QStringLiteral("the server did not answer within %1 s").arg(Exchange_Limit_Ms / 1000);
    }
    std::lock_guard lock(d->m);
    d->totals.sent += result->sent;
    d->totals.refused += result->refused;
    return *result;
}

void Sender::sendSoon() {
    std::lock_guard lock(d->m);
    // One pass waiting is enough: it takes every record that ended before it runs.
    if (d->jobs.size() > 1) return;
    d->jobs.push_back([d = d.get()] {
        const Result r = d->pass(false);
        std::lock_guard g(d->m);
        d->totals.sent += r.sent;
        d->totals.refused += r.refused;
        d->totals.waiting = r.waiting;
        if (!r.why.isEmpty()) d->totals.why = r.why;
    });
    d->wake.notify_all();
}

Sender::Result Sender::finish() {
    // What the background passes did, then one last pass under the same limit.
    auto result = std::make_shared<Result>();
    const bool inTime = d->call([d = d.get(), result] { *result = d->pass(false); }, Exchange_Limit_Ms);
    Result total;
    {
        std::lock_guard lock(d->m);
        d->totals.sent += result->sent;
        d->totals.refused += result->refused;
        total = d->totals;
    }
    total.waiting = result->waiting;
    if (!result->why.isEmpty()) total.why = result->why;
    if (!inTime) {
        // Counted here: the worker may still be held by the server.
        total.why = QStringLiteral("the server did not answer within %1 s").arg(Exchange_Limit_Ms / 1000);
        const QString name = QStringLiteral("braxel-sender-count-%1").arg(++g_connections);
        QString ignored;
        if (openLocal(name, d->localFile, false, &ignored)) {
            QSqlQuery q(QSqlDatabase::database(name, false));
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM records WHERE outcome <> ? AND stored IN (?, ?)"));
            bindUnsent(q);
            if (q.exec() && q.next()) total.waiting = q.value(0).toInt();
        }
        closeConnection(name);
    }
    return total;
}

bool Sender::query(const std::function<bool(QSqlDatabase& db, const Table& table, QString* why)>& job, QString* why) {
    auto text = std::make_shared<QString>();
    auto ok = std::make_shared<bool>(false);
    const bool inTime = d->call(
        [d = d.get(), text, ok, job] {
            if (d->open(text.get()) != Reach::Answered) return;
            Impl::Exchange x(*d);
            QSqlDatabase db = d->server();
            *ok = job(db, d->table, text.get());
            if (!*ok) d->dropServer();
        },
        Exchange_Limit_Ms + 1000);
    if (!inTime && text->isEmpty()) *text = QStringLiteral("no answer within %1 s").arg(Exchange_Limit_Ms / 1000);
    if (why) *why = *text;
    return *ok && inTime;
}

namespace {
// Servers whose table this process found too large to sum within the limit: asked
// once, not at every reader's opening (each would hold the writers that long).
std::mutex g_tooLargeLock;
QSet<QString> g_tooLarge;
} // namespace

bool Sender::keepSums(QString* why) {
    auto text = std::make_shared<QString>();
    auto kept = std::make_shared<bool>(false);
    const bool inTime = d->call(
        [d = d.get(), text, kept] {
            if (d->open(text.get()) != Reach::Answered) return;
            if (d->table.withSums) {
                *kept = true;
                return;
            }
            {
                std::lock_guard g(g_tooLargeLock);
                if (g_tooLarge.contains(d->address.shown())) return;
            }
            Impl::Exchange x(*d, Sums_Limit_Ms);
            QSqlDatabase db = d->server();
            bool tooLarge = false;
            keepSumsOnServer(db, Sums_Limit_Ms - 2000, text.get(), &tooLarge);
            if (tooLarge) {
                std::lock_guard g(g_tooLargeLock);
                g_tooLarge.insert(d->address.shown());
            }
            *kept = d->table.withSums = sumsKept(db, false);
        },
        Sums_Limit_Ms + 1000);
    if (!inTime && text->isEmpty()) *text = QStringLiteral("no answer within %1 s").arg(Sums_Limit_Ms / 1000);
    if (why) *why = *text;
    return *kept && inTime;
}

bool Sender::list(const RecordFilter& filter, QList<DeviceRecord>* out, QString* why) {
    auto rows = std::make_shared<QList<DeviceRecord>>();
    const bool ok = query(
        [rows, filter](QSqlDatabase& db, const Table& table, QString* text) {
            QSqlQuery q(db);
            const Where where = whereOf(filter);
            q.prepare(QStringLiteral("SELECT %1 FROM records%2 ORDER BY time, uid").arg(selectColumns(false, table.withReason), where.sql));
            where.bind(q);
            if (!q.exec()) {
                *text = errorText(q.lastError());
                return false;
            }
            const RowReader reader(q, false);
            while (q.next()) rows->append(reader.read(q));
            return true;
        },
        why);
    if (ok) *out = *rows;
    return ok;
}

QString plainTextNote(const Link& link) {
    // A local socket (no address), this machine's loopback, or TLS: nothing crosses a network in the clear.
    if (link.tls || link.hostAddress.isEmpty() || loopbackAddress(link.hostAddress)) return {};
    return QStringLiteral("not encrypted: the record server %1 is reached without TLS, so the records cross the network in "
                          "plain text (sslmode=require in BRAXEL_RECORDS refuses a server without it)")
        .arg(link.host.isEmpty() || link.host == link.hostAddress ? link.hostAddress
                                                                  : QStringLiteral("%1 (%2)").arg(link.host, link.hostAddress));
}

QList<DeviceRecord> merged(const QList<DeviceRecord>& server, const QList<DeviceRecord>& local) {
    QList<DeviceRecord> all = server;
    QSet<QString> held;
    for (const DeviceRecord& r : server) held.insert(r.uid);
    for (const DeviceRecord& r : local)
        if (!held.contains(r.uid)) all << r;
    std::stable_sort(all.begin(), all.end(), [](const DeviceRecord& a, const DeviceRecord& b) {
        return a.time != b.time ? a.time < b.time : a.uid < b.uid;
    });
    return all;
}

} // namespace records
