/*
 * Answers whether a path may be read by passing it to systemAccess with or without the demand for
 * a folder, and words a folder's failure for display.
 */
#include "common/Access.h"

namespace braxel {

Access folderAccess(const QString& folder, QString* why) { return systemAccess(folder, true, why); }
Access fileAccess(const QString& file, QString* why) { return systemAccess(file, false, why); }

QString folderProblem(const QString& folder) {
    QString why;
    switch (folderAccess(folder, &why)) {
    case Access::Readable: return {};
    case Access::Denied: return QStringLiteral("cannot be read (%1)").arg(why);
    // Missing ends here too, together with NotAFolder.
    default: return QStringLiteral("is not a folder");
    }
}

} // namespace braxel
