#include "serflash/RunReport.h"


QString initText(const RunReport& r) {
    return r.cancelled && r.init == Init_Status::Device_Not_Found ? text(Outcome::Cancelled) : look(r.init).text;
}

QString firmwareText(const RunReport& r) {
    return r.cancelled && r.firmware == Firmware_Status::Error ? text(Outcome::Cancelled) : look(r.firmware).text;
}

QString projectText(const RunReport& r) {
    return r.cancelled && r.project == Project_Status::Error ? text(Outcome::Cancelled) : look(r.project).text;
}

QString endText(const QString& outcome, const QString& reason) {
    if (reason.isEmpty() || outcome == text(Outcome::OK)) return outcome;
    if (reason.startsWith(outcome.left(7), Qt::CaseInsensitive)) return reason.left(1).toUpper() + reason.mid(1);
    return outcome + QStringLiteral(": ") + reason;
}

QString currentPhase(const RunReport& r) {
    const QString init = QStringLiteral("Init: ") + initText(r);
    const QString firmware = QStringLiteral("Firmware: ") + firmwareText(r);
    const QString configuration = QStringLiteral("Configuration: ") + projectText(r);
    if (r.init != Init_Status::OK) return init;
    if (running(r.firmware)) return firmware;
    if (running(r.project)) return configuration;
    if (failed(r.firmware)) return firmware;
    if (int(r.project) >= int(Project_Status::OK)) return configuration;
    if (r.firmware == Firmware_Status::OK) return firmware;
    return init;
}
