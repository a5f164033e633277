#include "records/ServerAddress.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace records {

namespace {

// libpq's quoting of a connection parameter's value: in single quotes, with ' and \ escaped.
QString quoted(const QString& v) {
    QString q = v;
    q.replace(u'\\', QStringLiteral("\\\\"));
    q.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + q + u'\'';
}

} // namespace

bool ServerAddress::parse(const QString& url, ServerAddress* out, QString* error) {
    static const QRegularExpression shape(QStringLiteral(
        "^postgres(?:ql)?://([A-Za-z0-9_.-]+)@([A-Za-z0-9_.-]+)(?::([0-9]{1,5}))?/([A-Za-z0-9_.-]+)(?:\\?(.*))?$"));
    QString shown = url;
    shown.replace(QRegularExpression(QStringLiteral("//[^@/]*@")), QStringLiteral("//...@"));
    auto refuse = [&](const QString& why) {
        if (error) *error = QStringLiteral("BRAXEL_RECORDS '%1': %2").arg(shown, why);
        return false;
    };
    const QRegularExpressionMatch m = shape.match(url);
    if (!m.hasMatch())
        return refuse(QStringLiteral("not postgresql://USER@HOST[:PORT]/DB[?sslmode=...] (a password goes into "
                                     "PGPASSWORD or ~/.pgpass, never into the address)"));
    ServerAddress a;
    a.user = m.captured(1);
    a.host = m.captured(2);
    a.database = m.captured(4);
    if (!m.captured(3).isEmpty()) {
        a.port = m.captured(3).toInt();
        if (a.port < 1 || a.port > 65535) return refuse(QStringLiteral("port %1 is not 1 to 65535").arg(m.captured(3)));
    }
    static const QStringList modes{"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
    static const QStringList files{"sslrootcert", "sslcert", "sslkey"};
    const QString query = m.captured(5);
    for (const QString& pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        const QString key = QUrl::fromPercentEncoding(pair.left(eq).toUtf8());
        const QString value = eq < 0 ? QString() : QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
        if (key != QStringLiteral("sslmode") && !files.contains(key))
            return refuse(QStringLiteral("the parameter '%1' is not taken (sslmode, sslrootcert, sslcert, sslkey are)").arg(key));
        if (a.tls.contains(key)) return refuse(QStringLiteral("the parameter '%1' is given twice").arg(key));
        // The driver separates its options with ';'.
        if (value.isEmpty() || value.contains(u';') || value.contains(QChar(0)))
            return refuse(QStringLiteral("the parameter '%1' needs a value without ';'").arg(key));
        if (key == QStringLiteral("sslmode") && !modes.contains(value))
            return refuse(QStringLiteral("sslmode '%1' is not one of %2").arg(value, modes.join(QStringLiteral(", "))));
        if (files.contains(key) && !(QFileInfo(value).isFile() && QFileInfo(value).isReadable()))
            return refuse(QStringLiteral("%1: the file %2 does not exist or cannot be read").arg(key, value));
        a.tls.insert(key, value);
    }
    *out = a;
    return true;
}

QString ServerAddress::connectOptions() const {
    // A vanished host and a slow server are noticed by the driver too; the client's
    // own deadline stands behind them.
    QStringList o{QStringLiteral("connect_timeout=3"), QStringLiteral("keepalives=1"), QStringLiteral("keepalives_idle=5"),
                  QStringLiteral("keepalives_interval=2"), QStringLiteral("keepalives_count=2"),
                  QStringLiteral("options=") + quoted(QStringLiteral("-c statement_timeout=5000"))};
    for (auto it = tls.cbegin(); it != tls.cend(); ++it) o << it.key() + u'=' + quoted(it.value());
    return o.join(u';');
}

QString ServerAddress::shown() const { return QStringLiteral("%1@%2:%3/%4").arg(user, host).arg(port).arg(database); }

} // namespace records
