#pragma once

#include "production/Job.h"
#include "production/LineRules.h"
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
#include <vector>

namespace records {
class DeviceJournal;
}

// Plug-and-write: one port of a production station, on a thread of its own. The
// thread only does the port's I/O: what to do next, and what a probe, a block or a
// write's end means, is decided by the port's rules (LineRules.h) on the thread's
// clock. Armed, it probes the line four times a second; a device that answers on a
// line proven empty is written at once on the port's open worker (the probe was its
// protection check), with a record of its own made before its first frame.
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
    using State = PortState;
    struct View {
        State state = State::Off;
        QString phase;         // while writing: "Firmware: Write in Progress..."
        int percent = 0;
        double bytesPerSecond = 0;
        qint64 elapsedMs = 0;  // of the write, or of the last one
        bool ok = false;       // Done: green
        bool watched = true;   // false: a result kept from before Stop (nothing looks at the line)
        QString outcome, reason;
        Outcome result = Outcome::In_Progress; // Done: how the device's run ended
        double averageBytesPerSecond = 0;      // Done: of the whole run
        // Devices that ended: OK, failed (the device's fault), cancelled (or cut short by
        // a pulled cable, adapter or device), and no device on the line (an empty port that was started).
        int ok_count = 0, failed = 0, cancelled = 0, noDevice = 0;
        bool operator==(const View&) const = default;
    };

    StationPort(const QString& port, PortLimits limits = {});
    ~StationPort();
    StationPort(const StationPort&) = delete;
    StationPort& operator=(const StationPort&) = delete;

    QString port() const { return m_port; }
    // Plug-and-write with batch number `batch`: probing. A write in progress ends with
    // the batch it began with.
    void arm(int batch, std::shared_ptr<const StationJob> job);
    // No new device; a write in progress ends with its batch.
    void disarm();
    // Start all: the device on the line written once, as flash writes it.
    void writeOnce(int batch, std::shared_ptr<const StationJob> job);
    // Disarms, and ends a write in progress (its record says Cancelled with `why`);
    // one about to begin does not begin.
    void cancel(const QString& why);
    // Ends the port's work (the station closes): cancels, and the loop ends soon.
    void requestStop(const QString& why);
    bool busy() const;
    // Armed or writing: the port is open here, and no other reader may have it.
    bool holdsPort() const { return m_armed || busy(); }
    View view() const;

    // For tests and benchmarks: a probe's reply limit.
    int Probe_Reply_Limit_Ms = 120;

private:
    struct Command {
        enum Kind { Arm, Disarm, Stop, StartAll, End } kind;
        int batch = 0;
        std::shared_ptr<const StationJob> job;
        QString why;
    };
    void post(Command c);
    void apply(); // the commands posted since, fed to the rules; under m_lock
    Ms now() const { return m_clock.elapsed(); }
    void loop();
    bool ensureWorker(QString* why);
    void dropWorker();
    std::optional<ProbeResult> probe(); // nullopt: a command cut it short
    std::optional<QByteArray> configBlock();
    void write(const PortRules::Next& n);
    void rest(Ms until);

    QString m_port;
    QElapsedTimer m_clock;
    PortRules m_rules; // guarded by m_lock
    std::vector<Command> m_commands; // guarded by m_lock
    int m_batch = 0;   // the batch armed or started (guarded by m_lock)
    std::shared_ptr<const StationJob> m_job; // of m_batch (guarded by m_lock)
    std::shared_ptr<Tarm_SER> m_worker;
    std::optional<ProtectionVerdict> m_verdict; // of the last probe (the port's thread)
    QString m_cancelWhy = QStringLiteral("cancelled by the user"); // guarded by m_lock
    std::unique_ptr<TAutoSequence> m_seq; // while writing
    std::unique_ptr<ProgressWatch> m_watch; // of the last write
    std::thread m_thread;
    std::atomic<bool> m_armed{false}, m_busy{false};

    std::mutex m_restLock;
    std::condition_variable m_wake; // a rest ends early: a command came
    bool m_woken = false;           // guarded by m_restLock
    mutable std::mutex m_lock;      // guards the rules, the commands, m_seq and m_job
};

} // namespace production
