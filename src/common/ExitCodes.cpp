/*
 * Puts exit codes into words and builds the help section that lists them. The caller chooses which
 * codes appear and in what order, and exitCodeHelp takes each meaning from exitText, so the
 * wording is kept in one place.
 */
#include "common/ExitCodes.h"

namespace braxel {

QString exitText(Exit e) {
    switch (e) {
    case Exit::OK: return QStringLiteral("success: everything asked for was done (and verified)");
    case Exit::Config: return QStringLiteral("the configuration could not be read, validated, compiled or written");
    case Exit::Usage: return QStringLiteral("usage: a bad option, argument or request; nothing was touched");
    case Exit::Port: return QStringLiteral("the port could not be opened, or no device answers on it");
    case Exit::Protected: return QStringLiteral("the device is protected");
    case Exit::File: return QStringLiteral("a file to write was not found");
    case Exit::Transfer: return QStringLiteral("a transfer failed after its retries");
    case Exit::Verify: return QStringLiteral("the read-back differs from what was written");
    case Exit::Record: return QStringLiteral("the production record cannot be read or written");
    case Exit::Differs: return QStringLiteral("the device holds other settings than the configuration");
    case Exit::Hangup: return QStringLiteral("cancelled by SIGHUP (the terminal was closed)");
    case Exit::Cancelled: return QStringLiteral("cancelled by Ctrl-C (SIGINT)");
    case Exit::Terminated: return QStringLiteral("cancelled by SIGTERM");
    }
    // A value without a case above gives an empty string, which exitCodeHelp would print as a
    // number with no text.
    return {};
}

QString exitCodeHelp(std::initializer_list<Exit> codes) {
    QString text = QStringLiteral("Exit codes:\n");
    // The number is right-aligned in three columns to keep the texts in line: a 7 is printed after
    // four spaces, a 100 after two.
    for (Exit e : codes) text += QStringLiteral("  %1  %2\n").arg(int(e), 3).arg(exitText(e));
    return text;
}

} // namespace braxel
