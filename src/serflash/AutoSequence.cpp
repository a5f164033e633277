#include "serflash/AutoSequence.h"

#include "common/FileHash.h"
#include "serflash/SerialSystem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

// Flags are matched by position, in either case, and a missing parameter counts as empty. A read
// flag holds only with its write flag, so the write is set first: COM3 fw FR - PR app.b79 asks for
// the firmware write and read-back, but PR is dropped for want of PW.
SerflashArgs SerflashArgs::parse(const QStringList& params) {
    SerflashArgs a;
    a.Param_Count = int(params.size());
    auto at = [&](int i) { return i < params.size() ? params[i] : QString(); };
    a.Com_Port_Param = at(0);
    a.Write_Firmware = at(1).toUpper() == "FW";
    a.Read_Firmware = at(2).toUpper() == "FR" && a.Write_Firmware;
    a.Write_Project = at(3).toUpper() == "PW";
    a.Read_Project = at(4).toUpper() == "PR" && a.Write_Project;
    a.Firmware_File = at(5);
    a.Project_File = at(6);
    return a;
}

namespace {
QString stamp(const QDateTime& t) {
    const QDate d = t.date();
    const QTime h = t.time();
    QString s;
    for (int v : {d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second(), h.msec()}) s += QString::number(v);
    return s;
}
} // namespace

QString firmwareReadBackName(const QString& firmwareFile, const QDateTime& now, const QString& tag) {
    const QString folder = QFileInfo(firmwareFile).path();
    return folder + u'/' + QStringLiteral("USB") + stamp(now) + (tag.isEmpty() ? QString() : u'-' + tag) +
           QStringLiteral(".b79");
}

QString projectReadBackName(const QString& projectFile, const QDateTime& now, const QString& tag) {
    return projectFile + QStringLiteral("ParGen_") + stamp(now) + (tag.isEmpty() ? QString() : u'-' + tag) +
           QStringLiteral(".b79");
}

bool Compare_Data(const QByteArray& written, const QString& readBack) {
    bool same = false;
    {
        QFile back(readBack);
        if (back.open(QIODevice::ReadOnly) && back.size() >= written.size()) same = back.read(written.size()) == written;
    }
    // The inner block has closed the file by now; Windows does not delete a file this process
    // still holds open.
    QFile::remove(readBack);
    return same;
}

TAutoSequence::TAutoSequence(const SerflashArgs& args) : m_args(args) {}

TAutoSequence::~TAutoSequence() {
    if (m_worker) m_worker->Stop_And_Close_File();
    m_workerPtr = nullptr;
}

void TAutoSequence::show() const {
    if (Show_Status) Show_Status(I, F, P);
    if (Journal) Journal->runChanged(report());
}

// Sleeps in steps of 10 ms so that Pump keeps running and a cancel is seen quickly. It returns
// early on a cancel, so its return does not prove that the time has passed.
void TAutoSequence::pause(int ms) {
    QElapsedTimer t;
    t.start();
    while (!m_abort && t.elapsed() < ms) {
        if (Pump) Pump();
        QThread::msleep(10);
    }
}

// True only when the transfer ended without a cancel or a failed request. Blocks and retries are
// added to the totals even when it did not.
bool TAutoSequence::waitTransfer() {
    while (!m_abort && !m_worker->waitIdle(10))
        if (Pump) Pump();
    if (Pump) Pump();
    totals.blocks += m_worker->Block_Count;
    totals.retries += m_worker->Retry_Count;
    return !m_abort && !m_worker->Request_Failed;
}

// The flag is set only when no cancel came earlier, so a user's cancel is still reported as
// Cancelled. The lock is released before Abort(), which takes the same non-recursive mutex.
void TAutoSequence::Cut_Short(const QString& why) {
    {
        std::lock_guard lock(m_abortMutex);
        if (!m_abort) m_cutShort = true;
    }
    Abort(why);
}

void TAutoSequence::Abort(const QString& why) {
    {
        std::lock_guard lock(m_abortMutex);
        if (!m_abort) m_abortReason = why;
        m_abort = true; // under the lock a transfer starts under
    }
    // Before the worker exists this is null, and m_abort alone keeps a transfer from starting.
    if (Tarm_SER* w = worker()) w->Stop_And_Close_File();
}

