/*
 * Turns a device record into the forms it is stored and read in: the words for its states, the CSV
 * line and the JSON object. The CSV and JSON forms walk the one column table in sql::allColumns()
 * and take its shown columns, so a column added there reaches the header, the lines and the JSON
 * together. A run's report enters a record through take(), and values() then feeds csvLine(),
 * which csvText() puts under the header. RunLock ties a run's id to a lock file beside the store.
 */
#include "records/Records.h"

#include "records/RecordsSql.h"

#include "common/Access.h"
#include "common/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <atomic>

namespace records {

const QStringList& outcomes() {
    static const QStringList o = [] {
        QStringList l;
        for (Outcome x : allOutcomes()) l << text(x);
        return l;
    }();
    return o;
}

namespace {
struct StoredEntry {
    Stored stored;
    const char* text;
};
// The one table of stored states, as the journal keeps them.
constexpr StoredEntry Stored_Texts[] = {
    {Stored::Local, "local"}, {Stored::Waiting, "waiting"}, {Stored::Refused, "refused"}, {Stored::Server, "server"}};
} // namespace

QString text(Stored s) {
    for (const StoredEntry& e : Stored_Texts)
        if (e.stored == s) return QLatin1String(e.text);
    return {};
}

// The inverse of text(Stored). A word the table lacks, an empty one included, reads as Local, so
// an unknown state raises no error here.
Stored storedNamed(const QString& name) {
    for (const StoredEntry& e : Stored_Texts)
        if (name == QLatin1String(e.text)) return e.stored;
    return Stored::Local;
}


const QStringList& DeviceRecord::columns() {
    static const QStringList c = sql::namesWhere([](const sql::Column& c) { return c.shown; });
    return c;
}

// Must skip the same columns as columns(), or the CSV's values would slip under the wrong
// headings.
QStringList DeviceRecord::values() const {
    QStringList v;
    for (const sql::Column& c : sql::allColumns()) {
        if (!c.shown) continue;
        // One decimal, with a point whatever the locale: 12.34 seconds gives "12.3".
        if (c.type == sql::Column::Type::Real) v << QString::number(c.get(*this).toDouble(), 'f', 1);
        else v << c.get(*this).toString();
    }
    return v;
}

QJsonObject DeviceRecord::json() const {
    QJsonObject o;
    for (const sql::Column& c : sql::allColumns()) {
        if (!c.shown) continue;
        const QVariant v = c.get(*this);
        // Numbers go in unrounded, unlike in values(): 12.34 stays 12.34.
        if (c.type == sql::Column::Type::Integer || c.type == sql::Column::Type::Real) o.insert(c.name, QJsonValue::fromVariant(v));
        else o.insert(c.name, v.toString());
    }
    return o;
}

bool DeviceRecord::is(Outcome o) const { return outcome == text(o); }

void DeviceRecord::take(const RunReport& report) {
    port = report.port;
    asked = report.asked;
    init = initText(report);
    firmware = firmwareText(report);
    project = projectText(report);
    outcome = text(report.outcome);
    reason = report.reason;
    readback = report.readback_file;
    firmware_file = report.firmware_file;
    firmware_sha256 = report.firmware_sha256;
    // A negative size means no size is known: -1 becomes no value, while 0 stays a real size of 0
    // bytes.
    firmware_size = report.firmware_size >= 0 ? std::optional<qint64>(report.firmware_size) : std::nullopt;
    image_file = report.image_file;
    image_sha256 = report.image_sha256;
    bytes_written = report.bytes_written;
    bytes_verified = report.bytes_verified;
    seconds = report.seconds;
    blocks_retried = report.blocks_retried;
}

QString csvField(const QString& value) {
    if (!value.contains(QRegularExpression(QStringLiteral("[,\"\\r\\n]")))) return value;
    QString v = value;
    // Inner quotes are doubled before the outer pair goes on, else that pair would be doubled too:
    // a"b becomes "a""b".
    v.replace(u'"', QStringLiteral("\"\""));
    return u'"' + v + u'"';
}

QString csvText(const QList<DeviceRecord>& list) {
    QString text = DeviceRecord::columns().join(u',') + QStringLiteral("\r\n");
    for (const DeviceRecord& r : list) text += r.csvLine() + QStringLiteral("\r\n");
    return text;
}

QString DeviceRecord::csvLine() const {
    QStringList fields;
    for (const QString& v : values()) fields << csvField(v);
    return fields.join(u',');
}

QString stationName() { return QSysInfo::machineHostName(); }

QString defaultRecordsFile(const QString& programFolder) { return programFolder + QStringLiteral("/records.sqlite"); }

// The path follows from the store and the run id alone, so a row's run is enough to find its lock.
QString runLockFile(const QString& storeFile, const QString& runId) {
    return storeFile + QStringLiteral("-run-") + runId + QStringLiteral(".lock");
}

bool RunLock::acquire(const QString& storeFile, QString* error) {
    // The id is set before the lock is tried, so id() is filled even when this returns false.
    m_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return m_lock.tryLock(runLockFile(storeFile, m_id), error);
}

RunLock::~RunLock() { m_lock.release(true); }


} // namespace records
