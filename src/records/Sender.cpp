#include "records/Sender.h"

#include "records/RecordsSql.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QVariant>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <dlfcn.h>
#include <sys/socket.h>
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

// The socket of the driver's libpq connection (PQsocket), or -1. libpq is already
// loaded by Qt's driver; its function is looked up there, so no header is needed.
int pqSocket(const QSqlDatabase& db) {
#ifdef _WIN32
    using Fn = int (*)(const void*);
    static Fn fn = [] {
        HMODULE lib = GetModuleHandleA("libpq.dll");
        return lib ? reinterpret_cast<Fn>(GetProcAddress(lib, "PQsocket")) : nullptr;
    }();
#else
    using Fn = int (*)(const void*);
    static Fn fn = [] {
        void* lib = dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
        return lib ? reinterpret_cast<Fn>(dlsym(lib, "PQsocket")) : nullptr;
    }();
#endif
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    // Qt names the type by the struct behind libpq's typedef.
    if (!fn || !h.isValid() || (qstrcmp(h.typeName(), "PGconn*") != 0 && qstrcmp(h.typeName(), "pg_conn*") != 0)) return -1;
    const void* conn = *static_cast<const void* const*>(h.constData());
    return conn ? fn(conn) : -1;
}

// The server's words without libpq's frame ("ERROR:  ...", a trailing "(22001)").
QString serverText(const QSqlError& e) {
    QString t = errorText(e);
    static const QRegularExpression frame(QStringLiteral("^(ERROR|FATAL):\\s+|\\s*\\(\\w{5}\\)$"));
    return t.remove(frame).simplified();
}

// Refused for its content: data exceptions (22), integrity (23), raised by the server's own rules (P0).
bool refusedForContent(const QSqlError& e) {
    const QString state = e.nativeErrorCode();
    return state.startsWith(QStringLiteral("22")) || state.startsWith(QStringLiteral("23")) ||
           state.startsWith(QStringLiteral("P0"));
}

} // namespace

struct Sender::Impl {
    QString localFile, serverName, localName;
    ServerAddress address;
    Table table;

    std::mutex m;
    std::condition_variable wake, done;
    std::deque<std::function<void()>> jobs;
    bool stop = false, busy = false;
    std::atomic<bool> cancel{false};
    std::atomic<qint64> exchangeSince{0}, exchangeLimit{Exchange_Limit_Ms};
    std::atomic<int> socket{-1};
    Result totals; // guarded by m
    std::thread worker, watchdog;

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

    void dropServer() {
        socket = -1;
        if (QSqlDatabase::contains(serverName)) server().close();
    }

    Reach open(QString* why) {
        if (server().isOpen()) return Reach::Answered;
        if (!QSqlDatabase::contains(serverName)) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), serverName);
            db.setHostName(address.host);
            db.setPort(address.port);
            db.setUserName(address.user);
            db.setDatabaseName(address.database);
            db.setConnectOptions(address.connectOptions());
        }
        QSqlDatabase db = server();
        bool opened;
        {
            Exchange x(*this);
            opened = db.open();
        }
        if (!opened) {
            const QString text = errorText(db.lastError()).simplified(); // libpq's lines, as one
            if (why) *why = text;
            // It answered, and said no: who we are, where from, the TLS, or the database.
            const bool answered = text.contains(QStringLiteral("FATAL")) || text.contains(QStringLiteral("SSL")) ||
                                  text.contains(QStringLiteral("certificate")) || text.contains(QStringLiteral("password"));
            db.close();
            return answered ? Reach::Refused : Reach::Silent;
        }
        socket = pqSocket(db);
        Exchange x(*this);
        QSqlQuery q(db);
        // The server's notices ("already exists, skipping") would land on our stderr.
        q.exec(QStringLiteral("SET client_min_messages TO WARNING"));
        if (!q.exec(createTable(false))) {
            if (why) *why = errorText(q.lastError());
            dropServer();
            return Reach::Silent;
        }
        // The table gains what later versions add; one that may not be altered still
        // takes the original columns.
        q.exec(QStringLiteral("ALTER TABLE records ADD COLUMN IF NOT EXISTS reason TEXT"));
        // Readers filter by time first; a server that may not be indexed still takes records.
        q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS records_time ON records (time)"));
        // The catalogue, not information_schema: its view costs more than the reading itself.
        table.withReason = q.exec(QStringLiteral("SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass('records')"
                                                 " AND attname = 'reason' AND NOT attisdropped")) &&
                           q.next();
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
            } else if (refusedForContent(e)) {
                mark(rec.uid, Stored::Refused, serverText(e));
                r.why = serverText(e);
                ++r.refused;
            } else {
                // The server went away, or the deadline shut the line: the order is kept.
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
            if (jobs.empty() && stop) break;
            auto job = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
            lock.unlock();
            job();
            lock.lock();
            busy = false;
            done.notify_all();
        }
        lock.unlock();
        dropServer();
        closeConnection(serverName);
        closeConnection(localName);
    }

    // ---- the watchdog: the client's deadline, kept whatever the server does ----

    void shutdownSocket() {
        const int fd = socket.exchange(-1);
#ifdef _WIN32
        if (fd >= 0) ::shutdown(SOCKET(fd), SD_BOTH);
#else
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
#endif
    }

    void watch() {
        std::unique_lock lock(m);
        while (!stop) {
            done.wait_for(lock, std::chrono::milliseconds(100));
            const qint64 since = exchangeSince;
            if ((since && nowMs() - since > exchangeLimit) || (cancel && since)) shutdownSocket();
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
            shutdownSocket();
            lock.lock();
            // The socket is shut, and opening has the driver's own time-out: this ends
            // soon. Should it not, the caller goes on and the job's result is dropped.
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
    // The threads keep the state alive: a worker stuck where no deadline reaches it
    // is left behind rather than waited for.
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
    d->shutdownSocket();
    d->watchdog.join();
    std::unique_lock lock(d->m);
    const bool idle = d->done.wait_for(lock, std::chrono::milliseconds(Exchange_Limit_Ms), [&] { return !d->busy; });
    lock.unlock();
    if (idle) d->worker.join();
    else d->worker.detach();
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
