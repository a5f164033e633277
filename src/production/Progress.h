#pragma once

#include "serflash/AutoSequence.h"
#include "serflash/RunReport.h"
#include "serflash/Statuses.h"

#include <QElapsedTimer>
#include <QString>

#include <mutex>

// One device's run as whoever shows it sees it (a terminal's table, a station's
// tile): the phase, the current transfer's figures, the time. The sequence's
// thread reports; any thread reads.
namespace production {

struct DeviceProgress {
    QString phase;            // "Firmware: Write in Progress..."
    int percent = 0;          // of the current transfer
    int runPercent = 0;       // of the whole run (writes and read-backs): never goes back
    double bytesPerSecond = 0; // the current transfer's average
    qint64 retries = 0;       // blocks sent again, in the whole run
    qint64 elapsedMs = 0;     // since the run began (its length once it ended)
    bool running = false;
};

class ProgressWatch : public RunJournal {
public:
    // Reports go on to `record` (not owned; may be null).
    explicit ProgressWatch(RunJournal* record = nullptr) : m_record(record) {}
    // Follows `seq` (its Journal and Transfer_Started); before it runs.
    void attach(TAutoSequence& seq);

    void runStarted(const RunReport& r) override;
    void runChanged(const RunReport& r) override;
    void runEnded(const RunReport& r) override;

    DeviceProgress snapshot() const;
    // The report as it ended (once runEnded came).
    RunReport ended() const;

private:
    RunJournal* m_record;
    TAutoSequence* m_seq = nullptr;
    mutable std::mutex m_lock;
    QString m_phase = look(Init_Status::Waiting).text;
    qint64 m_retriesBefore = 0;
    qint64 m_movedBefore = 0, m_transferSize = 0, m_planned = 0; // the run's bytes: the transfers that ended, this one's, all
    QElapsedTimer m_transfer, m_clock;
    qint64 m_lengthMs = -1;
    RunReport m_ended;
};

} // namespace production