// Callers read 0 as cancelled and 1 as started; other values are the worker's reasons for not
// starting.
int TAutoSequence::startUnlessAborted(const std::function<int()>& start) {
    std::lock_guard lock(m_abortMutex);
    return m_abort ? 0 : start();
}

// Takes one payload through Writing, Reading and its end status. `code` is a reference to F or P,
// so show() reports each new value. With no read asked for, OK means the transfer succeeded, not
// that the content was compared.
template <typename Status>
void TAutoSequence::phase(bool read, const Payload& data, int area, Status& code, bool firmware) {
    const QString& file = data.file;
    // A folder (or anything but a file) named as the file is as good as none.
    if (data.size < 0) {
        m_reason = QStringLiteral("%1 not found: %2").arg(firmware ? "firmware file" : "configuration image",
                                                            QDir::toNativeSeparators(file));
        code = Status::File_Not_Found;
        show();
        return;
    }
    const qint64 size = data.size;
    // Size and load problems are given the worker's own start codes, so they end in the same
    // branch as a refused start. Neither reaches the worker.
    const int started = data.size > Payload::Max_Bytes ? int(Tarm_SER::Start_Does_Not_Fit)
                        : !data.loaded                 ? int(Tarm_SER::Start_File_Error)
                                                       : startUnlessAborted([&] { return m_worker->Start_Write_Program_Data(area, data.bytes); });
    if (started == 0) return; // cancelled before anything was sent: the cancel's reason stands
    if (started != 1) {
        m_reason = started == Tarm_SER::Start_Does_Not_Fit
                       ? QStringLiteral("%1 (%2 bytes) is larger than its memory area").arg(QDir::toNativeSeparators(file)).arg(size)
                       : QStringLiteral("%1 could not be read").arg(QDir::toNativeSeparators(file));
        code = Status::Error;
        show();
        return;
    }
    code = Status::Writing;
    show();
    if (Transfer_Started) Transfer_Started();
    if (!waitTransfer()) {
        failedTransfer(firmware ? "firmware write" : "configuration write");
        code = Status::Error; // retries used up, or the port failed
        show();
        return;
    }
    (firmware ? totals.firmwareBytes : totals.projectBytes) = size;
    // An empty file is written as the one block of zeros the device expects; the
    // summary says so, since that is rarely what was meant.
    if (firmware && size == 0)
        m_reason = QStringLiteral("the firmware file %1 was empty: one block of zeros was written").arg(QDir::toNativeSeparators(file));
    pause(Pause_Ms);
    if (!read) {
        code = Status::OK;
        show();
        return;
    }
    code = Status::Reading;
    if (!readBack(data, area, firmware)) {
        code = Status::Error;
        show();
        return;
    }
    // Just the written length is compared: an empty file is read back as one byte, and left(0)
    // drops that byte first.
    const bool same = Read_Back_To_Memory ? m_worker->Read_Data().left(data.bytes.size()) == data.bytes
                                          : Compare_Data(data.bytes, m_readBack);
    // Compare_Data() has removed the file, so the record must stop naming it before show()
    // reports.
    m_readBack.clear();
    if (!same)
        m_reason = QStringLiteral("the %1 read back differs from %2").arg(firmware ? "firmware" : "configuration",
                                                                          QDir::toNativeSeparators(file));
    (firmware ? totals.firmwareVerified : totals.projectVerified) = same;
    code = same ? Status::OK : Status::Error_After_Read;
    show();
}

