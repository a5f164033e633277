#pragma once

#include "common/Version.h"

#include <QByteArray>
#include <QString>

// Asking the maker's web server for the latest version of the configurator.
namespace VersionCheck {

// "d.ddd" (after the first blank, if any) as the integer dddd; -1 when it is not one.
qint32 Conv_Version(const QString& text);
// True when the server's answer names a version newer than ours.
bool answerIsNewer(const QString& answer, const QString& ownVersion = QString::fromLatin1(braxel::kVersion));

// Limits of the request: the whole exchange, and the most of an answer we read.
constexpr int Request_Timeout_Ms = 4000;
constexpr int Max_Answer_Bytes = 256;

// The answer to the version query on `host` (BRAXEL_WEB_HOST by default), or an
// empty text for any failure: no connection, time-out, error status, redirection,
// an answer that is too long or not text. The caller's events keep being
// processed while it waits.
QString fetchAnswer(const QString& host, int timeoutMs = Request_Timeout_Ms);
bool Check_Version(const QString& host);

QString queryUrl(const QString& host);
QString downloadPage(const QString& host);

} // namespace VersionCheck
