#include "production/Station.h"

#include "common/FileHash.h"
#include "records/Records.h"
#include "serflash/TransferFigures.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <chrono>

namespace production {

StationPort::StationPort(const QString& port, std::shared_ptr<const StationJob> job)
    : m_port(port), m_job(std::move(job)) {
    m_thread = std::thread([this] { loop(); });
}

StationPort::~StationPort() {
    {
        std::lock_guard lock(m_restLock);
        m_stop = true;
    }
    m_wake.notify_all();
    cancel(QStringLiteral("cancelled: the station was closed"));
    if (m_thread.joinable()) m_thread.join();
    dropWorker();
}

void StationPort::setAuto(bool on) { m_auto = on; }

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
        std::lock_guard lock(m_restLock);
        m_writeOnce = true;
    }
    m_wake.notify_all();
}

void StationPort::cancel(const QString& why) {
    std::lock_guard guard(m_lock);
    if (m_seq) m_seq->Abort(why);
}

bool StationPort::busy() const {
    std::lock_guard guard(m_lock);
    return m_seq != nullptr || m_writeOnce;
}

StationPort::View StationPort::view() const {
    std::lock_guard guard(m_lock);
    View v = m_view;
    if (m_seq && m_writeClock.isValid()) v.elapsedMs = m_writeClock.elapsed();
    if (m_seq) {
        if (Tarm_SER* w = m_seq->worker(); w && w->Request.load() != Tarm_SER::Req_Idle && m_transfer.isValid()) {
            const TransferFigures t = transferFigures(*w);
            v.percent = t.percent;
            v.bytesPerSecond = transferRate(t.done, m_transfer.elapsed());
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
    } else if (s == State::Waiting || s == State::Writing) {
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
    const int64_t heard = m_worker->Bytes_Received;
    if (m_worker->Start_Read_Protection() != 1) return p;
    m_worker->waitIdle(Probe_Reply_Limit_Ms + 500);
    p.answered = m_worker->Bytes_Received > heard;
    p.word = m_worker->Protection_Word;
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

void StationPort::write(bool ownInit) {
    const std::shared_ptr<const StationJob> jobNow = job();
    SerflashArgs args = jobNow->files;
    args.Com_Port_Param = m_port;
    std::unique_ptr<records::DeviceJournal> journal = jobNow->journal ? jobNow->journal() : nullptr;
    auto seq = std::make_unique<TAutoSequence>(args);
    // The probe already waited for the device: no half-second pauses between phases.
    seq->Pause_Ms = 100;
    seq->Journal = journal.get();
    static std::atomic<int> runs{0};
    seq->Read_Back_Tag = QStringLiteral("%1-s%2").arg(QCoreApplication::applicationPid()).arg(++runs);
    TAutoSequence* s = seq.get();
    // Called on this thread, from within the run: the report is the sequence's own.
    seq->Show_Status = [this, s](Init_Status, Firmware_Status, Project_Status) {
        const QString phase = currentPhase(s->report());
        std::lock_guard guard(m_lock);
        m_view.phase = phase;
    };
    seq->Transfer_Started = [this] {
        std::lock_guard guard(m_lock);
        m_transfer.start();
    };
    setState(State::Writing);
    {
        std::lock_guard guard(m_lock);
        m_seq = std::move(seq);
        m_transfer.invalidate();
        m_writeClock.start();
    }
    if (m_worker) m_worker->Read_Reply_Limit_Ms = Tarm_SER::Default_Read_Reply_Limit_Ms;
    if (ownInit) s->Run_Auto_Sequence();
    else s->Run_On_Worker(m_worker);
    const RunReport r = s->report();
    std::unique_ptr<TAutoSequence> done;
    {
        std::lock_guard guard(m_lock);
        done = std::move(m_seq);
        m_view.elapsedMs = m_writeClock.elapsed();
    }
    bool ok = r.outcome == QStringLiteral("OK");
    QString reason = r.reason;
    if (journal && !journal->error().isEmpty()) {
        // A device without its record is no good device.
        ok = false;
        reason = QStringLiteral("not recorded: ") + journal->error();
    }
    {
        std::lock_guard guard(m_lock);
        ++(ok ? m_view.ok_count : m_view.notOk);
    }
    setState(State::Done, r.outcome, reason, ok);
    if (jobNow->recorded) jobNow->recorded();
    if (m_worker && m_worker->Port_Failed) dropWorker();
}

void StationPort::recordProtected(uint32_t word, bool damaged) {
    const std::shared_ptr<const StationJob> jobNow = job();
    SerflashArgs args = jobNow->files;
    args.Com_Port_Param = m_port;
    RunReport r = TAutoSequence(args).report();
    r.init = Init_Status::Protection;
    r.firmware = args.Write_Firmware ? Firmware_Status::Protection : Firmware_Status::Not_Used;
    r.project = args.Write_Project ? Project_Status::Protection : Project_Status::Not_Used;
    r.ended = true;
    r.outcome = look(Init_Status::Protection).text;
    r.reason = damaged ? QStringLiteral("the protection block's reply was damaged: taken as protected")
                       : QStringLiteral("protected: protection word 0x") + QStringLiteral("%1").arg(word, 8, 16, QChar(u'0')).toUpper();
    r.firmware_sha256 = braxel::fileSha256(args.Firmware_File);
    r.image_sha256 = braxel::fileSha256(args.Project_File);
    QString reason = r.reason;
    if (std::unique_ptr<records::DeviceJournal> journal = jobNow->journal ? jobNow->journal() : nullptr) {
        journal->runStarted(r);
        journal->runEnded(r);
        if (!journal->error().isEmpty()) reason += QStringLiteral("; not recorded: ") + journal->error();
    }
    {
        std::lock_guard guard(m_lock);
        ++m_view.notOk;
    }
    setState(State::Done, r.outcome, reason, false);
    if (jobNow->recorded) jobNow->recorded();
}

void StationPort::loop() {
    QElapsedTimer silent;
    bool holding = false;   // a device's result is on show while it stays connected
    bool lastOk = false;
    int32_t shownWord = -1; // the protection word of the device on show
    int damaged = 0;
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
            lastOk = m_view.ok;
            m_writeOnce = false;
            continue;
        }
        if (!m_auto) {
            dropWorker(); // an unarmed port is not held
            holding = false;
            rest(100);
            continue;
        }
        if (!QFileInfo::exists(m_port)) {
            dropWorker();
            holding = false;
            setState(State::Absent);
            rest(1000 - cycle.elapsed());
            continue;
        }
        if (!ensureWorker()) {
            rest(1000 - cycle.elapsed());
            continue;
        }
        const Probe p = probe();
        if (m_worker->Port_Failed) {
            dropWorker();
            continue;
        }
        {
            std::lock_guard guard(m_lock);
            if (m_view.state == State::Absent || m_view.state == State::PortError || m_view.state == State::Off)
                m_view.state = holding ? State::Done : State::Waiting;
        }
        if (holding) {
            if (!p.answered) {
                if (!silent.isValid()) silent.start();
                if (silent.elapsed() >= Silence_To_Rearm_Ms) {
                    holding = false;
                    setState(State::Waiting);
                }
            } else {
                silent.invalidate();
                // Another device: another protection word, or (after a good write) a
                // configuration block that no longer holds what was written.
                bool fresh = p.word != -1 && p.word != shownWord;
                if (!fresh && lastOk && p.word != -1)
                    if (const auto block = configBlock(); block && !block->startsWith(job()->image)) fresh = true;
                if (fresh) {
                    holding = false;
                    setState(State::Waiting);
                }
            }
        }
        if (!holding && p.answered) {
            silent.invalidate();
            if (p.word == -1) {
                // A reply cut by the plug going in is no verdict; three in a row are.
                if (++damaged >= 3) {
                    recordProtected(0, true);
                    holding = true, lastOk = false, shownWord = -1, damaged = 0;
                }
            } else {
                damaged = 0;
                const uint32_t w = uint32_t(p.word);
                if (w == 0 || w == Unprotected_Marker) {
                    write(false);
                    lastOk = m_view.ok;
                } else {
                    recordProtected(w, false);
                    lastOk = false;
                }
                holding = true;
                shownWord = p.word;
            }
        }
        rest(Probe_Period_Ms - cycle.elapsed());
    }
}

} // namespace production
