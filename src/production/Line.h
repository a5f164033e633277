#pragma once

#include "common/FileStamp.h"
#include "production/LineRules.h"
#include "production/Station.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class QTimer;

// The station's line without a window: its ports, the batch they write, arming,
// and the batch's files watched on disk. Whether it may arm or start is the line's
// rules' (LineRules.h): never a batch whose files differ on disk or whose records
// cannot be kept. The batch is fixed from arming to Stop; a batch whose files change
// while armed disarms the line, and the writes in progress end with the batch they
// began with. A window shows it and asks the operator.
namespace production {

class Line : public QObject {
    Q_OBJECT
public:
    struct Counts {
        int ok = 0, failed = 0, cancelled = 0, noDevice = 0;
    };
    explicit Line(QObject* parent = nullptr);
    ~Line() override;

    // The ports (at most Max_Ports, each once); refused while a port is armed or writing.
    bool setPorts(const QStringList& ports);
    const QStringList& ports() const { return m_ports; }
    int size() const { return int(m_stations.size()); }
    const StationPort& port(int i) const { return *m_stations[size_t(i)]; }

    using Refusal = LineRules::Refusal;
    // The ports' limits (tests); before setPorts.
    void setLimits(const PortLimits& limits) { m_limits = limits; }
    // What every port writes next; refused while armed (fixed from arming to Stop).
    // Writes of the last batch that still run end with it.
    bool setBatch(std::shared_ptr<const StationJob> batch);
    std::shared_ptr<const StationJob> batch() const { return m_batch; }
    // Arms every port with the batch; false, and why, when it may not: nothing
    // prepared, files on disk that differ from it (looked at now), no record.
    bool arm(Refusal* why = nullptr);
    // No new device is armed; writes in progress end with the batch they began with.
    void disarm();
    // Disarms and cancels every write (its record says Cancelled with `why`).
    void stop(const QString& why);
    // Stops every port and waits for each: when it returns every device is recorded and
    // the line has no port (the program is ending).
    void end(const QString& why);
    // Start all: the device on every line written once; false (and why) while armed or
    // writing, or where arm() would refuse.
    bool writeAll(Refusal* why = nullptr);
    bool armed() const { return m_rules.armed(); }
    int busyCount() const;
    // The port (its path or a link to it) is armed or writing here: no other reader may open it.
    bool holds(const QString& port) const;
    // Devices that ended since the last reset.
    Counts counts() const;
    void resetCounts() { m_base = total(); }

    // The batch's files that changed on disk while it was armed; empty again once
    // armed again, after Stop, or once the files are as they were.
    QStringList changedWhileArmed() const { return m_changed; }
    // They changed while armed and are as they were again: the line stays disarmed
    // (the operator arms it) until it is armed again or stopped.
    bool changedAndBack() const { return m_changedBack; }
    // Looks at the batch's files: their size, time and inode, and only when these
    // differ their hashes, on a thread of their own. A timer calls it every second.
    void checkFiles();
    // Test hooks: the file check's period, and whether a hash is being made.
    void setFileCheckPeriod(int ms);
    bool hashing() const { return m_hashing; }

signals:
    // The line disarmed itself: the batch's files changed on disk.
    void disarmedByChange();
    // The files on disk are no longer those the batch was prepared from, and nothing
    // is armed or written: the batch may be prepared again.
    void batchOutdated();
    // What changedWhileArmed() says changed.
    void changedNoted();

private:
    using Stamp = braxel::FileStamp;
    void hashed(quint64 generation, Stamp parGen, Stamp firmware, QString parGenSha, QString firmwareSha);
    Counts total() const;

    QStringList m_ports;
    std::vector<std::unique_ptr<StationPort>> m_stations;
    std::shared_ptr<const StationJob> m_batch;
    LineRules m_rules;
    PortLimits m_limits;
    Counts m_base;
    // The batch's files as they are now, hashed here (at arming: the timer may not
    // have looked yet). True when they are those the batch was prepared from.
    bool filesAsPrepared();

    QTimer* m_timer = nullptr;
    quint64 m_generation = 0;          // of the batch: a hash made for an older one is dropped
    Stamp m_parGenStamp, m_firmwareStamp; // as the batch was taken
    bool m_changedBack = false;
    bool m_outdatedSaid = false;        // batchOutdated was said for this batch
    QStringList m_changed;
    QString m_armedParGenSha, m_armedFirmwareSha; // of the batch that was armed when the files changed
    std::thread m_hasher;
    std::atomic<bool> m_hashing{false};
};

} // namespace production
