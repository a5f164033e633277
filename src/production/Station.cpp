#include "production/Station.h"

#include "serflash/SerialSystem.h"

#include "records/Records.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <chrono>

namespace production {

namespace {

// The record of one device, made before its first frame: a record that cannot be
// begun (a full disk, a locked file) ends the run before anything is sent.
class GuardedRecord : public RunJournal {
public:
    GuardedRecord(records::DeviceJournal& record, TAutoSequence& seq) : m_record(record), m_seq(seq) {}
    void runStarted(const RunReport& r) override {
        m_record.runStarted(r);
        if (!m_record.error().isEmpty()) {
            m_failed = true;
            m_seq.Abort(QStringLiteral("not recorded: ") + m_record.error());
        }
    }
    void runChanged(const RunReport& r) override { m_record.runChanged(r); }
    void runEnded(const RunReport& r) override { m_record.runEnded(r); }
    bool failed() const { return m_failed; }

private:
    records::DeviceJournal& m_record;
    TAutoSequence& m_seq;
    bool m_failed = false;
};

ProbeResult::Kind kindOf(bool answered, bool damaged, bool late) {
    if (answered) return damaged ? ProbeResult::Kind::Damaged : ProbeResult::Kind::Answered;
    return late ? ProbeResult::Kind::Late : ProbeResult::Kind::NoReply;
}

} // namespace

StationPort::StationPort(const QString& port, PortLimits limits) : m_port(port), m_rules(limits) {
    m_clock.start();
    m_thread = std::thread([this] { loop(); });
}

StationPort::~StationPort() {
    requestStop(QStringLiteral("cancelled: the station was closed"));
    if (m_thread.joinable()) m_thread.join();
    dropWorker();
}

void StationPort::post(Command c) {
    {
        std::lock_guard guard(m_lock);
        m_commands.push_back(std::move(c));
    }
    {
        std::lock_guard lock(m_restLock);
        m_woken = true;
    }
    m_wake.notify_all();
}

void StationPort::arm(int batch, std::shared_ptr<const StationJob> job) {
    m_armed = true;
    post({Command::Arm, batch, std::move(job), {}});
}

void StationPort::disarm() {
    m_armed = false;
    post({Command::Disarm, 0, nullptr, {}});
}

void StationPort::writeOnce(int batch, std::shared_ptr<const StationJob> job) {
    m_busy = true; // until the port's thread has taken it
    post({Command::StartAll, batch, std::move(job), {}});
}

void StationPort::cancel(const QString& why) {
    m_armed = false;
    {
        // At once, not at the thread's next look: a block in flight is the last.
        std::lock_guard guard(m_lock);
        if (m_seq) m_seq->Abort(why);
    }
    post({Command::Stop, 0, nullptr, why});
}

void StationPort::requestStop(const QString& why) {
    m_armed = false;
    {
        std::lock_guard guard(m_lock);
        if (m_seq) m_seq->Abort(why);
    }
    post({Command::End, 0, nullptr, why});
}

void StationPort::apply() {
    for (Command& c : m_commands) {
        switch (c.kind) {
        case Command::Arm:
            m_batch = c.batch, m_job = c.job;
            m_rules.arm(now(), c.batch, c.job && c.job->job ? c.job->job->image.bytes : QByteArray());
            break;
        case Command::Disarm: m_rules.disarm(now()); break;
        case Command::Stop:
            m_cancelWhy = c.why;
            m_rules.stop(now());
            break;
        case Command::StartAll:
            if (m_rules.startAll(now(), c.batch, c.job && c.job->job ? c.job->job->image.bytes : QByteArray()))
                m_batch = c.batch, m_job = c.job;
            break;
        case Command::End:
            m_cancelWhy = c.why;
            m_rules.end(now());
            break;
        }
    }
    m_commands.clear();
    m_busy = m_rules.writing();
}

bool StationPort::busy() const { return m_busy; }

StationPort::View StationPort::view() const {
    std::lock_guard guard(m_lock);
    View v;
    const PortRules::Shown s = m_rules.shown();
    const PortRules::Counts c = m_rules.counts();
    v.state = s.state;
    v.ok = s.ok;
    v.watched = s.watched;
    v.result = s.result;
    v.reason = s.reason;
    if (s.state == State::PortError) v.outcome = QStringLiteral("Port error");
    else if (s.result != Outcome::In_Progress) v.outcome = text(s.result);
    v.ok_count = c.ok, v.failed = c.failed, v.cancelled = c.cancelled, v.noDevice = c.noDevice;
    if (m_watch) {
        const DeviceProgress p = m_watch->snapshot();
        v.elapsedMs = p.elapsedMs;
        if (m_seq) {
            v.phase = p.phase;
            v.percent = p.runPercent; // the tile's figure is the device's, not the phase's
            v.bytesPerSecond = p.bytesPerSecond;
        } else if (s.result != Outcome::In_Progress) {
            const RunReport r = m_watch->ended();
            v.averageBytesPerSecond = r.seconds > 0 ? double(r.bytes_written + r.bytes_verified) / r.seconds : 0;
        }
    }
    return v;
}

bool StationPort::ensureWorker(QString* why) {
    if (m_worker) return true;
    auto w = std::make_shared<Tarm_SER>(m_port);
    w->start();
    w->waitOpened(1200);
    if (w->Port_Open != 1) {
        *why = openProblemAdvice(w->openProblem(), m_port, w->openErrorText());
        return false;
    }
    m_worker = std::move(w);
    return true;
}

void StationPort::dropWorker() { m_worker.reset(); }

std::optional<ProbeResult> StationPort::probe() {
    // A probe of an empty line waits only so long; a transfer keeps the protocol's limit.
    m_worker->Read_Reply_Limit_Ms = Probe_Reply_Limit_Ms;
    // The reply ends the wait at once, and so does the worker's own limit: a command
    // is looked for between two reads (a probe only reads).
    const int64_t lateBefore = m_worker->Bytes_Late;
    const int wait = Probe_Reply_Limit_Ms + 500;
    const ProtectionRead read = readProtection(*m_worker, wait, [this] {
        std::lock_guard guard(m_lock);
        return m_commands.empty();
    }, wait);
    ProbeResult p;
    const bool answered = read.answered && !read.stopped;
    const bool damaged = read.verdict.kind == ProtectionVerdict::Kind::Damaged;
    p.stale = m_worker->Bytes_Late > lateBefore;
    p.kind = kindOf(answered, damaged, p.stale);
    p.word = damaged ? -1 : int32_t(read.verdict.word);
    p.writable = read.verdict.writable();
    m_verdict = read.verdict;
    if (read.stopped && !answered) return std::nullopt; // a command cut the wait: it proves nothing
    return p;
}

std::optional<QByteArray> StationPort::configBlock() {
    m_worker->Read_Reply_Limit_Ms = Probe_Reply_Limit_Ms;
    const int64_t lateBefore = m_worker->Bytes_Late;
    if (m_worker->Start_Read_Program_To_Memory(1, 128) != 1) return std::nullopt;
    m_worker->waitIdle(Probe_Reply_Limit_Ms * 2 + 500);
    if (m_worker->Request_Failed) return std::nullopt;
    // Sent again, or an earlier reply's characters came during it: what it took may be
    // the reply to another frame (the protection block's), so it says nothing.
    if (m_worker->Retry_Count > 0 || m_worker->Bytes_Late > lateBefore) return std::nullopt;
    const QByteArray data = m_worker->Read_Data();
    if (data.size() < 128) return std::nullopt;
    return data;
}

void StationPort::rest(Ms until) {
    std::unique_lock lock(m_restLock);
    const Ms ms = until - now();
    if (ms > 0) m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_woken; });
    m_woken = false;
}

