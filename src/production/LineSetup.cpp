#include "production/LineSetup.h"

#include "common/FileHash.h"
#include "common/Paths.h"
#include "common/UpdateWhat.h"
#include "records/Records.h"
#include "records/Session.h"
#include "state/UComon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace production {

namespace {

QString portSettings(const ParGenValues::Port& p) {
    return QStringLiteral("%1 %2 %3 %4").arg(p.Baudrate, p.Parity, p.StopBits.left(1), p.DataBits.left(1));
}

QString problemText(const JobProblem& p) {
    // The one table of these texts, in the program's language, as a sentence.
    const QString text = p.text([](const char* context, const char* t) { return QCoreApplication::translate(context, t); });
    return text.left(1).toUpper() + text.mid(1) + (text.endsWith(u':') || text.contains(u'\n') ? QString() : QStringLiteral("."));
}

} // namespace

LineSetup::LineSetup(const QString& program, QObject* parent) : QObject(parent), m_program(program) {
    m_line = new Line(this);
    // Not a Stop: the writes in progress end with the armed batch, and nothing asks.
    connect(m_line, &Line::disarmedByChange, this, &LineSetup::changed);
    connect(m_line, &Line::changedNoted, this, &LineSetup::changed);
    // The files on disk changed and nothing is armed or written: the batch is
    // prepared again from them, and shown as it now is.
    connect(m_line, &Line::batchOutdated, this, [this] { choose(m_name, m_configurations, m_missing); });
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &LineSetup::checkWaiting);
    m_timer->start(1000);
}

LineSetup::~LineSetup() {
    // Every port's thread ends, its record complete, before the record closes.
    delete m_line;
    m_line = nullptr;
    if (m_opener.joinable()) m_opener.join(); // bounded by the server's deadline
    if (m_session) m_session->finish();
}

void LineSetup::openRecord() {
    // The disk (a shared folder), the integrity check and the server (under its
    // deadline) are met on a thread of their own: the caller answers meanwhile, and
    // no port is armed until the record can be kept.
    if (m_recordOpening || m_session) return;
    m_storeFile = records::defaultRecordsFile(braxel::recordsFolder());
    m_recordOpening = true;
    m_opener = std::thread([this] {
        auto opened = std::make_shared<std::unique_ptr<records::Session>>(std::make_unique<records::Session>(m_program));
        const records::Session::Opened how = (*opened)->open();
        // Dropped with this object if it is gone by then; the session ends with it.
        QMetaObject::invokeMethod(this, [this, opened, how] { recordOpened(std::move(*opened), int(how)); }, Qt::QueuedConnection);
    });
}

void LineSetup::recordOpened(std::unique_ptr<records::Session> session, int how) {
    m_recordOpening = false;
    m_session = std::move(session);
    if (records::Session::Opened(how) != records::Session::Opened::Ready)
        m_recordError = tr("The production record cannot be kept, so nothing is written: %1").arg(m_session->problem());
    else if (!m_session->note().isEmpty())
        m_recordNote = tr("Records are kept here until the server takes them: %1").arg(m_session->note());
    if (!m_session->plainText().isEmpty())
        m_recordPlain = tr("Not encrypted: the records go to the server %1 in plain text (sslmode=require in "
                           "BRAXEL_RECORDS refuses a server without TLS).")
                            .arg(m_session->serverShown());
    // The ports get the batch with its journal now.
    m_line->setBatch(makeBatch());
    if (m_armWhenReady) armAsked(); // asked while the record opened
    emit changed();
    emit recordReady();
}

void LineSetup::choose(const QString& name, int configurations, const QString& missing) {
    if (m_line->armed()) return; // the batch is fixed from arming to Stop
    m_name = name;
    m_configurations = configurations;
    m_missing = missing;
    m_problem.clear();
    m_summary.clear();
    m_job.reset();
    if (name.isEmpty()) {
        // Nothing is chosen in the operator's place.
        m_problem = configurations == 0 ? tr("No configuration in %1: make one with braxel.").arg(QDir::toNativeSeparators(UComon::Projects_Dir))
                    : missing.isEmpty() ? tr("Choose the configuration to write.")
                                        : tr("The configuration %1 of the last run no longer exists: choose one.").arg(missing);
    } else {
        m_job = prepareJob({UComon::projectFolder(name), Update_What::Both, true});
        if (m_job->problem) m_problem = problemText(*m_job->problem);
        if (!m_job->problem || m_job->problem->kind != JobProblem::Kind::Unreadable) {
            const ParGenValues& v = m_job->values;
            // The batch's firmware as it was read: the size and hash every record of it
            // will hold. A configuration refused before its firmware was read still shows
            // the file as it is.
            const QFileInfo fw(m_job->firmware.file);
            const QString fwHash = !m_job->firmware.sha256.isEmpty() ? m_job->firmware.sha256
                                   : fw.isFile()                     ? braxel::fileSha256(fw.filePath())
                                                                     : QString();
            const qint64 fwSize = m_job->firmware.loaded ? m_job->firmware.size : fw.isFile() ? fw.size() : -1;
            const QString imageHash = m_job->image.sha256;
            m_summary = tr("%1 | RS485-0 %2 | RS485-1 %3 | firmware %4 (%5 bytes, SHA-256 %6) | image SHA-256 %7")
                            .arg(v.Hardware_Type, portSettings(v.RS485[0]), portSettings(v.RS485[1]), fw.fileName(),
                                 fwSize >= 0 ? QString::number(fwSize) : tr("no"), fwHash.isEmpty() ? tr("missing") : fwHash.left(12),
                                 imageHash.isEmpty() ? tr("none") : imageHash.left(12));
        }
    }
    m_line->setBatch(makeBatch());
    emit changed();
}

