#pragma once

#include "common/ExitCodes.h"

#include <QByteArray>
#include <QFileInfo>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

struct ParGenValues;

namespace production {

// What one look at a device found.
struct DeviceReading {
    uint32_t protectionWord = 0;
    bool writable = false;
    QByteArray block;    // the configuration block's first bytes (the image's length)
    QByteArray firmware; // the start of the firmware area, when asked for
};

struct ReadOptions {
    qint64 firmwareBytes = 0;              // 0: the firmware area is not read
    std::function<bool()> stopped;         // polled; true ends the reading
    std::function<void(int)> firmwarePercent; // the firmware read's progress
};

// Reads the protection word, the configuration block and optionally the firmware
// area of the device on `port`: read frames only. False with `exit` and `error`
// set when the port cannot be opened, the device stays silent, a read fails after
// its retries, or `stopped` said so (exit Port, error empty).
bool readDevice(const QString& port, const ReadOptions& options, DeviceReading* out, braxel::Exit* exit, QString* error);

// The files of MASTER a device may hold (the firmware area's size at most).
QList<QFileInfo> masterFirmwareFiles(const QString& masterDir);

// The report of a reading: text lines and the JSON object; `differs` when a
// configuration to compare with (its compiled block) holds other settings.
struct DeviceReport {
    QStringList text;
    QJsonObject json;
    bool differs = false;
};
DeviceReport describeDevice(const QString& port, const DeviceReading& reading, const std::optional<QByteArray>& configBlock,
                            const QString& configName, const QList<QFileInfo>& masterFiles);

// The block the configuration in `folder` compiles to, to compare a device with;
// nullopt with `error` when its ParGen.xml cannot be read.
std::optional<QByteArray> configurationBlock(const QString& folder, QString* error);

// The values of a new configuration of `hardware` with the serial settings of
// `block`; false with `why` when the block holds no settings (erased, an unknown code).
bool valuesFromBlock(const QByteArray& block, const QString& hardware, ParGenValues* out, QString* why);

// Why `name` cannot be a new configuration in `projectsDir` (empty: it can).
QString newConfigurationProblem(const QString& projectsDir, const QString& name);

// Creates configuration `name` in `projectsDir` (its folder, "bin" and ParGen.xml
// with `values`). Empty, or why nothing was made (the exit code in `exit`).
QString saveConfiguration(const QString& projectsDir, const QString& name, const ParGenValues& values, braxel::Exit* exit);

} // namespace production
