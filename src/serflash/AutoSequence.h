#pragma once

#include "common/ExitCodes.h"
#include "serflash/Payload.h"
#include "serflash/Protection.h"
#include "serflash/RunReport.h"
#include "serflash/Statuses.h"
#include "serflash/Tarm_SER.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// What serflash was asked to do, from its seven parameters.
struct SerflashArgs {
    int Param_Count = 0;
    QString Com_Port_Param;
    bool Write_Firmware = false, Read_Firmware = false, Write_Project = false, Read_Project = false;
    QString Firmware_File, Project_File;

    static SerflashArgs parse(const QStringList& params);
    bool anyWrite() const { return Write_Firmware || Write_Project; }
};

// Names of the temporary read-back files. A tag (one per device when several run
// at once) keeps two names of the same millisecond apart.
QString firmwareReadBackName(const QString& firmwareFile, const QDateTime& now, const QString& tag = {});
QString projectReadBackName(const QString& projectFile, const QDateTime& now, const QString& tag = {});
// Compares what was written with the read-back file, over the written length;
// deletes the read-back file in every outcome. False when it cannot be read or is
// shorter.
bool Compare_Data(const QByteArray& written, const QString& readBack);

// Why the port could not be opened and what to do about it, in one line (empty
// when it was opened).
QString openProblemAdvice(Tarm_SER::Open_Problem problem, const QString& port, const QString& systemText);

// The automatic update: protection check, firmware write and read-back, project
// write and read-back. Runs on the caller's thread; `Pump` is called while it
// waits so a window stays painted or a console shows progress.
class TAutoSequence {
public:
    explicit TAutoSequence(const SerflashArgs& args);
    ~TAutoSequence();

    std::function<void(Init_Status, Firmware_Status, Project_Status)> Show_Status;
    std::function<void()> Pump;
    std::function<void()> Transfer_Started; // a write or read-back began (progress restarts)
    std::function<void(bool sent, const QByteArray&)> Trace;
    int Pause_Ms = 500;
    int Init_Wait_Ms = 1200;
    int Protection_Wait_Ms = 1000;
    // Worker limits for tests; -1 keeps the protocol's own.
    int Ack_Silence_Limit_Ms = -1;
    // Added to the read-back files' names (several devices at once).
    QString Read_Back_Tag;
    // The read-back kept in memory instead of a file beside the written one: no
    // disk, full or gone, can change how a device ends.
    bool Read_Back_To_Memory = false;
    // Where the run is recorded, when the program keeps a record (not owned).
    RunJournal* Journal = nullptr;
    // What is written, read once by whoever prepared the batch; when not given, the
    // files named on the command line are read once as the run begins.
    std::optional<Payload> Firmware_Data, Image_Data;

    void Run_Auto_Sequence();
    // The same run on a port a caller already has open and whose device it has
    // just found unprotected (its own protection read): no second open, no second
    // protection read; the worker is shared and stays open afterwards.
    void Run_On_Worker(std::shared_ptr<Tarm_SER> worker);
    // A run that ends at its protection check: the caller read the device and may
    // not write it. Nothing is sent; the report and the record say why.
    void Refuse(const ProtectionVerdict& verdict);
    // Ends a running sequence soon: the transfer is cancelled, read-back files removed.
    // May be called from another thread; `why` goes into the report's reason.
    void Abort(const QString& why = QStringLiteral("cancelled by the user"));
    // Ends it as Abort does, for a device that fell silent mid-write (it may have been
    // pulled): the report says Unplugged, with `why`.
    void Cut_Short(const QString& why);
    bool aborted() const { return m_abort; }
    bool running() const { return m_running; }

    // The worker, once the sequence made it (readable from another thread).
    Tarm_SER* worker() const { return m_workerPtr.load(std::memory_order_acquire); }
    // Bytes the whole run moves, writes and read-backs (known once it began).
    qint64 Planned_Bytes() const;

    // This run as far as the sequence knows it: port, what was asked, the three
    // statuses, the outcome, the files with their hashes, the figures.
    RunReport report() const;
    Init_Status I = Init_Status::Waiting;
    Firmware_Status F = Firmware_Status::Not_Used;
    Project_Status P = Project_Status::Not_Used;
    bool Protection_OK = false;

    // For scripts: OK when every requested phase is OK, else Port, Protected,
    // File, Transfer or Verify.
    braxel::Exit exit() const;
    int exitCode() const { return braxel::code(exit()); }

    struct Totals {
        qint64 firmwareBytes = 0, projectBytes = 0, blocks = 0, retries = 0;
        bool firmwareVerified = false, projectVerified = false;
        qint64 elapsedMs = 0;
    } totals;

private:
    void show() const;
    void run(std::shared_ptr<Tarm_SER> given);
    // The port opened and the device's protection read; false (with I set and the
    // reason) when it may not be written.
    bool initialise();
    bool adopt(std::shared_ptr<Tarm_SER> worker);
    void writePhases();
    void pause(int ms);
    bool waitTransfer();
    void failedTransfer(const char* what);
    // Starts a transfer unless a cancel came first (checked and started under the
    // cancel's own lock, so that no block leaves after a cancel).
    int startUnlessAborted(const std::function<int()>& start);
    bool readBack(const Payload& data, int area, bool firmware);
    template <typename Status> void phase(bool read, const Payload& data, int area, Status& code, bool firmware);
    void begin();
    void end();
    void refuse(const ProtectionVerdict& verdict);

    SerflashArgs m_args;
    std::shared_ptr<Tarm_SER> m_worker;
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_running{false};
    std::atomic<Tarm_SER*> m_workerPtr{nullptr};
    QString m_readBack;
    Payload m_firmware, m_image;
    QString m_reason;
    mutable std::mutex m_abortMutex;
    QString m_abortReason; // guarded by m_abortMutex
    std::atomic<bool> m_cutShort{false};
    QString m_abortedDuring; // the transfer the cancel stopped; guarded by m_abortMutex
    bool m_ended = false;
    QElapsedTimer m_clock;
};
