#include "production/Line.h"

#include "common/FileHash.h"
#include "common/FileStamp.h"
#include "production/Flash.h"
#include "serflash/SerialSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace production {

Line::Line(QObject* parent) : QObject(parent) {
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] {
        checkFiles();
        // Prepared again only once nothing is armed or written: a write in progress
        // ends with the batch it began with.
        if (m_rules.outdated() && !m_rules.armed() && busyCount() == 0 && !m_outdatedSaid) {
            m_outdatedSaid = true;
            emit batchOutdated();
        }
    });
    m_timer->start(1000);
}

Line::~Line() {
    end(QStringLiteral("cancelled: the station was closed"));
    if (m_hasher.joinable()) m_hasher.join();
}

void Line::end(const QString& why) {
    m_rules.disarm();
    // Every port told at once, then each thread joined: no port waits for another's write.
    for (auto& s : m_stations) s->requestStop(why);
    m_stations.clear();
}

void Line::setFileCheckPeriod(int ms) { m_timer->start(ms); }

bool Line::setPorts(const QStringList& ports) {
    if (m_rules.armed() || busyCount()) return false;
    m_stations.clear();
    m_ports.clear();
    for (const QString& p : ports)
        if (const QString name = serial::portName(p); !name.isEmpty() && !m_ports.contains(name) && m_ports.size() < Max_Ports)
            m_ports << name;
    for (const QString& p : m_ports) m_stations.push_back(std::make_unique<StationPort>(p, m_limits));
    return true;
}

bool Line::setBatch(std::shared_ptr<const StationJob> batch) {
    if (m_rules.armed()) return false;
    m_batch = std::move(batch);
    ++m_generation;
    m_outdatedSaid = false;
    const bool ready = m_batch && m_batch->job && m_batch->job->ready();
    m_rules.prepared(int(m_generation), ready, m_batch && bool(m_batch->journal));
    if (m_batch && m_batch->job) {
        m_parGenStamp = braxel::fileStamp(m_batch->job->parGenFile());
        m_firmwareStamp = braxel::fileStamp(m_batch->job->firmware.file);
    }
    return true;
}

bool Line::filesAsPrepared() {
    if (!m_batch || !m_batch->job) return false;
    const Job& job = *m_batch->job;
    // A file the batch holds no hash of was not read: it cannot be told apart.
    if (!job.parGenSha256.isEmpty() && braxel::fileSha256(job.parGenFile()) != job.parGenSha256) return false;
    if (job.firmware.loaded && !job.firmware.sha256.isEmpty() && braxel::fileSha256(job.firmware.file) != job.firmware.sha256)
        return false;
    return true;
}

bool Line::arm(Refusal* why) {
    if (m_rules.armed()) return true;
    // The files as they are at this moment: a save the timer has not seen yet counts.
    m_rules.files(filesAsPrepared()); // not armed: nothing to disarm
    const Refusal r = m_rules.arm();
    if (why) *why = r;
    if (r != Refusal::None) return false;
    if (!m_changed.isEmpty() || m_changedBack) {
        m_changed.clear(); // armed again: the operator has seen the new batch
        m_changedBack = false;
        emit changedNoted();
    }
    for (auto& s : m_stations) s->arm(int(m_generation), m_batch);
    return true;
}

void Line::disarm() {
    m_rules.disarm();
    for (auto& s : m_stations) s->disarm();
}

void Line::stop(const QString& why) {
    // Told, not waited for: each write ends within a block and its record says Cancelled.
    disarm();
    for (auto& s : m_stations) s->cancel(why);
    if (!m_changed.isEmpty() || m_changedBack) {
        m_changed.clear();
        m_changedBack = false;
        emit changedNoted();
    }
}

bool Line::writeAll(Refusal* why) {
    if (m_rules.files(filesAsPrepared())) disarm(); // armed, and its files changed: refused below
    Refusal r = m_rules.mayStartAll();
    if (r == Refusal::None && busyCount()) r = Refusal::Armed; // its writes still run
    if (why) *why = r;
    if (r != Refusal::None) return false;
    for (auto& s : m_stations) s->writeOnce(int(m_generation), m_batch);
    return true;
}

