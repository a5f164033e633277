/*
 * Asks a web server over plain HTTP for a version text and compares it with the program's own. The
 * request waits in a nested event loop, bounded by timers and a byte limit. A failed request
 * collapses into an empty text, which the comparison takes as "nothing newer", so the caller of
 * the check cannot tell a network failure from an up-to-date program. Versions are compared as
 * integers made of four digits.
 */
#include "options/VersionCheck.h"

#include "common/Numbers.h"
#include "state/UComon.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

namespace VersionCheck {

// For "VER. 1.234" the part after the first blank is "1.234"; characters 0, 2, 3 and 4 give "1234"
// and so 1234. Character 1 is skipped unseen and characters after the fifth are ignored.
qint32 Conv_Version(const QString& text) {
    const qsizetype blank = text.indexOf(u' ');
    const QString rest = braxel::trimControls(blank >= 0 ? text.mid(blank + 1) : text);
    if (rest.size() < 5) return -1;
    const QString digits = QString(rest[0]) + rest[2] + rest[3] + rest[4]; // the point is skipped
    // isDigit also accepts the decimal digits of other scripts; the second test leaves only 0 to
    // 9.
    for (QChar c : digits)
        if (!c.isDigit() || c.unicode() > '9') return -1;
    return braxel::parseInt32(digits).value_or(-1);
}

bool answerIsNewer(const QString& answer, const QString& ownVersion) {
    const QString s = braxel::trimControls(answer).toUpper();
    if (s.isEmpty() || s == QStringLiteral("VER. 0.000")) return false;
    const qint32 own = Conv_Version(ownVersion);
    const qint32 server = Conv_Version(braxel::trimControls(answer));
    // Both sides must convert, so an unreadable version on either side means no update. 1235
    // against 1234 is newer, equal numbers are not.
    return own != -1 && server != -1 && server > own;
}

QString queryUrl(const QString& host) {
    return QStringLiteral("http://%1/home/download/GetversionSW.asp?nomesw=%2").arg(host, UComon::Version_Query_Code);
}

QString downloadPage(const QString& host) {
    return QStringLiteral("http://%1/Home/download/download.asp#GW74390").arg(host);
}

QString fetchAnswer(const QString& host, int timeoutMs) {
    const QUrl url(queryUrl(host));
    if (!url.isValid()) return {};
    QNetworkAccessManager manager;
    // A redirection is not followed: its 3xx status then fails the test for 200 below.
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    request.setRawHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager.get(request);
    // One byte above the limit, so that an answer of 257 bytes can be told from one of exactly 256
    // without buffering more.
    reply->setReadBufferSize(Max_Answer_Bytes + 1);

    QByteArray body;
    bool tooLong = false;
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        body += reply->read(Max_Answer_Bytes + 1 - body.size());
        if (body.size() > Max_Answer_Bytes) {
            tooLong = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The transfer timeout restarts while bytes arrive; this timer limits the whole exchange, to
    // 4500 ms by default.
    guard.start(timeoutMs + 500);
    // A reply that has already finished would not emit the signal again, and the loop would have
    // nothing to end it.
    if (!reply->isFinished()) loop.exec();
    // Collects what was still buffered when the reply finished.
    if (!tooLong) body += reply->read(Max_Answer_Bytes + 1 - body.size());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool failed = reply->error() != QNetworkReply::NoError || status != 200;
    reply->deleteLater();
    if (failed || tooLong || body.size() > Max_Answer_Bytes) return {};
    // Text only: anything with other control characters or invalid UTF-8 is no answer.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Being stateless, the decoder reports a sequence cut off at the end as an error instead of
    // keeping it for a next call.
    const QString text = utf8.decode(body);
    if (utf8.hasError()) return {};
    for (QChar c : text)
        if (c.unicode() < 32 && c != u'\r' && c != u'\n' && c != u'\t') return {};
    return text;
}

bool Check_Version(const QString& host) { return answerIsNewer(fetchAnswer(host), UComon::Software_Version); }

} // namespace VersionCheck
