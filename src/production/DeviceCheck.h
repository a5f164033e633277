#pragma once

#include <QStringList>

namespace production {

// braxel-cli inspect PORT [--config CONFIG_FOLDER] [--master] [--json]: what the
// device holds, read through its boot loader with read frames only.
int runDeviceCheck(const QStringList& args);

extern const char* const kDeviceCheckUsage;

} // namespace production
