#pragma once

#include "common/UpdateWhat.h"

#include <QString>
#include <QStringList>

// Many devices written at once from one configuration, each with a record.
namespace production {

constexpr int Max_Ports = 16;

struct FlashRequest {
    QString folder;    // the configuration's folder
    QStringList ports; // 1 to Max_Ports, each once
    Update_What what = Update_What::Both;
    bool readBack = true;
    QString label;     // stored with each record
    bool json = false; // one JSON document on standard output; the rest on standard error
};

// Compiles the configuration as Update Device does, writes every device and
// records each; live table on a terminal, a line per phase change otherwise, a
// final table and a summary. Returns the exit code (braxel::Exit).
int runFlash(const FlashRequest& request);

} // namespace production