void StationPort::write(const PortRules::Next& n) {
    std::shared_ptr<const StationJob> jobNow;
    {
        std::lock_guard guard(m_lock);
        if (n.batch == m_batch) jobNow = m_job;
    }
    auto refused = [this](const QString& why) {
        std::lock_guard guard(m_lock);
        m_rules.recordFailed(now(), why);
        m_busy = m_rules.writing();
    };
    if (!jobNow || !jobNow->job || !jobNow->job->ready()) return refused(QStringLiteral("not written: the batch cannot be written"));
    // No write without a record: one that cannot be made sends nothing.
    std::unique_ptr<records::DeviceJournal> journal = jobNow->journal ? jobNow->journal() : nullptr;
    if (!journal) return refused(QStringLiteral("not written: no record can be kept"));
    if (!journal->error().isEmpty()) return refused(QStringLiteral("not written: its record could not be made: ") + journal->error());
    if (n.ownInit) dropWorker(); // as flash writes it, on a port of its own opening
    else if (!m_worker) return refused(QStringLiteral("not written: the port closed"));
    std::unique_ptr<TAutoSequence> seq = jobNow->job->sequenceFor(m_port);
    GuardedRecord record(*journal, *seq);
    auto watch = std::make_unique<ProgressWatch>(&record);
    watch->attach(*seq);
    // The probe already waited for the device: no half-second pauses between phases.
    seq->Pause_Ms = 100;
    static std::atomic<int> runs{0};
    seq->Read_Back_Tag = QStringLiteral("%1-s%2").arg(QCoreApplication::applicationPid()).arg(++runs);
    TAutoSequence* s = seq.get();
    // While it runs: commands taken, what the device sends heard, and the rules asked
    // whether to cancel or cut it short (a device silent longer than a live one ever is).
    int64_t heardBytes = -1;
    s->Pump = [this, s, &heardBytes] {
        std::lock_guard guard(m_lock);
        apply();
        if (const Tarm_SER* w = s->worker()) {
            const int64_t b = w->Bytes_Received + w->Bytes_Late;
            if (b != heardBytes) heardBytes = b, m_rules.writeHeard(now());
        }
        const PortRules::Next todo = m_rules.next(now());
        if (todo.todo == PortRules::Todo::Cancel) s->Abort(m_cancelWhy);
        if (todo.todo == PortRules::Todo::CutShort)
            s->Cut_Short(QStringLiteral("cut short: the device was silent for %1 s (it may have been pulled)")
                             .arg(m_rules.limits().writeSilenceMs / 1000.0));
    };
    {
        // The last look before the first frame, under the lock a cancel takes: Stop,
        // disarm or close since the probe, and nothing is sent or recorded; after
        // this, a cancel finds the sequence and it ends Cancelled.
        std::lock_guard guard(m_lock);
        apply();
        if (!m_rules.writeDue()) {
            m_busy = m_rules.writing();
            return;
        }
        m_rules.writeStarted(now());
        m_busy = true;
        m_seq = std::move(seq);
        m_watch = std::move(watch);
    }
    if (m_worker) m_worker->Read_Reply_Limit_Ms = Tarm_SER::Default_Read_Reply_Limit_Ms;
    if (n.refuse && m_verdict) s->Refuse(*m_verdict);
    else if (n.ownInit) s->Run_Auto_Sequence();
    else s->Run_On_Worker(m_worker);
    const RunReport r = s->report();
    bool ok = r.outcome == Outcome::OK;
    QString reason = r.reason;
    if (!journal->error().isEmpty()) {
        // A device without its record is no good device.
        ok = false;
        reason = (reason.isEmpty() ? QString() : reason + QStringLiteral("; ")) + QStringLiteral("not recorded: ") + journal->error();
    }
    std::unique_ptr<TAutoSequence> done;
    {
        std::lock_guard guard(m_lock);
        done = std::move(m_seq);
        apply();
        m_rules.writeEnded(now(), r.outcome, ok, reason);
        m_busy = m_rules.writing();
    }
    if (!record.failed() && jobNow->recorded) jobNow->recorded();
    if (m_worker && m_worker->Port_Failed) dropWorker();
}

