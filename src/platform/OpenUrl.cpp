/*
 * Sends URLs to a replacement callback when one is set, otherwise to the system's browser.
 */
#include "platform/OpenUrl.h"

#include "common/Paths.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

namespace {
// Built on first use and shared by openUrl and setUrlOpener; empty means the browser.
std::function<void(const QString&)>& opener() {
    static std::function<void(const QString&)> f;
    return f;
}
} // namespace

void openUrl(const QString& url) {
    if (opener()) {
        opener()(url);
        return;
    }
    QDesktopServices::openUrl(QUrl(url));
}

void setUrlOpener(std::function<void(const QString&)> f) { opener() = std::move(f); }

QString makerHomePage() {
    return QStringLiteral("http://%1/HOME/default.asp?frompg=CF74390").arg(braxel::webHost());
}

} // namespace platform
