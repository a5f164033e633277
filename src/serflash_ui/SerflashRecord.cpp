#include "serflash_ui/SerflashRecord.h"

#include "common/Paths.h"
#include "common/Version.h"

#include <QDir>
#include <QFileInfo>

bool SerflashRecord::open(const QString& projectFile, QString* error) {
    const QString file = records::defaultRecordsFile(braxel::recordsFolder());
    if (!m_store.open(file, qEnvironmentVariable("BRAXEL_RECORDS"), error) || !m_run.acquire(file, error)) return false;
    records::DeviceRecord context;
    context.station = records::stationName();
    QDir folder = QFileInfo(projectFile).absoluteDir();
    if (folder.dirName() == QStringLiteral("bin")) folder.cdUp();
    context.configuration = projectFile.isEmpty() ? QString() : folder.dirName();
    context.version = QStringLiteral("serflash ") + QString::fromLatin1(braxel::kSerflashVersion);
    m_journal = std::make_unique<records::DeviceJournal>(file, m_run.id(), context, m_store.hasServer());
    if (m_store.hasServer()) {
        m_sender = std::make_unique<records::Sender>(file, m_store.address());
        QString why;
        const records::Sender::Reach reach = m_sender->connect(&why);
        if (reach == records::Sender::Reach::Refused) {
            if (error) *error = QStringLiteral("the record server %1 refuses this station: %2").arg(m_store.address().shown(), why);
            return false;
        }
        if (reach == records::Sender::Reach::Silent)
            m_note = QStringLiteral("the record server %1 does not answer (%2); the record waits in %3")
                         .arg(m_store.address().shown(), why, QDir::toNativeSeparators(file));
    }
    return true;
}

void SerflashRecord::runStarted(const RunReport& report) {
    if (m_journal) m_journal->runStarted(report);
}

void SerflashRecord::runChanged(const RunReport& report) {
    if (m_journal) m_journal->runChanged(report);
}

void SerflashRecord::runEnded(const RunReport& report) {
    if (!m_journal) return;
    m_journal->runEnded(report);
    if (const QString why = m_journal->error(); !why.isEmpty()) {
        m_problem = QStringLiteral("the run was not recorded (%1): %2").arg(why, m_journal->record().csvLine());
        return;
    }
    if (m_sender) {
        const records::Sender::Result r = m_sender->finish();
        if (r.waiting > 0 || r.refused > 0)
            m_problem = QStringLiteral("the record waits in the local file until the server takes it: ") + r.why;
    }
}
