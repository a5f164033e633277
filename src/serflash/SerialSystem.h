#pragma once

#include <QString>

#include <cstdint>

class QSerialPort;

namespace serial {

// What a wait for a device's characters ended with.
enum class Wait {
    Input, // characters are in the port's buffer
    Quiet, // nothing came within the time
    Gone,  // the port went away (adapter unplugged, the other side hung up)
};

// Waits up to `usec` for characters on the open port `port`, named `name`
// (each system's file: Linux waits on the descriptor to the microsecond, Windows on
// the port's own event).
Wait waitForInput(QSerialPort& port, const QString& name, int64_t usec);
// Whether a port that would not open refused this user (its rights), rather than
// being held by another program.
bool refusedByRights(const QString& name);
// Whether a port of this name is there at all (a device path, or a Windows port name).
bool portPresent(const QString& name);
// Raising DTR on a freshly opened port: done, or the port has no modem-control lines
// (pseudo-terminals, some adapters and virtual ports), which is no fault; false with
// `error` set when the port refused it for another reason.
bool raiseDtr(QSerialPort& port, QString& error);
// What a user refused by a port's rights is told to do.
QString rightsAdvice(const QString& port, const QString& systemText);

} // namespace serial
