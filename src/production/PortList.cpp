#include "production/PortList.h"

#include "serflash/SerialSystem.h"
#include "update/UpdateLogic.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace production {

QString stableName(const QString& port, const QStringList& folders) {
    const QString target = QFileInfo(port).canonicalFilePath();
    // A dangling link also resolves to an empty path, so without this return it would match a port
    // that does not exist.
    if (target.isEmpty()) return {};
    // Earlier folders win, and name order within a folder settles which of several links is taken.
    for (const QString& folder : folders)
        for (const QFileInfo& link : QDir(folder).entryInfoList(QDir::System | QDir::Files, QDir::Name))
            if (link.isSymLink() && QFileInfo(link.absoluteFilePath()).canonicalFilePath() == target)
                return link.absoluteFilePath();
    return {};
}

QList<PortInfo> listPorts() {
    QList<PortInfo> ports;
    const QList<QSerialPortInfo> system = QSerialPortInfo::availablePorts();
    for (const UpdateLogic::PortEntry& e : UpdateLogic::List_COM_Ports()) {
        PortInfo p;
        p.path = e.path;
        p.name = serial::portName(e.path);
        for (const QSerialPortInfo& s : system) {
            if (s.systemLocation() != e.path) continue;
            p.description = s.description();
            p.manufacturer = s.manufacturer();
            p.serial = s.serialNumber();
        }
        p.stable = stableName(e.path);
        ports << p;
    }
    return ports;
}

QString parsePortList(const QString& list, int most, QStringList* ports) {
    ports->clear();
    for (const QString& p : list.split(u',')) {
        const QString port = serial::portName(p);
        if (port.isEmpty()) return QStringLiteral("an empty port name in --ports '%1'").arg(list);
        // The same device under two names (a link and its target) is still one device.
        const QString canonical = QFileInfo(port).canonicalFilePath();
        for (const QString& seen : *ports)
            if (seen == port || (!canonical.isEmpty() && QFileInfo(seen).canonicalFilePath() == canonical))
                return QStringLiteral("port '%1' is given twice").arg(p.trimmed());
        *ports << port;
    }
    if (ports->size() > most) return QStringLiteral("%1 ports given; at most %2 devices are written at once").arg(ports->size()).arg(most);
    return {};
}

} // namespace production
