#include "serflash/SerialSystem.h"

#include <iterator>

#include <windows.h>

namespace serial {

// Windows refuses a port another program holds with "access denied", as it refuses
// rights: a port is the user's to open when it is not in use.
bool refusedByRights(const QString&) { return false; }

// The system's name table, as cheap as a file's existence: asked every second per port.
bool portPresent(const QString& name) {
    QString bare = name;
    if (bare.startsWith(QStringLiteral("\\\\.\\"))) bare = bare.mid(4);
    wchar_t target[512];
    return QueryDosDeviceW(reinterpret_cast<const wchar_t*>(bare.utf16()), target, DWORD(std::size(target))) != 0;
}

QString rightsAdvice(const QString& port, const QString& systemText) {
    return QStringLiteral("%1: permission denied (%2).").arg(port, systemText);
}

} // namespace serial
