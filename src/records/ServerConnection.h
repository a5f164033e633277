#pragma once

// One connection of a Sender to the shared server (this folder only): opened by a try
// of this side's own, the table checked and made only where missing, and every exchange
// under a deadline that a watchdog thread keeps, whatever the server does.
#include "records/Sender.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <libpq-fe.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace records {

qint64 nowMs();
// The server's words: the first line of its message without the severity before it and
// without the driver's trailing "(22001)".
QString serverText(const QSqlError& e);
// A record is refused for good only for what it holds (see the .cpp).
bool refusedForItsData(const QSqlError& e);
inline constexpr QLatin1String Insufficient_Privilege("42501");
// A right this login lacks, named as such: `what` it may not do, and the server's words.
QString missingRight(const QString& what, const QSqlError& e);

class ServerConnection {
public:
    ServerConnection(const ServerAddress& address, const QString& name);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // An exchange with the server: the watchdog cuts the line when it lasts longer than `limitMs`.
    struct Exchange {
        explicit Exchange(ServerConnection& d, qint64 limitMs = Sender::Exchange_Limit_Ms) : d(d) {
            d.exchangeLimit = limitMs;
            d.exchangeSince = nowMs();
        }
        ~Exchange() {
            d.exchangeSince = 0;
            d.exchangeLimit = Sender::Exchange_Limit_Ms;
        }
        ServerConnection& d;
    };

    // On the thread that uses the connection:
    Sender::Reach open(QString* why);
    QSqlDatabase server() { return QSqlDatabase::database(serverName, false); }
    void dropServer();
    // At the end: the connection closed and removed.
    void closeServer();
    Link currentLink() const;
    // From any thread: the exchange under way fails at once.
    void cutLine();
    // Cuts the line and ends the watchdog (stop set).
    void endWatch();

    ServerAddress address;
    Sender::Table table; // of the open connection
    std::atomic<bool> stop{false}, cancel{false};

private:
    struct Try {
        bool opened = false, needsPassword = false, timedOut = false;
        QString report;
    };
    Try tryServer(const ServerAddress::Parameters& parameters, int limitMs);
    Sender::Reach tryServers(QString* why);
    Sender::Reach tableInPlace(QSqlDatabase& db, QString* why);
    void takeLine(PGconn* conn);
    void dropLine();
    void watch();

    QString serverName;
    std::atomic<qint64> exchangeSince{0}, exchangeLimit{Sender::Exchange_Limit_Ms};
    mutable std::mutex linkMutex;
    Link link;
    // A duplicate of the open connection's socket, made by the worker and ours alone: the
    // deadline cuts this one, so a number libpq closed and the process gave to another
    // file is never touched. Closed only with the connection (lineMutex).
    std::mutex lineMutex;
    std::int64_t lineCopy = -1;
    std::mutex watchMutex;
    std::condition_variable watchWake;
    std::thread watchdog;
};

} // namespace records
