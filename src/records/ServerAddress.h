#pragma once

#include <QMap>
#include <QString>

namespace records {

// A shared server's address: postgresql://USER@HOST[:PORT]/DB[?sslmode=MODE&sslrootcert=FILE
// &sslcert=FILE&sslkey=FILE]. The password never goes into it: libpq reads PGPASSWORD or ~/.pgpass.
struct ServerAddress {
    QString user, host, database;
    int port = 5432;
    QMap<QString, QString> tls; // the TLS parameters given, percent-decoded and checked

    // Parses and checks `url`; false with `error` naming what is wrong (the address shown
    // without whatever stands between "//" and "@").
    static bool parse(const QString& url, ServerAddress* out, QString* error);
    // The driver's connection options: the TLS parameters quoted as libpq takes them,
    // and the client's own limits (connect time-out, keepalives, statement time-out).
    QString connectOptions() const;
    // USER@HOST:PORT/DB, for messages.
    QString shown() const;
};

} // namespace records
