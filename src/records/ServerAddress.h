#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace records {

// A shared server's address as libpq reads it: a connection URI
// (postgresql://[USER[:PASSWORD]@][HOST[:PORT][,HOST[:PORT]...]][/DB][?PARAM=VALUE&...],
// an IPv6 host in brackets) or key=value pairs (host=... port=... dbname=...). What it
// leaves out, libpq takes from the PG* variables and its own defaults (the user: the
// login name; the password: PGPASSWORD or ~/.pgpass).
struct ServerAddress {
    using Parameters = QList<QPair<QByteArray, QByteArray>>;

    // Parses `text` with libpq; false with `error` naming the address (its password
    // hidden) and libpq's reason.
    static bool parse(const QString& text, ServerAddress* out, QString* error);

    // The parameters the address gives, in libpq's order.
    Parameters given;

    // What the connection is opened with: what the address gives, and the client's own
    // limits (connect time-out, keepalives, statement time-out) where neither the
    // address nor the environment sets them.
    Parameters connectParameters() const;
    // A parameter as libpq takes it: given, else from the environment or libpq's
    // defaults (empty: none).
    QString value(const char* keyword) const;
    // The same for Qt's driver: the fields it quotes itself, and every other parameter
    // as its options ("key='value';...").
    struct ForDriver {
        QString host, database, user, password, options;
    };
    ForDriver forDriver() const;
    // USER@HOST:PORT/DB (several hosts separated by commas), never the password.
    QString shown() const;
};

// `text` with every password in it (a URI's USER:PASSWORD@, a password parameter)
// replaced by "...": for naming an address that could not be parsed.
QString withoutPasswords(const QString& text);

} // namespace records