// True means the bytes are there to be compared, in the worker's memory or in the file m_readBack.
// On false no file name is left for phase() to tidy up.
bool TAutoSequence::readBack(const Payload& data, int area, bool firmware) {
    const uint32_t size = uint32_t(qMax<qint64>(data.size, 1));
    const char* what = firmware ? "firmware read-back" : "configuration read-back";
    if (Read_Back_To_Memory) {
        const int started = startUnlessAborted([&] { return m_worker->Start_Read_Program_To_Memory(area, size); });
        if (started == 0) return false;
        show();
        if (Transfer_Started) Transfer_Started();
        if (waitTransfer()) return true;
        failedTransfer(what);
        return false;
    }
    const QDateTime now = QDateTime::currentDateTime();
    m_readBack = firmware ? firmwareReadBackName(data.file, now, Read_Back_Tag) : projectReadBackName(data.file, now, Read_Back_Tag);
    // The record learns the file's name before the file exists: whatever stops this
    // process, the next program that opens the record can remove it.
    if (Journal) Journal->runChanged(report());
    m_worker->File_Name = m_readBack;
    const int started = startUnlessAborted([&] { return m_worker->Start_Read_Program_Memory(area, size); });
    if (started != 1) {
        QFile::remove(m_readBack);
        if (started != 0)
            m_reason = QStringLiteral("the read-back file %1 could not be made").arg(QDir::toNativeSeparators(m_readBack));
        m_readBack.clear();
        return false;
    }
    show();
    if (Transfer_Started) Transfer_Started();
    if (waitTransfer()) return true;
    // The worker must let go of the file before it is removed. The name is cleared last, because
    // the message below still uses it.
    m_worker->Stop_And_Close_File();
    QFile::remove(m_readBack);
    failedTransfer(what);
    // The disk would not take the bytes read: its own words say why (a full disk).
    if (const QString why = m_worker->File_Error(); !why.isEmpty() && !m_abort)
        m_reason = QStringLiteral("the read-back file %1 could not be written: %2").arg(QDir::toNativeSeparators(m_readBack), why);
    m_readBack.clear();
    return false;
}

// Leaves m_reason alone on a cancel, since report() then builds the reason from the two guarded
// strings. Otherwise it tells a lost port from a block that ran out of tries.
void TAutoSequence::failedTransfer(const char* what) {
    if (m_abort) { // the cancel gives the reason, and this says where it struck
        std::lock_guard lock(m_abortMutex);
        m_abortedDuring = QString::fromLatin1(what);
        return;
    }
    if (m_worker->Port_Failed)
        m_reason = QStringLiteral("the port went away during the %1 (adapter unplugged or cable pulled)").arg(what);
    else
        m_reason = QStringLiteral("the %1 failed: a block was not answered after %2 tries").arg(what).arg(m_worker->Max_Block_Failures);
}

void TAutoSequence::Run_Auto_Sequence() { run(nullptr); }

void TAutoSequence::Run_On_Worker(std::shared_ptr<Tarm_SER> worker) { run(std::move(worker)); }

// m_abort is not cleared here, so a cancel that comes before the run still keeps a transfer from
// starting.
void TAutoSequence::begin() {
    m_running = true;
    m_reason.clear();
    m_readBack.clear();
    {
        std::lock_guard lock(m_abortMutex);
        m_abortedDuring.clear();
    }
    m_clock.start();
    m_ended = false;
    I = Init_Status::Waiting;
    F = m_args.Write_Firmware ? Firmware_Status::Waiting : Firmware_Status::Not_Used;
    P = m_args.Write_Project ? Project_Status::Waiting : Project_Status::Not_Used;
    // Read once as the run begins: what is written is what the record's hashes say.
    m_firmware = Firmware_Data ? *Firmware_Data : Payload::read(m_args.Firmware_File);
    m_image = Image_Data ? *Image_Data : Payload::read(m_args.Project_File);
    if (Journal) Journal->runStarted(report());
    show();
}

// A missing file has a negative size and counts as 0. A 1000-byte firmware with read-back and a
// 400-byte image without give 2 x 1000 + 400 = 2400.
qint64 TAutoSequence::Planned_Bytes() const {
    qint64 n = 0;
    if (m_args.Write_Firmware) n += std::max<qint64>(m_firmware.size, 0) * (m_args.Read_Firmware ? 2 : 1);
    if (m_args.Write_Project) n += std::max<qint64>(m_image.size, 0) * (m_args.Read_Project ? 2 : 1);
    return n;
}

