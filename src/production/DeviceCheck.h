#pragma once

#include <QString>

namespace production {

struct DeviceCheckRequest {
    QString port;
    QString configFolder; // compare the device's settings with this configuration (optional)
    bool master = false;  // name the firmware file of MASTER the device holds
    bool json = false;
};

// What the device holds, read through its boot loader with read frames only:
// printed as text or JSON. Returns the exit code (braxel::Exit).
int runDeviceCheck(const DeviceCheckRequest& request);

} // namespace production
