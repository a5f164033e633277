#include "production/Station.h"

#include "serflash/SerialSystem.h"

#include "records/Records.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <chrono>

namespace production {

StationPort::StationPort(const QString& port, std::shared_ptr<const StationJob> job)
    : m_port(port), m_job(std::move(job)) {
    m_thread = std::thread([this] { loop(); });
}

StationPort::~StationPort() {
    requestStop(QStringLiteral("cancelled: the station was closed"));
    if (m_thread.joinable()) m_thread.join();
    dropWorker();
}

void StationPort::setAuto(bool on) {
    // Each arming counts, however quickly it follows a Stop: the loop may not have
    // seen the port unarmed in between.
    if (on) {
        {
            std::lock_guard guard(m_lock);
            m_cancelled = false;
        }
        if (!m_auto.exchange(true)) ++m_armings;
    } else {
        m_auto = false;
    }
}

void StationPort::requestStop(const QString& why) {
    {
        std::lock_guard lock(m_restLock);
        m_stop = true;
    }
    m_wake.notify_all();
    cancel(why);
}

void StationPort::setJob(std::shared_ptr<const StationJob> job) {
    std::lock_guard guard(m_lock);
    m_job = std::move(job);
}

std::shared_ptr<const StationJob> StationPort::job() const {
    std::lock_guard guard(m_lock);
    return m_job;
}

void StationPort::writeOnce() {
    {
        std::lock_guard guard(m_lock);
        m_cancelled = false;
    }
    {
        std::lock_guard lock(m_restLock);
        m_writeOnce = true;
    }
    m_wake.notify_all();
}

void StationPort::cancel(const QString& why) {
    std::lock_guard guard(m_lock);
    m_cancelled = true; // a write about to begin does not begin
    if (m_seq) m_seq->Abort(why);
}

bool StationPort::busy() const {
    std::lock_guard guard(m_lock);
    return m_seq != nullptr || m_writeOnce;
}

StationPort::View StationPort::view() const {
    std::lock_guard guard(m_lock);
    View v = m_view;
    if (m_watch) {
        const DeviceProgress p = m_watch->snapshot();
        v.elapsedMs = p.elapsedMs;
        if (m_seq) {
            v.phase = p.phase;
            v.percent = p.runPercent; // the tile's figure is the device's, not the phase's
            v.bytesPerSecond = p.bytesPerSecond;
        }
    }
    return v;
}

void StationPort::setState(State s, const QString& outcome, const QString& reason, bool ok) {
    std::lock_guard guard(m_lock);
    m_view.state = s;
    if (s == State::Done || s == State::PortError) {
        m_view.outcome = outcome;
        m_view.reason = reason;
        m_view.ok = ok;
    } else if (s == State::Waiting || s == State::Writing || s == State::Held) {
        m_view.result = Outcome::In_Progress;
        m_view.averageBytesPerSecond = 0;
        // A new device: what the last one showed goes.
        m_view.outcome.clear();
        m_view.reason.clear();
        m_view.ok = false;
        m_view.percent = 0;
        m_view.bytesPerSecond = 0;
        m_view.phase.clear();
    }
    // Absent and Off keep the last result on show.
}

bool StationPort::ensureWorker() {
    if (m_worker) return true;
    auto w = std::make_shared<Tarm_SER>(m_port);
    w->start();
    w->waitOpened(1200);
    if (w->Port_Open != 1) {
        setState(State::PortError, QStringLiteral("Port error"), openProblemAdvice(w->openProblem(), m_port, w->openErrorText()));
        return false;
    }
    m_worker = std::move(w);
    return true;
}

void StationPort::dropWorker() { m_worker.reset(); }

StationPort::Probe StationPort::probe() {
    Probe p;
    // A probe of an empty line waits only so long; a transfer keeps the protocol's limit.
    m_worker->Read_Reply_Limit_Ms = Probe_Reply_Limit_Ms;
    // The reply ends the wait at once, and so does the worker's own limit: a Stop is
    // looked for between two reads (a probe only reads), so sixteen empty lines
    // wake once a probe each.
    const int64_t lateBefore = m_worker->Bytes_Late;
    const int wait = Probe_Reply_Limit_Ms + 500;
    const ProtectionRead read = readProtection(*m_worker, wait, [this] { return !m_stop.load(); }, wait);
    p.answered = read.answered && !read.stopped;
    p.late = m_worker->Bytes_Late > lateBefore;
    p.verdict = read.verdict;
    p.word = read.verdict.kind == ProtectionVerdict::Kind::Damaged ? -1 : int32_t(read.verdict.word);
    return p;
}

std::optional<QByteArray> StationPort::configBlock() {
    m_worker->Read_Reply_Limit_Ms = Probe_Reply_Limit_Ms;
    if (m_worker->Start_Read_Program_To_Memory(1, 128) != 1) return std::nullopt;
    m_worker->waitIdle(Probe_Reply_Limit_Ms * 2 + 500);
    if (m_worker->Request_Failed) return std::nullopt;
    const QByteArray data = m_worker->Read_Data();
    if (data.size() < 128) return std::nullopt;
    return data;
}

void StationPort::write(bool ownInit, const std::optional<ProtectionVerdict>& refused) {
    const std::shared_ptr<const StationJob> jobNow = job();
    // The batch changed to one that cannot be written while this port was probing.
    if (!jobNow->job || !jobNow->job->ready()) return;
    std::unique_ptr<records::DeviceJournal> journal = jobNow->journal ? jobNow->journal() : nullptr;
    std::unique_ptr<TAutoSequence> seq = jobNow->job->sequenceFor(m_port);
    auto watch = std::make_unique<ProgressWatch>(journal.get());
    watch->attach(*seq);
    // The probe already waited for the device: no half-second pauses between phases.
    seq->Pause_Ms = 100;
    static std::atomic<int> runs{0};
    seq->Read_Back_Tag = QStringLiteral("%1-s%2").arg(QCoreApplication::applicationPid()).arg(++runs);
    TAutoSequence* s = seq.get();
    {
        // The last look before the first frame, under the lock a cancel takes: Stop,
        // disarm or close since the probe, and nothing is sent or recorded; after
        // this, a cancel finds the sequence and it ends Cancelled.
        std::lock_guard guard(m_lock);
        if (m_stop || m_cancelled || (!ownInit && !m_auto)) return;
        m_seq = std::move(seq);
        m_watch = std::move(watch);
    }
    setState(State::Writing);
    if (m_worker) m_worker->Read_Reply_Limit_Ms = Tarm_SER::Default_Read_Reply_Limit_Ms;
    if (refused) s->Refuse(*refused);
    else if (ownInit) s->Run_Auto_Sequence();
    else s->Run_On_Worker(m_worker);
    const RunReport r = s->report();
    std::unique_ptr<TAutoSequence> done;
    {
        std::lock_guard guard(m_lock);
        done = std::move(m_seq);
    }
    bool ok = r.outcome == Outcome::OK;
    QString reason = r.reason;
    if (journal && !journal->error().isEmpty()) {
        // A device without its record is no good device.
        ok = false;
        reason = (reason.isEmpty() ? QString() : reason + QStringLiteral("; ")) + QStringLiteral("not recorded: ") + journal->error();
    }
    {
        std::lock_guard guard(m_lock);
        // A write cut short from outside (a cancel, a pulled cable or adapter) says
        // nothing of the device: it is not counted against the yield.
        const bool cutShort =
            r.outcome == Outcome::Cancelled || r.outcome == Outcome::Unplugged || r.outcome == Outcome::Interrupted;
        ++(ok                                         ? m_view.ok_count
           : cutShort                                 ? m_view.cancelled
           : r.outcome == Outcome::Device_Not_Found   ? m_view.noDevice
                                                      : m_view.failed);
    }
    {
        std::lock_guard guard(m_lock);
        m_view.result = r.outcome;
        m_view.averageBytesPerSecond = r.seconds > 0 ? double(r.bytes_written + r.bytes_verified) / r.seconds : 0;
    }
    setState(State::Done, text(r.outcome), reason, ok);
    if (jobNow->recorded) jobNow->recorded();
    if (m_worker && m_worker->Port_Failed) dropWorker();
}

void StationPort::loop() {
    QElapsedTimer silent;
    bool holding = false;   // a device's result is on show while it stays connected
    bool lastOk = false;
    int32_t shownWord = -1; // the protection word of the device on show
    // A device already on the line when the port is armed may have been written
    // before (a Stop, another batch, a restart): it is held until it leaves.
    bool arming = true;
    int armingsSeen = m_armings;
    bool everSeen = false; // the port has existed since the station started
    bool wasArmed = false; // the last turn probed (a result on show is plug-and-write's)
    std::optional<QByteArray> heldBlock; // the configuration block of a device held since arming
    int missed = 0;                      // probes in a row without an answer, while holding
    auto heard = [&] { silent.invalidate(), missed = 0; }; // the line is not silent
    // One wait per rest: sixteen idle ports wake no more often than they probe.
    auto rest = [this](qint64 ms) {
        if (ms <= 0) return;
        std::unique_lock lock(m_restLock);
        m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load() || m_writeOnce.load(); });
    };
    while (!m_stop) {
        QElapsedTimer cycle;
        cycle.start();
        if (m_writeOnce) {
            // Manual: as flash writes it, on a port of its own opening.
            dropWorker();
            holding = false;
            write(true);
            wasArmed = false; // its result stays on show
            lastOk = m_view.ok;
            m_writeOnce = false;
            continue;
        }
        if (!m_auto) {
            dropWorker(); // an unarmed port is not held
            holding = false;
            arming = true;
            {
                // Not armed: a result of Start all stays on show; one of plug-and-write
                // goes with the disarming, since nothing watches the line for the device
                // to leave (another, unwritten, may take its place).
                std::lock_guard guard(m_lock);
                const bool stale = m_view.state == State::Done && wasArmed;
                if (stale || (m_view.state != State::Off && m_view.state != State::Done && m_view.state != State::Writing)) {
                    m_view.state = State::Off;
                    m_view.phase.clear();
                }
            }
            wasArmed = false;
            rest(100);
            continue;
        }
        wasArmed = true;
        if (const int n = m_armings; n != armingsSeen) {
            armingsSeen = n;
            arming = true, holding = false;
        }
        if (!serial::portPresent(m_port)) {
            dropWorker();
            // The adapter went, the device may stay on its line: whatever answers when
            // it returns is held like a device found at arming.
            if (everSeen) arming = true;
            holding = false;
            setState(everSeen ? State::Absent : State::NoSuchPort);
            rest(1000 - cycle.elapsed());
            continue;
        }
        everSeen = true;
        if (!ensureWorker()) {
            rest(1000 - cycle.elapsed());
            continue;
        }
        const Probe p = probe();
        if (m_worker->Port_Failed) {
            dropWorker();
            continue;
        }
        // The adapter is back, or the port opens again: what it showed before goes.
        if (const State was = view().state; was == State::Absent || was == State::PortError || was == State::NoSuchPort)
            setState(holding ? State::Done : State::Waiting);
        if (arming) {
            arming = false;
            if (p.answered) {
                holding = true, lastOk = false, shownWord = p.word;
                // What it holds, to tell a device swapped in faster than a second.
                heldBlock = p.word != -1 ? configBlock() : std::nullopt;
                heard();
                setState(State::Held);
            } else {
                setState(State::Waiting);
            }
        } else if (holding) {
            if (!p.answered && p.late) {
                // Its answer came, only after the wait: the device is still there.
                heard();
            } else if (!p.answered) {
                // An empty line is one silent for a while and for several probes: a
                // machine too busy to hear one reply in time does not empty it.
                if (!silent.isValid()) silent.start();
                if (++missed >= Missed_Probes_To_Rearm && silent.elapsed() >= Silence_To_Rearm_Ms) {
                    holding = false;
                    setState(State::Waiting);
                }
            } else {
                heard();
                // A damaged reply is never another device. The held device's first
                // whole reply gives its word (and what it holds) for the next probes.
                if (shownWord == -1 && p.word != -1) {
                    shownWord = p.word;
                    if (!lastOk) heldBlock = configBlock();
                }
                // Another device: another protection word, or (after a good write) a
                // configuration block that no longer holds what was written.
                bool fresh = p.word != -1 && p.word != shownWord;
                if (!fresh && lastOk && p.word != -1)
                    if (const auto j = job(); j->job)
                        if (const auto block = configBlock(); block && !block->startsWith(j->job->image.bytes)) fresh = true;
                if (!fresh && !lastOk && heldBlock && p.word != -1)
                    if (const auto block = configBlock(); block && *block != *heldBlock) fresh = true;
                if (fresh) {
                    holding = false;
                    setState(State::Waiting);
                }
            }
        }
        // Stop, disarm or close while the probe ran: no first frame.
        if (m_stop || !m_auto) continue;
        if (!holding && p.answered) {
            heard();
            // The probe read the protection block again while its reply came damaged.
            if (p.verdict.writable()) write(false);
            else write(false, p.verdict);
            lastOk = m_view.ok;
            heldBlock.reset();
            holding = true;
            shownWord = p.word;
        }
        rest(Probe_Period_Ms - cycle.elapsed());
    }
}

} // namespace production
