#include "AtomicFile.h"

#include <QDir>
#include <QSaveFile>

namespace braxel {

QString atomicWrite(const QString& path, const QByteArray& content) {
    QSaveFile file(path);
    // Keep writes inside the target folder only: a missing folder must fail, not be made.
    file.setDirectWriteFallback(false);
    auto failure = [&](const QString& reason) {
        return QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason);
    };
    if (!file.open(QIODevice::WriteOnly)) return failure(file.errorString());
    if (file.write(content) != content.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failure(reason);
    }
    if (!file.commit()) return failure(file.errorString());
    return {};
}

} // namespace braxel
