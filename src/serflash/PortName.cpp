#include "serflash/SerialSystem.h"

#include <QRegularExpression>

namespace serial {

QString portName(const QString& given) {
    const QString name = given.trimmed();
    // A Windows port, however it was written: its device path or any letter case.
    static const QRegularExpression com(QStringLiteral("^(?:\\\\\\\\\\.\\\\)?com([1-9][0-9]{0,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = com.match(name); m.hasMatch()) return QStringLiteral("COM") + m.captured(1);
    return name;
}

} // namespace serial
