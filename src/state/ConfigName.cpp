#include "state/ConfigName.h"

#include <QDir>
#include <QStringList>

namespace Projects {

bool isSingleFolderName(const QString& name) {
    if (name == "." || name == "..") return false;
    for (QChar c : name) {
        // Separators would reach outside the projects folder; the rest are the
        // characters Windows refuses in folder names.
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c)) return false;
    }
    return true;
}

NameProblem newNameProblem(const QString& projectsDir, const QString& name) {
    if (name.isEmpty()) return NameProblem::Empty;
    const QStringList existing = QDir(projectsDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    if (existing.contains(name, Qt::CaseInsensitive)) return NameProblem::Existing;
    if (!isSingleFolderName(name)) return NameProblem::NotOneFolder;
    return NameProblem::None;
}

} // namespace Projects
