#pragma once

#include "records/Records.h"
#include "records/Sender.h"

#include <QString>

#include <memory>

// The record of one program's run, opened in one place for every program that
// writes devices: the store, the run's lock, the sender to a shared server and the
// run's context. A device's journal is asked of it.
namespace records {

// What is written into every record of the run besides the device's own.
struct RunContext {
    QString label, configuration, hardware_type;
};

class Session {
public:
    // `program`: "braxel-cli 1.2.0", "serflash 1.0.3", ... (the version column).
    explicit Session(const QString& program);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    enum class Opened {
        Ready,   // records are kept (a silent server: they wait in the file; see note())
        Failed,  // the file cannot be kept: nothing may be written (problem())
        Refused, // the shared server answered and refuses this station (problem())
    };
    // The store and the lock (the disk), then the shared server (the network, under
    // its deadline). On the caller's thread: a window calls it off its own.
    Opened open();
    // Why the record cannot be kept, in one line.
    QString problem() const { return m_problem; }
    // Said once when the run begins: the server does not answer, or this login lacks a
    // right the record needs (empty when neither).
    QString note() const { return m_note; }
    // Said once a run: the records cross a network in plain text (plainTextNote();
    // empty when they do not, or no connection was made).
    QString plainText() const;
    bool ready() const { return m_ready; }

    QString storeFile() const { return m_file; }
    bool hasServer() const;
    QString serverShown() const;
    // Records of dead runs that the opening completed as Interrupted.
    int interruptedOnOpen() const;

    // One device's record, for a sequence's Journal.
    std::unique_ptr<DeviceJournal> journal(const RunContext& context) const;
    // A device's record was written: it goes to the server in the background.
    void recorded();
    // How many records wait for the server now and why, as the sender's last pass left
    // them (cheap: asked of memory, not of the file). Nothing waits without a server.
    struct Waiting {
        int records = 0;
        QString why;
    };
    Waiting waiting() const;
    // Ends the sender: what waits is sent under its deadline; the run's totals.
    Sender::Result finish();

private:
    QString m_program, m_file, m_problem, m_note;
    bool m_ready = false;
    std::unique_ptr<RecordStore> m_store;
    std::unique_ptr<RunLock> m_run;
    std::unique_ptr<Sender> m_sender;
};

} // namespace records
