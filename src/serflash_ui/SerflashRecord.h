#pragma once

#include "records/Records.h"
#include "records/Sender.h"
#include "serflash/RunReport.h"

#include <QString>

#include <memory>

// serflash's record of its run, in the program folder's journal (and the shared
// server of BRAXEL_RECORDS). The configuration is the name of the folder that holds
// the project file's bin folder.
class SerflashRecord : public RunJournal {
public:
    // Opens the record and takes the run's lock, before any port is opened.
    // False, with the reason, when the record cannot be kept.
    bool open(const QString& projectFile, QString* error);

    void runStarted(const RunReport& report) override;
    void runChanged(const RunReport& report) override;
    void runEnded(const RunReport& report) override;
    // What went wrong with the record, or an empty text.
    QString problem() const { return m_problem; }
    // Said once at the start: the shared server does not answer (empty when it does).
    QString note() const { return m_note; }

private:
    records::RecordStore m_store;
    records::RunLock m_run;
    std::unique_ptr<records::DeviceJournal> m_journal;
    std::unique_ptr<records::Sender> m_sender;
    QString m_problem, m_note;
};