// The time and m_ended are set first, because report() gives In_Progress until then and the
// journal's last entry needs the outcome. m_running falls only after that entry.
void TAutoSequence::end() {
    totals.elapsedMs = m_clock.elapsed();
    m_ended = true;
    if (Journal) Journal->runEnded(report());
    m_running = false;
}

void TAutoSequence::run(std::shared_ptr<Tarm_SER> given) {
    begin();
    // A caller's open worker comes with the protection check done.
    const bool writable = given ? adopt(std::move(given)) : initialise();
    if (writable) {
        I = Init_Status::OK;
        show();
        writePhases();
    }
    end();
}

void TAutoSequence::Refuse(const ProtectionVerdict& verdict) {
    begin();
    refuse(verdict);
    end();
}

void TAutoSequence::refuse(const ProtectionVerdict& verdict) {
    Protection_OK = false;
    m_reason = verdict.reason();
    I = Init_Status::Protection;
    if (m_args.Write_Firmware) F = Firmware_Status::Protection;
    if (m_args.Write_Project) P = Project_Status::Protection;
    show();
}

// The pointer is published after the shared owner is set, paired with the acquire in worker().
// Trace and the silence limit are not applied to a caller's worker.
bool TAutoSequence::adopt(std::shared_ptr<Tarm_SER> worker) {
    m_worker = std::move(worker);
    m_workerPtr.store(m_worker.get(), std::memory_order_release);
    Protection_OK = true;
    return true;
}

bool TAutoSequence::initialise() {
    m_worker = std::make_shared<Tarm_SER>(m_args.Com_Port_Param);
    // Limits and Trace are set before start(), so the worker has them from the beginning. The
    // pointer is published before it too, so a cancel during the opening can reach the worker.
    if (Ack_Silence_Limit_Ms > 0) m_worker->Ack_Silence_Limit_Ms = Ack_Silence_Limit_Ms;
    m_worker->Trace = Trace;
    m_workerPtr.store(m_worker.get(), std::memory_order_release);
    m_worker->start();
    m_worker->waitOpened(Init_Wait_Ms);

    const ProtectionRead read = readProtection(*m_worker, Protection_Wait_Ms, [this] {
        if (Pump) Pump();
        return !m_abort;
    });
    // Nothing answered is no device, never a device with a word of 0.
    if (m_worker->Port_Open != 1 || read.portFailed || !read.answered) {
        Protection_OK = false;
        // The causes are tested from the port outwards: a port that never opened also gave no
        // reply, and would otherwise be blamed on the device.
        m_reason = m_worker->Port_Open != 1
                       ? openProblemAdvice(m_worker->openProblem(), m_args.Com_Port_Param, m_worker->openErrorText())
                   : read.portFailed
                       ? QStringLiteral("the port went away during the protection read (adapter unplugged?)")
                       : QStringLiteral("no reply to the protection read within %1 ms: is the device in its boot loader, "
                                        "and the cable connected?")
                             .arg(m_worker->Read_Reply_Limit_Ms.load());
        I = Init_Status::Device_Not_Found;
        show();
        return false;
    }
    if (!read.verdict.writable()) {
        refuse(read.verdict);
        return false;
    }
    Protection_OK = true;
    return true;
}

// The image is written only after a firmware phase that ended OK or was not asked for. A cancel
// before or during the firmware write leaves F at Waiting or Error, so it takes the reset branch
// too.
void TAutoSequence::writePhases() {
    pause(Pause_Ms);
    if (m_args.Write_Firmware && !m_abort) phase(m_args.Read_Firmware, m_firmware, 0, F, true);
    pause(Pause_Ms);
    if (F != Firmware_Status::OK && F != Firmware_Status::Not_Used) {
        pause(Pause_Ms);
        m_worker->Request_Reset();
    } else {
        if (m_args.Write_Project && !m_abort) phase(m_args.Read_Project, m_image, 1, P, false);
        if (P == Project_Status::OK || P == Project_Status::File_Not_Found) {
            pause(Pause_Ms);
            m_worker->Request_Reset();
        }
    }
}

