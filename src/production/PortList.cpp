#include "production/PortList.h"

#include "update/UpdateLogic.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace production {

QString stableName(const QString& port, const QStringList& folders) {
    const QString target = QFileInfo(port).canonicalFilePath();
    if (target.isEmpty()) return {};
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

} // namespace production
