#pragma once

#include <QString>
#include <QStringList>

#include <array>

// The update dialog's rules that need no window.
namespace UpdateLogic {

// Splits a dotted address into four trimmed parts (handed back whatever the
// outcome); true when all four are decimal integers from 0 to 255.
bool Split_IP_Address(const QString& text, std::array<QString, 4>& parts);

// The four flag words of serflash for an update option (0 firmware and
// configuration, 1 firmware, 2 configuration; -1 none) and the Read Back box.
QStringList Update_Options(int option, bool readBack);

// Which files a serial update writes: the firmware delivered in MASTER and the
// configuration's compiled block.
struct SerialFiles {
    QString firmware, image;
};
SerialFiles serialFiles(const QString& masterDir, const QString& projectDir);

// serflash's seven arguments: port path, four flag words, firmware file, project file.
QStringList serflashArguments(const QString& portPath, int option, bool readBack, const QString& masterDir,
                              const QString& projectDir);

struct PortEntry {
    QString label; // what the list shows
    QString path;  // what serflash is given
};
// The system's serial ports in natural order, then the ports named in
// BRAXEL_EXTRA_PORTS (separated by the platform's path-list separator), such as
// the simulated device's.
QList<PortEntry> List_COM_Ports();
// Natural order of port names: ttyS2 before ttyS10, COM4 before COM10.
bool portLess(const QString& a, const QString& b);

} // namespace UpdateLogic