QString openProblemAdvice(Tarm_SER::Open_Problem problem, const QString& port, const QString& systemText) {
    switch (problem) {
    case Tarm_SER::Open_Problem::None: return {};
    case Tarm_SER::Open_Problem::Permission_Denied: return serial::rightsAdvice(port, systemText);
    case Tarm_SER::Open_Problem::Busy:
        return QStringLiteral("%1 is busy: another program has it open. Close that program and try again.").arg(port);
    case Tarm_SER::Open_Problem::No_Such_Port:
        return QStringLiteral("%1: no such port. Is the adapter plugged in, and is the name right?").arg(port);
    case Tarm_SER::Open_Problem::Other: break;
    }
    return QStringLiteral("%1 could not be opened: %2.").arg(port, systemText);
}

RunReport TAutoSequence::report() const {
    RunReport r;
    r.port = serial::portName(m_args.Com_Port_Param); // one name for a port, however it was given
    QStringList asked;
    if (m_args.Write_Firmware) asked << QStringLiteral("FW");
    if (m_args.Read_Firmware) asked << QStringLiteral("FR");
    if (m_args.Write_Project) asked << QStringLiteral("PW");
    if (m_args.Read_Project) asked << QStringLiteral("PR");
    r.asked = asked.join(u' ');
    r.init = I;
    r.firmware = F;
    r.project = P;
    r.cancelled = m_abort;
    r.ended = m_ended;
    r.unplugged = m_worker && m_worker->Port_Failed && I == Init_Status::OK;
    r.reason = m_reason;
    r.readback_file = m_readBack;
    // The first status that is not OK; a phase not asked for does not count.
    if (!m_ended) r.outcome = Outcome::In_Progress;
    else if (m_abort) r.outcome = m_cutShort ? Outcome::Unplugged : Outcome::Cancelled;
    else if (r.unplugged && (failed(F) || failed(P))) r.outcome = Outcome::Unplugged;
    else if (I != Init_Status::OK) r.outcome = outcomeOf(I);
    else if (F != Firmware_Status::Not_Used && F != Firmware_Status::OK) r.outcome = outcomeOf(F);
    else if (P != Project_Status::Not_Used && P != Project_Status::OK) r.outcome = outcomeOf(P);
    else r.outcome = Outcome::OK;
    r.firmware_file = m_firmware.file.isNull() ? m_args.Firmware_File : m_firmware.file;
    r.image_file = m_image.file.isNull() ? m_args.Project_File : m_image.file;
    r.firmware_sha256 = m_firmware.sha256;
    r.firmware_size = m_firmware.loaded ? m_firmware.size : -1;
    r.image_sha256 = m_image.sha256;
    r.bytes_written = totals.firmwareBytes + totals.projectBytes;
    r.bytes_verified = (totals.firmwareVerified ? totals.firmwareBytes : 0) + (totals.projectVerified ? totals.projectBytes : 0);
    r.seconds = double(totals.elapsedMs) / 1000.0;
    r.blocks_retried = totals.retries;
    if (m_abort) {
        std::lock_guard lock(m_abortMutex);
        r.reason = m_abortedDuring.isEmpty() ? m_abortReason : m_abortReason + QStringLiteral(" during the ") + m_abortedDuring;
    }
    return r;
}

// Statuses are judged from the earliest step on, so the step that stopped the run names the code.
braxel::Exit TAutoSequence::exit() const {
    using braxel::Exit;
    if (I == Init_Status::Protection) return Exit::Protected;
    if (I == Init_Status::Device_Not_Found) return Exit::Port;
    if (F == Firmware_Status::File_Not_Found || P == Project_Status::File_Not_Found) return Exit::File;
    if (F == Firmware_Status::Error || P == Project_Status::Error) return Exit::Transfer;
    if (F == Firmware_Status::Error_After_Read || P == Project_Status::Error_After_Read) return Exit::Verify;
    const bool firmwareDone = F == Firmware_Status::Not_Used || F == Firmware_Status::OK;
    const bool projectDone = P == Project_Status::Not_Used || P == Project_Status::OK;
    if (firmwareDone && projectDone && I == Init_Status::OK) return Exit::OK;
    // Reached when a phase is unfinished, as when a cancel before its start left it Waiting.
    return Exit::Transfer;
}