int Line::busyCount() const {
    int n = 0;
    for (const auto& s : m_stations) n += s->busy() ? 1 : 0;
    return n;
}

bool Line::holds(const QString& port) const {
    const QString target = QFileInfo(port).canonicalFilePath();
    for (const auto& s : m_stations)
        if (s->holdsPort() && (s->port() == port || (!target.isEmpty() && QFileInfo(s->port()).canonicalFilePath() == target)))
            return true;
    return false;
}

Line::Counts Line::total() const {
    Counts c;
    for (const auto& s : m_stations) {
        const auto v = s->view();
        c.ok += v.ok_count, c.failed += v.failed, c.cancelled += v.cancelled, c.noDevice += v.noDevice;
    }
    return c;
}

Line::Counts Line::counts() const {
    const Counts now = total();
    return {now.ok - m_base.ok, now.failed - m_base.failed, now.cancelled - m_base.cancelled, now.noDevice - m_base.noDevice};
}

void Line::checkFiles() {
    if (!m_batch || !m_batch->job || m_hashing) return;
    const QString parGenFile = m_batch->job->parGenFile(), firmwareFile = m_batch->job->firmware.file;
    const Stamp parGen = braxel::fileStamp(parGenFile), firmware = braxel::fileStamp(firmwareFile);
    // Unchanged size, time and inode: the same file, and nothing is read.
    if (parGen == m_parGenStamp && firmware == m_firmwareStamp) return;
    if (m_hasher.joinable()) m_hasher.join(); // the last one has ended
    m_hashing = true;
    const quint64 generation = m_generation;
    m_hasher = std::thread([this, generation, parGen, firmware, parGenFile, firmwareFile] {
        const QString parGenSha = braxel::fileSha256(parGenFile), firmwareSha = braxel::fileSha256(firmwareFile);
        // The line outlives this thread (it joins it): the answer is queued to it.
        QMetaObject::invokeMethod(
            this, [=, this] { hashed(generation, parGen, firmware, parGenSha, firmwareSha); }, Qt::QueuedConnection);
        m_hashing = false;
    });
}

void Line::hashed(quint64 generation, Stamp parGen, Stamp firmware, QString parGenSha, QString firmwareSha) {
    if (generation != m_generation || !m_batch || !m_batch->job) return; // another batch since
    const Job& job = *m_batch->job;
    // A file the batch holds no hash of (it could not be read) differs as soon as it
    // changes at all; one it holds a hash of only when its bytes differ (a touch is no change).
    const bool parGenDiffers =
        parGen != m_parGenStamp && (job.parGenSha256.isEmpty() || parGenSha != job.parGenSha256);
    const bool firmwareDiffers = firmware != m_firmwareStamp &&
                                 (!job.firmware.loaded || job.firmware.sha256.isEmpty() || firmwareSha != job.firmware.sha256);
    const bool parGenBack = !job.parGenSha256.isEmpty() && parGenSha == job.parGenSha256;
    const bool firmwareBack = job.firmware.loaded && firmwareSha == job.firmware.sha256;
    m_parGenStamp = parGen;
    m_firmwareStamp = firmware;
    if (!m_changed.isEmpty() && parGenSha == m_armedParGenSha && firmwareSha == m_armedFirmwareSha) {
        m_changed.clear(); // mended: the files are as the armed batch had them
        m_changedBack = true;
        emit changedNoted();
    }
    if (!parGenDiffers && !firmwareDiffers) {
        if (parGenBack && firmwareBack) m_rules.files(true), m_outdatedSaid = false;
        return;
    }
    // No new device gets a batch other than the one on screen: the ports stop arming,
    // the writes in progress end with it, and the operator arms the new one.
    if (!m_rules.files(false)) return;
    disarm();
    m_armedParGenSha = job.parGenSha256;
    m_armedFirmwareSha = job.firmware.sha256;
    m_changed.clear();
    m_changedBack = false;
    if (parGenDiffers) m_changed << job.parGenFile();
    if (firmwareDiffers) m_changed << job.firmware.file;
    emit disarmedByChange();
    emit changedNoted();
}

} // namespace production
