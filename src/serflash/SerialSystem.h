#pragma once

#include <QString>

#include <cstdint>

namespace serial {

// What a wait for a device's characters ended with.
enum class Wait {
    Input, // characters are in the port's buffer
    Quiet, // nothing came within the time
    Gone,  // the port went away (adapter unplugged, the other side hung up)
};

// Whether a port that would not open refused this user (its rights), rather than
// being held by another program.
bool refusedByRights(const QString& name);
// Whether a port of this name is there at all (a device path, or a Windows port name).
bool portPresent(const QString& name);
// A port's one name, as a person types it: the same port however it was given.
// A Windows port is COM10 whether written com10 or \\.\COM10; a device path stays
// as it is (trimmed). Every list, check and record names ports by it.
QString portName(const QString& given);
// What a user refused by a port's rights is told to do.
QString rightsAdvice(const QString& port, const QString& systemText);

} // namespace serial
