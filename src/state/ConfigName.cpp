#include "state/ConfigName.h"

#include <QDir>
#include <QStringList>

namespace Projects {

bool isReservedName(const QString& name) {
    // Windows keeps these for devices, with any extension: "CON", "nul.txt", "Com1.cfg".
    const QString base = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList devices = [] {
        QStringList d{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL")};
        for (int i = 1; i <= 9; ++i) d << QStringLiteral("COM%1").arg(i) << QStringLiteral("LPT%1").arg(i);
        return d;
    }();
    return devices.contains(base);
}

bool isSingleFolderName(const QString& name) {
    if (name == "." || name == "..") return false;
    for (QChar c : name) {
        // Separators would reach outside the projects folder; the rest are the
        // characters Windows refuses in folder names.
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c)) return false;
    }
    // Windows drops a trailing space or dot ("Line 7 " would be "Line 7" there) and
    // refuses its device names: a configuration made here must open there too.
    if (name.endsWith(u' ') || name.endsWith(u'.') || isReservedName(name)) return false;
    return true;
}

NameProblem newNameProblem(const QString& projectsDir, const QString& name, QString* existingName) {
    if (name.isEmpty()) return NameProblem::Empty;
    const QStringList existing = QDir(projectsDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& e : existing)
        if (e.compare(name, Qt::CaseInsensitive) == 0) {
            if (existingName) *existingName = e;
            return NameProblem::Existing;
        }
    if (!isSingleFolderName(name)) return NameProblem::NotOneFolder;
    return NameProblem::None;
}

} // namespace Projects
