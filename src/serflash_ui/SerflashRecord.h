#pragma once

#include "records/Session.h"
#include "serflash/RunReport.h"

#include <QString>

#include <memory>

// serflash's record of its run, in the program folder's journal (and the shared
// server of BRAXEL_RECORDS), through the record session every program shares. The
// configuration is the name of the folder that holds the project file's bin folder.
class SerflashRecord : public RunJournal {
public:
    SerflashRecord();
    // Opens the record and takes the run's lock, before any port is opened.
    // False, with the reason, when the record cannot be kept.
    bool open(const QString& projectFile, QString* error);

    void runStarted(const RunReport& report) override;
    void runChanged(const RunReport& report) override;
    void runEnded(const RunReport& report) override;
    // What went wrong with the record, or an empty text.
    QString problem() const { return m_problem; }
    // Said once at the start: the shared server does not answer (empty when it does).
    QString note() const { return m_session.note(); }

private:
    records::Session m_session;
    std::unique_ptr<records::DeviceJournal> m_journal;
    QString m_problem;
};
