#include "records/ServerAddress.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

#include <libpq-fe.h>

#include <algorithm>
#include <memory>

namespace records {

namespace {

// The client's own limits; the exchange deadline (Sender::Exchange_Limit_Ms) stands behind them.
constexpr int Connect_Timeout_S = 3, Longest_Connect_Timeout_S = 10;
const char* const Statement_Timeout = "-c statement_timeout=5000";
const std::pair<const char*, const char*> Keepalives[] = {
    {"keepalives", "1"}, {"keepalives_idle", "5"}, {"keepalives_interval", "2"}, {"keepalives_count", "2"}};

struct OptionsFree {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsFree>;

// The keywords whose values libpq itself never shows (password, sslpassword).
QStringList secretKeywords() {
    static const QStringList keys = [] {
        QStringList k;
        const Options defaults(PQconndefaults());
        for (const PQconninfoOption* o = defaults.get(); o && o->keyword; ++o)
            if (o->dispchar && o->dispchar[0] == '*') k << QString::fromLatin1(o->keyword);
        if (k.isEmpty()) k << QStringLiteral("password");
        return k;
    }();
    return keys;
}

// Where the passwords stand in `text`: a URI's USER:PASSWORD@ (libpq reads the user part up
// to the first '@' before any '/'), and the values of password parameters in both forms.
QList<QPair<qsizetype, qsizetype>> passwordSpans(const QString& text) {
    QList<QPair<qsizetype, qsizetype>> spans;
    static const QRegularExpression uri(QStringLiteral("postgres(?:ql)?://[^@/:]*:([^@/]*)@"));
    for (auto it = uri.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        spans << qMakePair(m.capturedStart(1), m.capturedLength(1));
    }
    const QString keys = secretKeywords().join(u'|');
    const QRegularExpression query(QStringLiteral("[?&](?:%1)=([^&\\s\"]*)").arg(keys));
    const QRegularExpression pair(QStringLiteral("\\b(?:%1)\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'?|[^\\s'\"]+)").arg(keys));
    for (const QRegularExpression* re : {&query, &pair})
        for (auto it = re->globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            spans << qMakePair(m.capturedStart(1), m.capturedLength(1));
        }
    return spans;
}

QString quotedForLibpq(const QByteArray& v) {
    QByteArray q = v;
    q.replace('\\', "\\\\");
    q.replace('\'', "\\'");
    return QString::fromUtf8('\'' + q + '\'');
}

void setParameter(ServerAddress::Parameters& p, const QByteArray& key, const QByteArray& value) {
    for (auto& kv : p)
        if (kv.first == key) {
            kv.second = value;
            return;
        }
    p << qMakePair(key, value);
}

#ifndef _WIN32
// What libpq checks only when it connects (sslmode's value, port numbers, as many ports
// as hosts, a service's name), asked of libpq itself without a network: the same
// parameters with each host a local socket in a folder that does not exist. Every
// failure but that socket's is libpq's reason to refuse the address.
QString refusedOnConnecting(const ServerAddress& a) {
    const QString hosts = a.value("host").isEmpty() ? a.value("hostaddr") : a.value("host");
    const int count = hosts.isEmpty() ? 1 : int(hosts.count(u',')) + 1;
    const QByteArray nowhere =
        QFile::encodeName(QDir::tempPath() + QStringLiteral("/braxel-no-server-") + QUuid::createUuid().toString(QUuid::Id128));
    QByteArrayList keys, values;
    for (const auto& [k, v] : a.given)
        if (k != "host" && k != "hostaddr") keys << k, values << v;
    keys << "host";
    values << QByteArrayList(count, nowhere).join(',');
    std::vector<const char*> k, v;
    for (int i = 0; i < keys.size(); ++i) k.push_back(keys[i].constData()), v.push_back(values[i].constData());
    k.push_back(nullptr);
    v.push_back(nullptr);
    PGconn* conn = PQconnectStartParams(k.data(), v.data(), 0);
    if (!conn) return {};
    QStringList reasons;
    if (PQstatus(conn) == CONNECTION_BAD)
        for (const QString& line : QString::fromUtf8(PQerrorMessage(conn)).split(u'\n', Qt::SkipEmptyParts))
            if (!line.startsWith(u'\t') && !line.contains(QString::fromUtf8(nowhere))) reasons << line.trimmed();
    PQfinish(conn);
    return reasons.join(QStringLiteral("; "));
}
#endif

} // namespace

QString withoutPasswords(const QString& text) {
    QList<QPair<qsizetype, qsizetype>> spans = passwordSpans(text);
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QString shown = text;
    qsizetype before = shown.size() + 1;
    for (const auto& [at, length] : spans) {
        if (at + length > before) continue; // overlaps one replaced already
        shown.replace(at, length, QStringLiteral("..."));
        before = at;
    }
    return shown;
}

bool ServerAddress::parse(const QString& text, ServerAddress* out, QString* error) {
    const QString shownText = withoutPasswords(text);
    auto refuse = [&](QString why) {
        // libpq quotes what it could not read: the address, or a piece of it.
        why.replace(text, shownText);
        for (const auto& [at, length] : passwordSpans(text))
            if (length > 0) why.replace(text.mid(at, length), QStringLiteral("..."));
        if (error) *error = QStringLiteral("BRAXEL_RECORDS '%1': %2").arg(shownText, why.trimmed());
        return false;
    };
    if (text.contains(QChar(0))) return refuse(QStringLiteral("a NUL character"));
    char* failure = nullptr;
    const Options parsed(PQconninfoParse(text.toUtf8().constData(), &failure));
    if (!parsed) {
        const QString why = failure ? QString::fromUtf8(failure).simplified() : QStringLiteral("out of memory");
        PQfreemem(failure);
        return refuse(why);
    }
    ServerAddress a;
    for (const PQconninfoOption* o = parsed.get(); o->keyword; ++o) {
        if (!o->val) continue;
        const QByteArray key(o->keyword), value(o->val);
        // The address stands in a setting that many read: a password kept there is
        // kept in the clear. libpq finds it where only its owner reads it.
        if ((key == "password" || key == "sslpassword") && !value.isEmpty())
            return refuse(QStringLiteral("a password does not go into the address, where whoever reads the setting reads it: "
                                         "put it into ~/.pgpass (or the file PGPASSFILE names), which only its owner reads"));
        // Qt's driver takes these as fields and quotes them; every other parameter goes
        // into its options, which it splits at ';'.
        const bool field = key == "host" || key == "dbname" || key == "user" || key == "password";
        if (!field && value.contains(';'))
            return refuse(QStringLiteral("the value of %1 holds ';', which Qt's PostgreSQL driver takes as the end of it")
                              .arg(QString::fromLatin1(key)));
        a.given << qMakePair(key, value);
    }
    // The options go to the server with the client's own (PGOPTIONS when the address gives none).
    if (a.value("options").contains(u';'))
        return refuse(QStringLiteral("the server options hold ';', which Qt's PostgreSQL driver takes as the end of them"));
#ifndef _WIN32
    if (const QString why = refusedOnConnecting(a); !why.isEmpty()) return refuse(why);
#endif
    *out = a;
    return true;
}

QString ServerAddress::value(const char* keyword) const {
    for (const auto& [k, v] : given)
        if (k == keyword) return QString::fromUtf8(v);
    const Options defaults(PQconndefaults());
    for (const PQconninfoOption* o = defaults.get(); o && o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0) return o->val ? QString::fromUtf8(o->val) : QString();
    return {};
}

ServerAddress::Parameters ServerAddress::connectParameters() const {
    Parameters p = given;
    // A time-out the address or PGCONNECT_TIMEOUT sets stands, within the client's limit.
    bool number = false;
    const int timeout = value("connect_timeout").toInt(&number);
    const int seconds = number && timeout > 0 ? std::min(timeout, Longest_Connect_Timeout_S) : Connect_Timeout_S;
    setParameter(p, "connect_timeout", QByteArray::number(seconds));
    for (const auto& [key, v] : Keepalives)
        if (value(key).isEmpty()) setParameter(p, key, v);
    // The server's options (PGOPTIONS when the address gives none) after the client's
    // statement time-out, so that one they set wins.
    const QString options = value("options").trimmed();
    setParameter(p, "options", QByteArray(Statement_Timeout) + (options.isEmpty() ? QByteArray() : ' ' + options.toUtf8()));
    return p;
}

QString ServerAddress::shown() const {
    const QString user = value("user");
    QStringList hosts = value("host").split(u',', Qt::SkipEmptyParts);
    if (hosts.isEmpty()) hosts = value("hostaddr").split(u',', Qt::SkipEmptyParts);
    if (hosts.isEmpty()) hosts << QStringLiteral("(local socket)");
    const QStringList ports = value("port").split(u',');
    QStringList places;
    for (int i = 0; i < hosts.size(); ++i) {
        QString h = hosts[i].trimmed();
        if (h.contains(u':') && !h.startsWith(u'/')) h = u'[' + h + u']'; // IPv6, as a URI writes it
        const QString port = ports.size() == 1 ? ports[0] : ports.value(i);
        places << (port.isEmpty() ? h : h + u':' + port.trimmed());
    }
    const QString db = value("dbname").isEmpty() ? user : value("dbname");
    return QStringLiteral("%1@%2/%3").arg(user, places.join(u','), db);
}

ServerAddress::ForDriver ServerAddress::forDriver() const {
    ForDriver d;
    QStringList options;
    for (const auto& [key, v] : connectParameters()) {
        const QString value = QString::fromUtf8(v);
        if (key == "host") d.host = value;
        else if (key == "dbname") d.database = value;
        else if (key == "user") d.user = value;
        else if (key == "password") d.password = value;
        else options << QString::fromLatin1(key) + u'=' + quotedForLibpq(v);
    }
    d.options = options.join(u';');
    return d;
}

} // namespace records