void StationPort::loop() {
    for (;;) {
        PortRules::Next n;
        {
            std::lock_guard guard(m_lock);
            apply();
            n = m_rules.next(now());
            if (!m_rules.armed() && n.todo == PortRules::Todo::Rest) n.at = now() + 1000; // commands wake it
        }
        switch (n.todo) {
        case PortRules::Todo::Finish: return;
        case PortRules::Todo::Rest: {
            bool armed;
            {
                std::lock_guard guard(m_lock);
                armed = m_rules.armed();
            }
            if (!armed) dropWorker(); // an unarmed port is not held
            rest(n.at);
            break;
        }
        case PortRules::Todo::Probe: {
            const bool present = serial::portPresent(m_port);
            {
                std::lock_guard guard(m_lock);
                m_rules.adapter(now(), present);
            }
            if (!present) {
                dropWorker();
                break;
            }
            QString why;
            if (!ensureWorker(&why)) {
                std::lock_guard guard(m_lock);
                m_rules.portRefused(now(), why);
                break;
            }
            const std::optional<ProbeResult> p = probe();
            if (m_worker->Port_Failed) {
                dropWorker();
                break;
            }
            std::lock_guard guard(m_lock);
            if (p) m_rules.probed(now(), *p);
            break;
        }
        case PortRules::Todo::ReadBlock: {
            const std::optional<QByteArray> block = m_worker ? configBlock() : std::nullopt;
            if (m_worker && m_worker->Port_Failed) dropWorker();
            std::lock_guard guard(m_lock);
            m_rules.blockRead(now(), block);
            break;
        }
        case PortRules::Todo::Write: write(n); break;
        case PortRules::Todo::Cancel:
        case PortRules::Todo::CutShort: break; // only while a write runs (its pump does them)
        }
    }
}

} // namespace production
