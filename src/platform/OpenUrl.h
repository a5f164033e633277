#pragma once

#include <QString>

#include <functional>

namespace platform {

// Hands a URL to the system's browser. Failures are not reported.
void openUrl(const QString& url);
// Replaces the browser (tests); an empty function restores it.
void setUrlOpener(std::function<void(const QString&)> opener);

// The maker's web page the links of the configurator open.
QString makerHomePage();

} // namespace platform
