#include "production/Flash.h"

#include "common/Paths.h"
#include "records/Session.h"
#include "state/UComon.h"

#include <atomic>
#include <thread>

namespace production {

// One device: its sequence runs on a thread of its own; the watch commits each
// report to the record (on that thread) and keeps the progress.
struct FlashRun::Device {
    QString port;
    std::unique_ptr<records::DeviceJournal> journal;
    std::unique_ptr<ProgressWatch> watch;
    std::unique_ptr<TAutoSequence> seq;
    std::thread thread;
    std::atomic<bool> done{false};
    std::optional<DeviceResult> result; // once joined
};

FlashRun::FlashRun(const FlashRequest& request) : m_request(request) {}

FlashRun::~FlashRun() {
    cancel(QStringLiteral("cancelled"));
    for (auto& d : m_devices)
        if (d->thread.joinable()) d->thread.join();
}

std::optional<FlashRefusal> FlashRun::prepare() {
    UComon::Set_Folders(braxel::programFolder());
    m_job = prepareJob({m_request.folder, m_request.what, m_request.readBack});
    if (m_job->problem) return FlashRefusal{m_job->problem, {}};
    // The record first: no device is touched without one.
    m_session = std::make_unique<records::Session>(QStringLiteral("braxel-cli ") + UComon::Software_Version);
    if (m_session->open() != records::Session::Opened::Ready) return FlashRefusal{std::nullopt, m_session->problem()};
    const records::RunContext context{m_request.label, m_job->configuration, m_job->values.Hardware_Type};
    for (const QString& port : m_request.ports) {
        auto d = std::make_unique<Device>();
        d->port = port;
        d->journal = m_session->journal(context);
        d->watch = std::make_unique<ProgressWatch>(d->journal.get());
        d->seq = m_job->sequenceFor(d->port);
        d->watch->attach(*d->seq);
        m_devices.push_back(std::move(d));
    }
    return std::nullopt;
}

const records::Session& FlashRun::session() const { return *m_session; }

void FlashRun::start() {
    for (auto& d : m_devices) d->thread = std::thread([dev = d.get()] {
        dev->seq->Run_Auto_Sequence();
        dev->done = true;
    });
}

void FlashRun::cancel(const QString& why) {
    for (auto& d : m_devices) d->seq->Abort(why);
}

bool FlashRun::poll() {
    bool ended = false, all = true;
    for (auto& d : m_devices) {
        if (d->result) continue;
        if (!d->done) {
            all = false;
            continue;
        }
        if (d->thread.joinable()) d->thread.join();
        DeviceResult r;
        r.port = d->port;
        r.record = d->journal->record();
        r.recordError = d->journal->error();
        r.exit = d->seq->exit();
        d->result = r;
        ended = true;
    }
    if (ended) m_session->recorded();
    return all;
}

QString FlashRun::port(int i) const { return m_devices[size_t(i)]->port; }

DeviceProgress FlashRun::progress(int i) const { return m_devices[size_t(i)]->watch->snapshot(); }

const DeviceResult* FlashRun::result(int i) const {
    const auto& r = m_devices[size_t(i)]->result;
    return r ? &*r : nullptr;
}

FlashReport FlashRun::finish() {
    FlashReport report;
    int worst = 0;
    for (auto& d : m_devices) {
        const DeviceResult& r = *d->result;
        report.devices.push_back(r);
        if (r.recordError.isEmpty()) ++report.recordsWritten;
        // A device written well whose record was not kept is not OK: nobody could
        // account for it (the station counts it so too).
        if (r.ok()) ++report.ok;
        else if (!r.record.is(Outcome::OK)) worst = std::max(worst, code(r.exit));
    }
    if (report.recordsWritten < int(m_devices.size())) worst = std::max(worst, code(braxel::Exit::Record));
    report.exit = braxel::Exit(worst);
    // The run ends soon after its last device, whatever the server does.
    report.shared = m_session->finish();
    report.hasServer = m_session->hasServer();
    report.plainText = m_session->plainText();
    report.storeFile = m_session->storeFile();
    return report;
}

} // namespace production
