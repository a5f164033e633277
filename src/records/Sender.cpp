#include "records/Sender.h"

#include "records/RecordsSql.h"
#include "records/ServerConnection.h"

#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

namespace records {

using namespace sql;

namespace {
// The one question of what is to be sent: the ended records not yet on the server (with
// `refusedToo`, those it refused too), as " WHERE ..." and its values.
Where unsent(bool refusedToo = false) {
    Where w{QStringLiteral(" WHERE outcome <> ? AND stored IN (?, ?%1)").arg(refusedToo ? QStringLiteral(", ?") : QString()),
            {text(Outcome::In_Progress), text(Stored::Local), text(Stored::Waiting)}};
    if (refusedToo) w.values << text(Stored::Refused);
    return w;
}

// How many of them the journal of connection `name` holds (0 when it cannot be read).
int unsentCount(const QString& name) {
    QSqlQuery q(QSqlDatabase::database(name, false));
    const Where w = unsent();
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM records") + w.sql);
    w.bind(q);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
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

// The queue of records, on a worker thread of its own, over the connection.
struct Sender::Impl : ServerConnection {
    Impl(const QString& localFile, const ServerAddress& address, int number)
        : ServerConnection(address, QStringLiteral("braxel-sender-server-%1").arg(number)), localFile(localFile),
          localName(QStringLiteral("braxel-sender-local-%1").arg(number)) {}

    QString localFile, localName;
    std::mutex m;
    std::condition_variable wake, done;
    std::deque<std::function<void()>> jobs;
    Result totals; // guarded by m
    std::thread worker;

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

    int stillWaiting() { return unsentCount(localName); }

    Result pass(bool refusedToo) {
        Result r;
        if (!local(&r.why)) return r;
        QList<DeviceRecord> waiting;
        {
            QSqlQuery q(QSqlDatabase::database(localName, false));
            const Where w = unsent(refusedToo);
            q.prepare(QStringLiteral("SELECT %1 FROM records%2 ORDER BY time, uid").arg(selectColumns(true, {}), w.sql));
            w.bind(q);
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
                ok = insertServer(db, rec, table.added, &e);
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
        closeServer();
        closeConnection(localName);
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

Sender::Sender(const QString& localFile, const ServerAddress& address)
    : d(std::make_shared<Impl>(localFile, address, ++g_connections)) {
    d->worker = std::thread([d = d] { d->run(); });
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
    d->endWatch();
    d->worker.join();
}

QString Sender::plainText() const { return plainTextNote(d->currentLink()); }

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

Sender::Result Sender::status() const {
    std::lock_guard lock(d->m);
    return d->totals;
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
        if (openLocal(name, d->localFile, false, &ignored)) total.waiting = unsentCount(name);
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
            ServerConnection::Exchange x(*d);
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
            ServerConnection::Exchange x(*d, Sums_Limit_Ms);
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
            q.prepare(QStringLiteral("SELECT %1 FROM records%2 ORDER BY time, uid").arg(selectColumns(false, table.added), where.sql));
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
