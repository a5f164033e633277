#pragma once

#include "records/Records.h"
#include "records/ServerAddress.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QSqlDatabase;

namespace records {

// How an open connection reaches its server: the host libpq connected to, its address
// (empty over a local socket), and whether TLS carries it.
struct Link {
    QString host, hostAddress;
    bool tls = false;
};
// Said once a run when the records cross a network in plain text: a server reached
// without TLS at an address that is not this machine's loopback (libpq's default
// sslmode, prefer, falls back to plain text without a word). Empty otherwise.
QString plainTextNote(const Link& link);

// Sends the station's ended records to the shared server, on a thread of its own
// with its own connections, in the order of the records; inserts are idempotent
// by uid. Every exchange with the server runs under a deadline that this side
// keeps: when it passes, the connection's socket is shut down, whatever the server
// does. A record the server refuses for what it holds (an SQLSTATE of class 22 or 23,
// or a rule of its own raised, P0001) is marked "refused" and skipped; any other
// failure (a right missing, the server's set-up, no answer) keeps it "waiting", says
// why and ends the pass.
class Sender {
public:
    // Deadline of one exchange (opening, an insert, a query).
    static constexpr int Exchange_Limit_Ms = 10000;
    // Deadline of making the sums beside a table that has rows (once a server).
    static constexpr int Sums_Limit_Ms = 20000;

    Sender(const QString& localFile, const ServerAddress& address);
    ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    enum class Reach { Answered, Silent, Refused, Forbidden };
    // Opens the connection (the table made or widened where it is missing). Refused: the
    // server answered but will not take this station (an SQLSTATE of class 22, 23, 28,
    // 3D, 42 or P0 at the opening: authentication, host rules, no database; or a
    // password it asked for and none was given). Forbidden: it took the station, but
    // this login lacks a right the record needs (SQLSTATE 42501: the table is missing
    // and this login may not make it); the records wait, and `why` names the right.
    Reach connect(QString* why);
    // After an opening: plainTextNote() of the connection (empty when none is open).
    QString plainText() const;

    struct Result {
        int sent = 0, refused = 0, waiting = 0;
        QString why; // the last failure
    };
    // Sends what waits now and returns when done (or the deadline ended it). With
    // `refusedToo`, records refused before are offered again.
    Result send(bool refusedToo = false);
    // Sends in the background (a device ended); never waits.
    void sendSoon();
    // What the last background pass left waiting and why; no query, so a window may ask
    // it often. Nothing waits (0) until a pass has run.
    Result status() const;
    // Lets a background pass end (at most one exchange limit), then sends what still
    // waits under the same limit; the total of the run.
    Result finish();

    // The server's records, oldest first, under the deadline.
    bool list(const RecordFilter& filter, QList<DeviceRecord>* out, QString* why);
    // What the server's table holds besides the first columns.
    struct Table {
        QStringList added;     // the columns added after the first ones that it has (sql::addedNames)
        bool withSums = false;   // the sums kept beside it, readable here
    };
    // Runs `job` on the server's connection under the deadline (the readers of
    // this folder).
    bool query(const std::function<bool(QSqlDatabase& db, const Table& table, QString* why)>& job, QString* why);
    // Makes the sums beside the server's table when they are missing, and the
    // filters' indexes: a reader asks (a station only inserts). Other clients'
    // inserts wait while it sums the rows there are, at most Sums_Limit_Ms; a table
    // too large for that is left as it is. False when they are not kept, with why.
    bool keepSums(QString* why);

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};

// The local journal and the server's rows as one list: each record once by uid,
// the server's copy first, oldest first.
QList<DeviceRecord> merged(const QList<DeviceRecord>& server, const QList<DeviceRecord>& local);

} // namespace records
