#include "serflash_ui/SerflashRecord.h"

#include "common/Paths.h"
#include "common/Version.h"
#include "records/Records.h"

#include <QDir>
#include <QFileInfo>

void SerflashRecord::runEnded(const RunReport& report) {
    records::DeviceRecord r = records::DeviceRecord::fromReport(report);
    r.station = records::stationName();
    QDir folder = QFileInfo(m_projectFile).absoluteDir();
    if (folder.dirName() == QStringLiteral("bin")) folder.cdUp();
    r.configuration = m_projectFile.isEmpty() ? QString() : folder.dirName();
    r.version = QStringLiteral("serflash ") + QString::fromLatin1(braxel::kSerflashVersion);
    records::RecordStore store;
    QString error;
    if (!store.open(records::defaultRecordsFile(braxel::programFolder()), qEnvironmentVariable("BRAXEL_RECORDS"), &error) ||
        !store.append(r, &error))
        m_problem = QStringLiteral("the run was not recorded: ") + error;
    else if (!r.sent)
        m_problem = QStringLiteral("the record waits in the local file until the server takes it: ") + error;
    else
        m_problem.clear();
}
