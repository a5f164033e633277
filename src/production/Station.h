#pragma once

#include "production/Job.h"
#include "production/Progress.h"
#include "serflash/AutoSequence.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace records {
class DeviceJournal;
}

// Plug-and-write: one port of a production station, on a thread of its own.
// Armed, it probes the line with one read of the protection block at least four
// times a second; a device that answers unprotected is written at once on the
// port's open worker (the probe was its protection check). The result stays
// while the device stays; once it has been silent for a second the port is armed
// again. A device left connected is never written twice: one on the line when the
// port is armed is held until it leaves.
namespace production {

// What every port writes: the prepared job, and how to keep each device's record.
struct StationJob {
    std::shared_ptr<const Job> job; // ready
    // Makes the record of one device run (a new one for every device).
    std::function<std::unique_ptr<records::DeviceJournal>()> journal;
    std::function<void()> recorded; // a record was written (send it on)
};

class StationPort {
public:
    enum class State {
        Off,       // not armed
        Absent,    // the adapter's port is gone
        PortError, // it cannot be opened (reason)
        Waiting,   // armed: no device on the line
        Writing,   // a device is being written
        Done,      // a device's result, shown while it stays connected
        Held,      // a device was on the line when the port was armed: not written until it leaves
        NoSuchPort, // armed, but the port has not existed since (a mistyped name, an adapter never plugged)
    };
    struct View {
        State state = State::Off;
        QString phase;         // while writing: "Firmware: Write in Progress..."
        int percent = 0;
        double bytesPerSecond = 0;
        qint64 elapsedMs = 0;  // of the write, or of the last one
        bool ok = false;       // Done: green
        QString outcome, reason;
        Outcome result = Outcome::In_Progress; // Done: how the device's run ended
        double averageBytesPerSecond = 0;      // Done: of the whole run
        // Devices that ended: OK, failed (the device's fault), cancelled (or cut short by
        // a pulled cable or adapter), and no device on the line (an empty port that was started).
        int ok_count = 0, failed = 0, cancelled = 0, noDevice = 0;
        bool operator==(const View&) const = default;
    };

    StationPort(const QString& port, std::shared_ptr<const StationJob> job);
    ~StationPort();
    StationPort(const StationPort&) = delete;
    StationPort& operator=(const StationPort&) = delete;

    QString port() const { return m_port; }
    // What the next device gets (another configuration, another batch label).
    void setJob(std::shared_ptr<const StationJob> job);
    // Plug-and-write on (probing) or off. Off ends a write in progress too.
    void setAuto(bool on);
    // Manual mode: the device on the line is written once, as flash writes it.
    void writeOnce();
    // Ends a write in progress (its record says Cancelled with `why`); one about to
    // begin does not begin.
    void cancel(const QString& why);
    // Ends the port's work (the station closes): cancels, and the loop ends soon.
    void requestStop(const QString& why);
    bool busy() const;
    // Armed or writing: the port is open here, and no other reader may have it.
    bool holdsPort() const { return m_auto || busy(); }
    View view() const;

    // For tests and benchmarks: the probe period and the reply limit.
    int Probe_Period_Ms = 250;
    int Probe_Reply_Limit_Ms = 120;
    int Silence_To_Rearm_Ms = 1000;
    int Missed_Probes_To_Rearm = 3; // and as many unanswered probes in a row

private:
    void loop();
    bool ensureWorker();
    void dropWorker();
    struct Probe {
        bool answered = false;
        int32_t word = -1; // -1: not read whole
        ProtectionVerdict verdict;
        bool late = false; // a reply came after its wait ended (the device is there, the machine slow)
    };
    Probe probe();
    std::optional<QByteArray> configBlock();
    // Writes the device on the line, or (with a verdict that forbids it) records why not.
    void write(bool ownInit, const std::optional<ProtectionVerdict>& refused = std::nullopt);
    void setState(State s, const QString& outcome = {}, const QString& reason = {}, bool ok = false);

    QString m_port;
    std::shared_ptr<const StationJob> job() const;
    std::shared_ptr<const StationJob> m_job; // guarded by m_lock
    std::shared_ptr<Tarm_SER> m_worker;
    std::unique_ptr<TAutoSequence> m_seq; // while writing
    std::unique_ptr<ProgressWatch> m_watch; // of the last write
    std::thread m_thread;
    std::atomic<bool> m_stop{false}, m_auto{false}, m_writeOnce{false};
    std::atomic<int> m_armings{0};
    bool m_cancelled = false; // guarded by m_lock: a cancel since the last arming or start

    std::mutex m_restLock;
    std::condition_variable m_wake; // a rest between probes ends early: stop, or write once
    mutable std::mutex m_lock; // guards m_view, m_seq and m_job
    View m_view;
};

} // namespace production
