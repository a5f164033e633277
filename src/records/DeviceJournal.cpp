// One device's record, written as its run goes: inserted at the start, updated at
// each phase, completed at the end.
#include "records/Records.h"

#include "records/RecordsSql.h"

#include <QUuid>

namespace records {

using namespace sql;

DeviceJournal::DeviceJournal(const QString& storeFile, const QString& runId, const DeviceRecord& context, bool pending)
    : m_file(storeFile), m_record(context) {
    m_record.run = runId;
    m_record.sent = !pending;
    m_record.stored = pending ? Stored::Waiting : Stored::Local;
    m_connection = QStringLiteral("braxel-journal-%1").arg(++g_connections);
}

DeviceJournal::~DeviceJournal() { close(); }

void DeviceJournal::close() {
    if (!m_open) return;
    closeConnection(m_connection);
    m_open = false;
}

bool DeviceJournal::write(bool insert) {
    if (!m_open) {
        QString why;
        if (!openLocal(m_connection, m_file, false, &why)) {
            closeConnection(m_connection);
            if (m_error.isEmpty()) m_error = why;
            return false;
        }
        m_open = true;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QString why;
    if (!writeLocal(db, m_record, insert, &why)) {
        if (m_error.isEmpty()) m_error = why;
        return false;
    }
    return true;
}

void DeviceJournal::runStarted(const RunReport& report) {
    m_record.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_record.time = QDateTime::currentDateTimeUtc();
    m_record.take(report);
    m_record.outcome = text(Outcome::In_Progress);
    write(true);
}

void DeviceJournal::runChanged(const RunReport& report) {
    if (m_record.uid.isEmpty()) return runStarted(report);
    DeviceRecord next = m_record;
    next.take(report);
    next.outcome = text(Outcome::In_Progress);
    // Written at a phase's start and end: the statuses or the read-back file changed.
    if (next.init == m_record.init && next.firmware == m_record.firmware && next.project == m_record.project &&
        next.readback == m_record.readback)
        return;
    m_record = next;
    write(false);
}

void DeviceJournal::runEnded(const RunReport& report) {
    if (m_record.uid.isEmpty()) runStarted(report);
    m_record.take(report);
    m_record.readback.clear(); // removed by the sequence in every outcome
    m_record.time = QDateTime::currentDateTimeUtc();
    write(false);
    close();
}

} // namespace records
