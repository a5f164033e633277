/*
 * Follows one run through the journal calls and a hook at each transfer's start, and works out its
 * figures on request. The reporting calls store base values under a lock, and snapshot() adds the
 * live worker's counts to them under the same lock. Once the run ends, the stored figures stand
 * alone and the sequence is let go.
 */
#include "production/Progress.h"

#include "serflash/TransferFigures.h"

#include <algorithm>

namespace production {

void ProgressWatch::attach(TAutoSequence& seq) {
    m_seq = &seq;
    seq.Journal = this;
    seq.Transfer_Started = [this] {
        std::lock_guard guard(m_lock);
        m_retriesBefore = m_seq->totals.retries;
        m_transfer.start();
        // The transfer before this one ended whole: a run's figure never goes back.
        m_movedBefore += m_transferSize;
        // The old size must already be in m_movedBefore here, since this overwrites it.
        const Tarm_SER* w = m_seq->worker();
        m_transferSize = w ? transferFigures(*w).size : 0;
        m_planned = m_seq->Planned_Bytes();
    };
}

void ProgressWatch::runStarted(const RunReport& r) {
    {
        std::lock_guard guard(m_lock);
        m_clock.start();
        m_lengthMs = -1;
        m_transfer.invalidate();
        m_movedBefore = m_transferSize = m_planned = 0;
        m_phase = currentPhase(r);
    }
    // Passed on with the lock released, so a slow record does not hold up snapshot().
    if (m_record) m_record->runStarted(r);
}

void ProgressWatch::runChanged(const RunReport& r) {
    if (m_record) m_record->runChanged(r);
    std::lock_guard guard(m_lock);
    m_phase = currentPhase(r);
}

void ProgressWatch::runEnded(const RunReport& r) {
    if (m_record) m_record->runEnded(r);
    std::lock_guard guard(m_lock);
    m_phase = currentPhase(r);
    m_lengthMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    m_ended = r;
    // The figures are final; the sequence may go before its watch does.
    if (m_seq) m_retriesBefore = m_seq->totals.retries;
    m_seq = nullptr;
    m_record = nullptr;
}

RunReport ProgressWatch::ended() const {
    std::lock_guard guard(m_lock);
    return m_ended;
}

DeviceProgress ProgressWatch::snapshot() const {
    DeviceProgress p;
    std::lock_guard guard(m_lock);
    p.phase = m_phase;
    p.retries = m_retriesBefore;
    // m_lengthMs is -1 until the run ends, then holds the elapsed time fixed.
    p.running = m_clock.isValid() && m_lengthMs < 0;
    p.elapsedMs = m_lengthMs >= 0 ? m_lengthMs : m_clock.isValid() ? m_clock.elapsed() : 0;
    qint64 moved = m_movedBefore + m_transferSize; // between transfers: this one ended
    if (Tarm_SER* w = m_seq ? m_seq->worker() : nullptr) {
        p.retries += w->Retry_Count;
        // With an idle worker the live figures are skipped and the last transfer stays counted at
        // full size.
        if (p.running && w->Request.load() != Tarm_SER::Req_Idle && m_transfer.isValid()) {
            const TransferFigures t = transferFigures(*w);
            p.percent = t.percent;
            p.bytesPerSecond = transferRate(t.done, m_transfer.elapsed());
            moved = m_movedBefore + std::min(t.done, m_transferSize);
        }
    }
    // With 400 bytes moved before, 50 of 200 done and 1000 planned, 450 * 100 / 1000 gives 45.
    // Without a plan the current transfer's percent is used.
    p.runPercent = m_planned > 0 ? int(std::min<qint64>(100, moved * 100 / m_planned)) : p.percent;
    return p;
}

} // namespace production
