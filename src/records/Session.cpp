/*
 * Opens the local record file and takes the run's lock, then connects a sender when the store
 * names a server, and ends either ready or with the reason it is not. After that each device gets
 * a journal on the same file and run id, and a finished record only nudges the sender, which
 * forwards it in the background. open() must come before the rest; until then the queries answer
 * false, empty, zero or null.
 */
#include "records/Session.h"

#include "common/Paths.h"

#include <QDir>

namespace records {

Session::Session(const QString& program) : m_program(program) {}

Session::~Session() = default;

Session::Opened Session::open() {
    m_file = defaultRecordsFile(braxel::recordsFolder());
    m_store = std::make_unique<RecordStore>();
    m_run = std::make_unique<RunLock>();
    QString error;
    // The lock is tried only once the store has opened. Either failure leaves m_ready false, so
    // journal() hands out nothing.
    if (!m_store->open(m_file, qEnvironmentVariable("BRAXEL_RECORDS"), &error) || !m_run->acquire(m_file, &error)) {
        m_problem = error;
        m_store->close();
        return Opened::Failed;
    }
    // Each device's journal has a connection of its own: the store's ends here, on
    // the thread that opened it (a window opens the session off its own thread).
    m_store->close();
    // The closed store object is kept, as hasServer(), address() and interruptedOnOpen() are still
    // asked of it.
    if (m_store->hasServer()) {
        m_sender = std::make_unique<Sender>(m_file, m_store->address());
        QString why;
        switch (m_sender->connect(&why)) {
        case Sender::Reach::Refused:
            m_problem = QStringLiteral("the record server %1 refuses this station: %2").arg(m_store->address().shown(), why);
            // Only a refusal drops the sender and ends the opening; after Silent or Forbidden it
            // stays, so recorded() can ask it to send later.
            m_sender.reset();
            return Opened::Refused;
        case Sender::Reach::Silent:
            m_note = QStringLiteral("the record server %1 does not answer (%2); the records wait in %3")
                         .arg(m_store->address().shown(), why, QDir::toNativeSeparators(m_file));
            break;
        case Sender::Reach::Forbidden:
            m_note = QStringLiteral("the record server %1 answered, but %2; the records wait in %3")
                         .arg(m_store->address().shown(), why, QDir::toNativeSeparators(m_file));
            break;
        case Sender::Reach::Answered: m_sender->sendSoon(); break; // what waits from before
        }
    }
    m_ready = true;
    return Opened::Ready;
}

QString Session::plainText() const { return m_sender ? m_sender->plainText() : QString(); }

bool Session::hasServer() const { return m_store && m_store->hasServer(); }

QString Session::serverShown() const { return hasServer() ? m_store->address().shown() : QString(); }

int Session::interruptedOnOpen() const { return m_store ? m_store->interruptedOnOpen() : 0; }

std::unique_ptr<DeviceJournal> Session::journal(const RunContext& context) const {
    if (!m_ready) return nullptr;
    DeviceRecord r;
    r.station = stationName();
    r.version = m_program;
    r.label = context.label;
    r.configuration = context.configuration;
    r.hardware_type = context.hardware_type;
    return std::make_unique<DeviceJournal>(m_file, m_run->id(), r, hasServer());
}

void Session::recorded() {
    if (m_sender) m_sender->sendSoon();
}

Session::Waiting Session::waiting() const {
    if (!m_sender) return {};
    const Sender::Result r = m_sender->status();
    return {r.waiting, r.why};
}

Sender::Result Session::finish() {
    Sender::Result r;
    if (m_sender) r = m_sender->finish();
    return r;
}

} // namespace records
