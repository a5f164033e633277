#include "serflash_ui/SerflashRecord.h"

#include "common/Paths.h"
#include "common/Version.h"

#include <QDir>
#include <QFileInfo>

bool SerflashRecord::open(const QString& projectFile, QString* error) {
    const QString file = records::defaultRecordsFile(braxel::programFolder());
    if (!m_store.open(file, qEnvironmentVariable("BRAXEL_RECORDS"), error) || !m_run.acquire(file, error)) return false;
    records::DeviceRecord context;
    context.station = records::stationName();
    QDir folder = QFileInfo(projectFile).absoluteDir();
    if (folder.dirName() == QStringLiteral("bin")) folder.cdUp();
    context.configuration = projectFile.isEmpty() ? QString() : folder.dirName();
    context.version = QStringLiteral("serflash ") + QString::fromLatin1(braxel::kSerflashVersion);
    m_journal = std::make_unique<records::DeviceJournal>(file, m_run.id(), context, m_store.hasServer());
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
    if (m_store.hasServer()) {
        QString why;
        if (m_store.sendPending(&why) > 0)
            m_problem = QStringLiteral("the record waits in the local file until the server takes it: ") + why;
    }
}
