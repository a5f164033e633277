#include "serflash/AutoSequence.h"

#include "common/Paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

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

bool Compare_Files(const QString& reference, const QString& readBack) {
    bool same = false;
    {
        QFile ref(reference), back(readBack);
        if (ref.open(QIODevice::ReadOnly) && back.open(QIODevice::ReadOnly) && back.size() >= ref.size()) {
            same = true;
            while (same) {
                const QByteArray a = ref.read(200);
                if (a.isEmpty()) break;
                if (back.read(a.size()) != a) same = false;
            }
        }
    }
    QFile::remove(readBack);
    return same;
}

StatusLook initStatus(int code) {
    switch (code) {
    case 0: return {"Waiting...", "black"};
    case 1: return {"OK", "lime"};
    case 2: return {"Device Not Found", "red"};
    case 3: return {"PROTECTION", "red"};
    default: return {"Error", "gray"};
    }
}

namespace {
StatusLook phaseStatus(int code) {
    switch (code) {
    case 0: return {"Not Used", "gray"};
    case 1: return {"Waiting...", "black"};
    case 2: return {"OK", "lime"};
    case 3: return {"Write in Progress...", "green"};
    case 4: return {"Read in Progress...", "blue"};
    case 5: return {"Error", "red"};
    case 6: return {"Error After Read", "red"};
    default: return {"Error", "gray"};
    }
}
} // namespace

StatusLook firmwareStatus(int code) {
    if (code == 7) return {"File Firmware not found", "red"};
    if (code == 8) return {"PROTECTION", "red"};
    return phaseStatus(code);
}

StatusLook projectStatus(int code) {
    if (code == 7) return {"File Project not found", "red"};
    if (code == 8) return {"Erase Memory", "yellow"};
    if (code == 9) return {"PROTECTION", "red"};
    return phaseStatus(code);
}

TAutoSequence::TAutoSequence(const SerflashArgs& args) : m_args(args) {}

TAutoSequence::~TAutoSequence() {
    if (m_worker) m_worker->Stop_And_Close_File();
    m_workerPtr = nullptr;
}

void TAutoSequence::show() const {
    if (Show_Status) Show_Status(I, F, P);
}

void TAutoSequence::pause(int ms) {
    QElapsedTimer t;
    t.start();
    while (!m_abort && t.elapsed() < ms) {
        if (Pump) Pump();
        QThread::msleep(10);
    }
}

bool TAutoSequence::waitTransfer() {
    while (!m_abort && !m_worker->waitIdle(10))
        if (Pump) Pump();
    if (Pump) Pump();
    totals.blocks += m_worker->Block_Count;
    totals.retries += m_worker->Retry_Count;
    return !m_abort && !m_worker->Request_Failed;
}

void TAutoSequence::Abort() {
    m_abort = true;
    if (Tarm_SER* w = worker()) w->Stop_And_Close_File();
}

