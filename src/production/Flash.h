#pragma once

#include <QStringList>

// braxel-cli's production-line commands: many devices written at once from one
// configuration, each with a record, and the records listed.
namespace production {

// braxel-cli flash CONFIG_FOLDER --ports PORT[,PORT...] [--what both|firmware|configuration]
//                  [--no-read-back] [--label TEXT]
int runFlash(const QStringList& args);
// braxel-cli records [--since DATE] [--port PORT] [--csv]
int runRecords(const QStringList& args);

constexpr int Max_Ports = 16;
// Exit codes beyond serflash's (3 port, 4 protected, 5 file, 6 transfer, 7 read-back).
constexpr int Exit_Usage = 2, Exit_Compile = 1, Exit_Record = 8, Exit_Cancelled = 130;

extern const char* const kFlashUsage;

} // namespace production
