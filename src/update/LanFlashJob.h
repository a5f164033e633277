#pragma once

#include <QByteArray>
#include <QString>

// The job file of the outside Ethernet updater.
namespace LanFlashJob {

// Where the device keeps its protection setting, and the code that opens it for
// writing (the unprotected word's low 12 bits).
inline const QString Address_Protection = QStringLiteral("0x3F000");
inline const QString Protection = QStringLiteral("0x5A5");

QByteArray Compile_XML_Parameter_New_Boot(const QString& ipAddress, int option, bool readBack,
                                          const QString& masterDir, const QString& projectDir);
// Writes Exe_Dir/Lan_Flash.xml atomically; an empty text or the reason of a failure.
QString write(const QString& exeDir, const QByteArray& job);

} // namespace LanFlashJob
