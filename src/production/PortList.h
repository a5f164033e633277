#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace production {

// A serial port as the system knows it, with the name that stays when the adapter
// is plugged into another socket or the ports are numbered anew.
struct PortInfo {
    QString path;        // the device path serflash is given (/dev/ttyUSB0, \\.\COM10)
    QString name;        // what a person types for it: the path, or on Windows the port's name (COM10)
    QString stable;      // /dev/serial/by-id/... or by-path/..., empty when there is none
    QString description; // the adapter's own words (USB product string)
    QString manufacturer;
    QString serial;      // the adapter's serial number
};

// The system's serial ports in natural order, then those of BRAXEL_EXTRA_PORTS.
QList<PortInfo> listPorts();
// The first link in `folders` that leads to `port`, or empty.
QString stableName(const QString& port,
                   const QStringList& folders = {QStringLiteral("/dev/serial/by-id"), QStringLiteral("/dev/serial/by-path")});

// The ports of a --ports list ("P1,P2,..."): each named once (a link and its target
// are one port), none empty, at most `most`. Empty, or why the list is refused.
QString parsePortList(const QString& list, int most, QStringList* ports);

} // namespace production
