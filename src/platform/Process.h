#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Starts a program on its own (it outlives the caller) and waits up to `limitMs`
// for it to end, without processing window messages. False when it could not be
// started. The program keeps running when the limit passes; `pid` (when given)
// receives its process id.
bool startAndWait(const QString& program, const QStringList& args, int limitMs, qint64* pid = nullptr);
// Whether the process `pid` is still running (each system's file).
bool processAlive(qint64 pid);

} // namespace platform
