#pragma once

#include "serflash/RunReport.h"

#include <QString>

// serflash's record of a run: appended, when the run ends, to the program folder's
// record (or the shared server of BRAXEL_RECORDS). The configuration is the name
// of the folder that holds the project file's bin folder.
class SerflashRecord : public RunJournal {
public:
    explicit SerflashRecord(const QString& projectFile) : m_projectFile(projectFile) {}
    void runEnded(const RunReport& report) override;
    // What went wrong with the record, or an empty text.
    QString problem() const { return m_problem; }

private:
    QString m_projectFile, m_problem;
};
