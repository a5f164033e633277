#include "Paths.h"

#include <QtGlobal>

namespace braxel {

QString webHost() {
    const QString host = qEnvironmentVariable("BRAXEL_WEB_HOST").trimmed();
    return host.isEmpty() ? QStringLiteral("www.corvane.example") : host;
}

} // namespace braxel
