#include "serflash_ui/SerflashRecord.h"

#include "common/Version.h"
#include "common/XmlKeys.h"

#include <QDir>
#include <QFileInfo>

SerflashRecord::SerflashRecord() : m_session(QStringLiteral("serflash ") + QString::fromLatin1(braxel::kSerflashVersion)) {}

SerflashRecord::~SerflashRecord() { wait(); }

bool SerflashRecord::open(const QString& projectFile, QString* error) {
    if (m_session.open() != records::Session::Opened::Ready) {
        const QString why = m_session.problem();
        if (error) *error = why;
        {
            // Stored before the state says Failed: whoever sees Failed reads the reason.
            std::lock_guard guard(m_lock);
            m_openError = why;
        }
        m_state = State::Failed;
        return false;
    }
    QDir folder = QFileInfo(projectFile).absoluteDir();
    if (folder.dirName() == QStringLiteral("bin")) folder.cdUp();
    // The configuration's hardware, as its settings name it: the record says what was
    // written, as the line's records do (nothing when the folder has no settings).
    QString hardware;
    if (!projectFile.isEmpty()) {
        try {
            braxel::XmlKeys settings;
            if (settings.load(folder.filePath(QStringLiteral("ParGen.xml"))))
                hardware = settings.key("Hardware_Type").value_or(QString()).trimmed();
        } catch (const braxel::XmlError&) {
        }
    }
    m_journal = m_session.journal({QString(), projectFile.isEmpty() ? QString() : folder.dirName(), hardware});
    m_state = State::Ready;
    return true;
}

void SerflashRecord::openInBackground(const QString& projectFile) {
    m_state = State::Opening;
    // Not to be called again before wait(): assigning to a joinable std::thread terminates the
    // program.
    m_opener = std::thread([this, projectFile] { open(projectFile, nullptr); });
}

QString SerflashRecord::openError() const {
    std::lock_guard guard(m_lock);
    return m_openError;
}

QString SerflashRecord::problem() const {
    std::lock_guard guard(m_lock);
    return m_problem;
}

void SerflashRecord::wait() {
    if (m_opener.joinable()) m_opener.join();
    if (m_finisher.joinable()) m_finisher.join(); // bounded by the server's deadline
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
        std::lock_guard guard(m_lock);
        // The message carries the CSV line, so the run's data is still visible although the
        // journal failed.
        m_problem = QStringLiteral("the run was not recorded (%1): %2").arg(why, m_journal->record().csvLine());
        return;
    }
    // The server is given the record off the window's thread, under its deadline.
    if (m_session.hasServer() && !m_finisher.joinable())
        m_finisher = std::thread([this] {
            // Runs without m_lock, so problem() is not blocked during delivery.
            const records::Sender::Result r = m_session.finish();
            if (r.waiting == 0 && r.refused == 0) return;
            std::lock_guard guard(m_lock);
            m_problem = QStringLiteral("the record waits in the local file until the server takes it: ") + r.why;
        });
}
