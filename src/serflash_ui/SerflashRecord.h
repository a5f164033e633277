#pragma once

#include "records/Session.h"
#include "serflash/RunReport.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

// serflash's record of its run, in the program folder's journal (and the shared
// server of BRAXEL_RECORDS), through the record session every program shares. The
// configuration is the name of the folder that holds the project file's bin folder.
class SerflashRecord final : public RunJournal {
public:
    SerflashRecord();
    ~SerflashRecord() override;
    // Opens the record and takes the run's lock, before any port is opened.
    // False, with the reason, when the record cannot be kept.
    bool open(const QString& projectFile, QString* error);
    // The same on a thread of its own, so that a window never waits for the disk
    // or the server; state() says when it is done.
    enum class State { Opening, Ready, Failed };
    void openInBackground(const QString& projectFile);
    State state() const { return m_state.load(); }
    QString openError() const;
    // Waits for the opening and for the record's last passage to the server.
    void wait();

    void runStarted(const RunReport& report) override;
    void runChanged(const RunReport& report) override;
    void runEnded(const RunReport& report) override;
    // What went wrong with the record, or an empty text (after wait()).
    QString problem() const;
    // Said once at the start: the shared server does not answer (empty when it does).
    QString note() const { return m_session.note(); }

private:
    records::Session m_session;
    std::unique_ptr<records::DeviceJournal> m_journal;
    QString m_problem, m_openError;
    mutable std::mutex m_lock; // m_problem, m_openError
    std::atomic<State> m_state{State::Opening};
    std::thread m_opener, m_finisher;
};
