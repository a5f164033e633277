#include "serflash_ui/SerflashRecord.h"

#include "common/Version.h"

#include <QDir>
#include <QFileInfo>

SerflashRecord::SerflashRecord() : m_session(QStringLiteral("serflash ") + QString::fromLatin1(braxel::kSerflashVersion)) {}

bool SerflashRecord::open(const QString& projectFile, QString* error) {
    if (m_session.open() != records::Session::Opened::Ready) {
        if (error) *error = m_session.problem();
        return false;
    }
    QDir folder = QFileInfo(projectFile).absoluteDir();
    if (folder.dirName() == QStringLiteral("bin")) folder.cdUp();
    m_journal = m_session.journal({QString(), projectFile.isEmpty() ? QString() : folder.dirName(), QString()});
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
    if (m_session.hasServer()) {
        const records::Sender::Result r = m_session.finish();
        if (r.waiting > 0 || r.refused > 0)
            m_problem = QStringLiteral("the record waits in the local file until the server takes it: ") + r.why;
    }
}