std::shared_ptr<StationJob> LineSetup::makeBatch() const {
    auto batch = std::make_shared<StationJob>();
    batch->job = m_job;
    if (m_recordError.isEmpty() && m_session && m_session->ready()) {
        const records::RunContext context{m_label, m_name, m_job ? m_job->values.Hardware_Type : QString()};
        const records::Session* session = m_session.get();
        batch->journal = [session, context] { return session->journal(context); };
    }
    records::Session* session = m_session.get();
    batch->recorded = [session] {
        if (session) session->recorded();
    };
    return batch;
}

bool LineSetup::writable() const {
    return m_problem.isEmpty() && m_recordError.isEmpty() && m_session && m_session->ready() && m_job && m_job->ready();
}

QString LineSetup::refusalText(Line::Refusal why) const {
    using R = Line::Refusal;
    switch (why) {
    case R::None: return {};
    case R::NoBatch: return tr("Not armed: the configuration above cannot be written.");
    case R::Outdated:
        return tr("Not armed: the batch's files changed on disk. The batch above has been prepared again from them; "
                  "check it, then arm again.");
    case R::NoRecord: return tr("Not armed: the production record cannot be kept, and no device is written without its record.");
    case R::Armed: return tr("Not started: the line is armed or its writes still run.");
    }
    return {};
}

void LineSetup::armAsked() {
    m_armNote.clear();
    if (m_line->armed()) return;
    if (m_recordOpening) {
        m_armWhenReady = true; // armed once the record can be kept
        emit changed();
        return;
    }
    m_armWhenReady = false;
    // The batch is the one on screen as it stands when the ports are armed; the
    // line looks at its files again before it arms (writes that still run keep theirs).
    m_line->setBatch(makeBatch());
    Line::Refusal why = Line::Refusal::None;
    if (!m_line->arm(&why)) {
        m_armNote = refusalText(why);
        if (why == Line::Refusal::Outdated) choose(m_name, m_configurations, m_missing); // shown as the files are
    }
    emit changed();
}

void LineSetup::startAllAsked() {
    m_armNote.clear();
    m_armWhenReady = false;
    m_line->setBatch(makeBatch());
    Line::Refusal why = Line::Refusal::None;
    if (!m_line->writeAll(&why)) {
        m_armNote = refusalText(why);
        if (why == Line::Refusal::Outdated) choose(m_name, m_configurations, m_missing);
    }
    emit changed();
}

void LineSetup::disarm() {
    m_armWhenReady = false;
    m_line->disarm();
    emit changed();
}

void LineSetup::stop(const QString& why) {
    m_armWhenReady = false;
    m_line->stop(why);
    emit changed();
}

void LineSetup::checkWaiting() {
    const records::Session::Waiting w = m_session ? m_session->waiting() : records::Session::Waiting();
    const QString text = w.records == 0   ? QString()
                         : w.records == 1 ? tr("1 record waits for the server: %1").arg(w.why)
                                          : tr("%1 records wait for the server: %2").arg(QString::number(w.records), w.why);
    if (text == m_waiting) return;
    m_waiting = text;
    emit changed();
}

QStringList LineSetup::status() const {
    QStringList status;
    if (m_recordOpening) status << tr("Opening the production record...");
    if (!m_recordError.isEmpty()) status << m_recordError;
    if (!m_recordNote.isEmpty()) status << m_recordNote;
    if (!m_waiting.isEmpty()) status << m_waiting;
    if (!m_recordPlain.isEmpty()) status << m_recordPlain;
    if (const QStringList changed = m_line->changedWhileArmed(); !changed.isEmpty()) {
        QStringList shown;
        for (const QString& f : changed) shown << QDir::toNativeSeparators(f);
        status << tr("Changed on disk while armed: %1. The writes in progress end with the armed batch; no new device "
                     "is armed until the batch above is armed again.")
                      .arg(shown.join(QStringLiteral(", ")));
    }
    if (m_line->changedAndBack() && !m_line->armed())
        status << tr("The batch's files changed while armed and are as they were again. No new device is armed until "
                     "the batch above is armed again.");
    if (!m_problem.isEmpty()) status << m_problem;
    if (!m_armNote.isEmpty() && !m_line->armed()) status << m_armNote;
    return status;
}

} // namespace production
