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
    // Unbuffered: a buffered write that fails only when flushed (a full disk) would
    // not stop the commit, and a half-written file would replace the good one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return failure(file.errorString());
    if (file.write(content) != content.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failure(reason);
    }
    if (!file.commit()) return failure(file.errorString());
    return {};
}

} // namespace braxel