void TAutoSequence::phase(bool read, const QString& file, int area, int& code, bool firmware) {
    // A folder (or anything but a file) named as the file is as good as none.
    if (!QFileInfo(file).isFile()) {
        code = 7;
        show();
        return;
    }
    m_worker->File_Name = file;
    qint64 size = 0;
    if (m_worker->Start_Write_Program_Memory(area, &size) != 1) {
        code = 5;
        show();
        return;
    }
    code = 3;
    show();
    if (Transfer_Started) Transfer_Started();
    if (!waitTransfer()) {
        code = 5; // retries used up, or the port failed
        show();
        return;
    }
    (firmware ? totals.firmwareBytes : totals.projectBytes) = size;
    pause(Pause_Ms);
    if (!read) {
        code = 2;
        show();
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    m_readBack = firmware ? firmwareReadBackName(file, now, Read_Back_Tag) : projectReadBackName(file, now, Read_Back_Tag);
    m_worker->File_Name = m_readBack;
    if (m_worker->Start_Read_Program_Memory(area, uint32_t(qMax<qint64>(size, 1))) != 1) {
        QFile::remove(m_readBack);
        code = 5;
        show();
        return;
    }
    code = 4;
    show();
    if (Transfer_Started) Transfer_Started();
    if (!waitTransfer()) {
        m_worker->Stop_And_Close_File();
        QFile::remove(m_readBack);
        code = 5;
        show();
        return;
    }
    const bool same = Compare_Files(file, m_readBack);
    (firmware ? totals.firmwareVerified : totals.projectVerified) = same;
    code = same ? 2 : 6;
    show();
}

void TAutoSequence::Run_Auto_Sequence() {
    m_running = true;
    QElapsedTimer clock;
    clock.start();
    I = 0;
    F = m_args.Write_Firmware ? 1 : 0;
    P = m_args.Write_Project ? 1 : 0;
    show();

    m_worker = std::make_unique<Tarm_SER>(m_args.Com_Port_Param);
    if (Ack_Silence_Limit_Ms > 0) m_worker->Ack_Silence_Limit_Ms = Ack_Silence_Limit_Ms;
    m_worker->Trace = Trace;
    m_workerPtr.store(m_worker.get(), std::memory_order_release);
    m_worker->start();
    m_worker->waitOpened(Init_Wait_Ms);

    m_worker->Start_Read_Protection();
    QElapsedTimer t;
    t.start();
    while (!m_worker->waitIdle(10) && t.elapsed() < Protection_Wait_Ms)
        if (Pump) Pump();
    const uint32_t word = uint32_t(m_worker->Protection_Word.load());
    Protection_OK = m_worker->Protection_Word != -1 && (word == 0 || word == Unprotected_Marker);
    if (!Protection_OK) {
        I = 3, F = 8, P = 9;
        show();
    } else if (m_worker->Port_Open != 1 || m_worker->Port_Failed) {
        I = 2;
        show();
    } else {
        I = 1;
        show();
        pause(Pause_Ms);
        if (m_args.Write_Firmware && !m_abort) phase(m_args.Read_Firmware, m_args.Firmware_File, 0, F, true);
        pause(Pause_Ms);
        if (F != 2 && F != 0) {
            pause(Pause_Ms);
            m_worker->Request_Reset();
        } else {
            if (m_args.Write_Project && !m_abort) phase(m_args.Read_Project, m_args.Project_File, 1, P, false);
            if (P == 2 || P == 7) {
                pause(Pause_Ms);
                m_worker->Request_Reset();
            }
        }
    }
    totals.elapsedMs = clock.elapsed();
    m_running = false;
}

QString openProblemAdvice(Tarm_SER::Open_Problem problem, const QString& port, const QString& systemText) {
    switch (problem) {
    case Tarm_SER::Open_Problem::None: return {};
    case Tarm_SER::Open_Problem::Permission_Denied:
#ifdef Q_OS_LINUX
        return QStringLiteral("%1: permission denied. Serial ports belong to the group 'dialout': "
                              "sudo usermod -aG dialout $USER, then log out and in again.")
            .arg(port);
#else
        return QStringLiteral("%1: permission denied (%2).").arg(port, systemText);
#endif
    case Tarm_SER::Open_Problem::Busy:
        return QStringLiteral("%1 is busy: another program has it open. Close that program and try again.").arg(port);
    case Tarm_SER::Open_Problem::No_Such_Port:
        return QStringLiteral("%1: no such port. Is the adapter plugged in, and is the name right?").arg(port);
    case Tarm_SER::Open_Problem::Other: break;
    }
    return QStringLiteral("%1 could not be opened: %2.").arg(port, systemText);
}

records::DeviceRecord TAutoSequence::record() const {
    records::DeviceRecord r;
    r.port = m_args.Com_Port_Param;
    QStringList asked;
    if (m_args.Write_Firmware) asked << QStringLiteral("FW");
    if (m_args.Read_Firmware) asked << QStringLiteral("FR");
    if (m_args.Write_Project) asked << QStringLiteral("PW");
    if (m_args.Read_Project) asked << QStringLiteral("PR");
    r.asked = asked.join(u' ');
    r.init = initStatus(I).text;
    r.firmware = firmwareStatus(F).text;
    r.project = projectStatus(P).text;
    // The first status that is not OK; a phase not asked for does not count.
    if (m_abort) r.outcome = QStringLiteral("Cancelled");
    else if (I != 1) r.outcome = r.init;
    else if (F != 0 && F != 2) r.outcome = r.firmware;
    else if (P != 0 && P != 2) r.outcome = r.project;
    else r.outcome = QStringLiteral("OK");
    r.firmware_file = m_args.Firmware_File;
    r.image_file = m_args.Project_File;
    r.firmware_sha256 = records::fileSha256(m_args.Firmware_File);
    r.image_sha256 = records::fileSha256(m_args.Project_File);
    r.bytes_written = totals.firmwareBytes + totals.projectBytes;
    r.bytes_verified = (totals.firmwareVerified ? totals.firmwareBytes : 0) + (totals.projectVerified ? totals.projectBytes : 0);
    r.seconds = double(totals.elapsedMs) / 1000.0;
    r.blocks_retried = totals.retries;
    return r;
}

QString recordSerflashRun(const TAutoSequence& seq, const QString& projectFile) {
    records::DeviceRecord r = seq.record();
    r.station = records::stationName();
    QDir folder = QFileInfo(projectFile).absoluteDir();
    if (folder.dirName() == QStringLiteral("bin")) folder.cdUp();
    r.configuration = projectFile.isEmpty() ? QString() : folder.dirName();
    r.version = QStringLiteral("serflash ") + QString::fromLatin1(kSerflashVersion);
    records::RecordStore store;
    QString error;
    if (!store.open(records::defaultRecordsFile(braxel::programFolder()), qEnvironmentVariable("BRAXEL_RECORDS"), &error) ||
        !store.append(r, &error))
        return QStringLiteral("the run was not recorded: ") + error;
    if (!r.sent) return QStringLiteral("the record waits in the local file until the server takes it: ") + error;
    return {};
}

int TAutoSequence::exitCode() const {
    if (I == 3) return 4;
    if (I == 2) return 3;
    if (F == 7 || P == 7) return 5;
    if (F == 5 || P == 5) return 6;
    if (F == 6 || P == 6) return 7;
    if ((F == 0 || F == 2) && (P == 0 || P == 2) && I == 1) return 0;
    return 6;
}
