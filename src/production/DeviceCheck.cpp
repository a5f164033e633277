/*
 * Reads a device over a serial port, reports what was read as JSON and text side by side, and
 * turns a configuration block into a new configuration folder. readDevice fills a DeviceReading;
 * describeDevice works on that result alone, without the port, and compares it with a compiled
 * block and with firmware files. valuesFromBlock and saveConfiguration go the other way, from the
 * raw block to values and then to disk. Reporting and converting back share the same field tables,
 * so both decode a block alike. Problems come back as texts for the user, in places with an exit
 * code.
 */
#include "production/DeviceCheck.h"

#include "comm/ParGenFile.h"
#include "common/Paths.h"
#include "common/XmlKeys.h"
#include "image/USaveBincc.h"
#include "serflash/AutoSequence.h"
#include "serflash/TransferFigures.h"
#include "state/ConfigName.h"
#include "state/UComon.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <atomic>

namespace production {

namespace {

using braxel::Exit;
using Field = TSaveBincc::Bank2_Field;
// kFields and kFieldNames are indexed together, and the targets in valuesFromBlock follow the same
// order. Reordering one without the others would put settings under the wrong names.
const Field kFields[] = {Field::Baudrate, Field::Parity, Field::StopBits, Field::DataBits};
const char* const kFieldNames[] = {"baudrate", "parity", "stop_bits", "data_bits"};
const char* const kPortNames[] = {"rs485_0", "rs485_1"};

// Without a callback the reading cannot be stopped.
bool isStopped(const ReadOptions& o) { return o.stopped && o.stopped(); }

// Reads `size` bytes of program area `area` into memory; false after the retries.
bool readArea(Tarm_SER& w, int area, uint32_t size, QByteArray* bytes, const ReadOptions& o, bool progress) {
    if (w.Start_Read_Program_To_Memory(area, size) != 1) return false;
    QElapsedTimer shown;
    shown.start();
    // The wait is cut into steps of 100 ms, so that a stop request is noticed and the progress can
    // be shown during a long transfer.
    while (!w.waitIdle(100)) {
        if (isStopped(o)) {
            // After a stop the transfer is ended and given up to 2 seconds to come to rest before
            // the caller goes on.
            w.Stop_And_Close_File();
            w.waitIdle(2000);
            return false;
        }
        if (progress && o.firmwarePercent && shown.elapsed() >= 100) {
            shown.restart();
            o.firmwarePercent(transferFigures(w).percent);
        }
    }
    if (w.Request_Failed) return false;
    *bytes = w.Read_Data().left(qsizetype(size));
    // Surplus bytes were cut off above; too few bytes count as a failure even though the request
    // itself reported none.
    return bytes->size() == qsizetype(size);
}

// A code without a known text becomes JSON null, which keeps it distinct from an empty string.
QJsonValue orNull(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(); }

} // namespace

// `out` is filled step by step and is complete only when the result is true; `exit` and `error`
// are written only on failure.
bool readDevice(const QString& port, const ReadOptions& options, DeviceReading* out, Exit* exit, QString* error) {
    // After a stop the error text is left empty whatever step broke off, so a caller can tell a
    // stop from a real fault. The exit code is set either way.
    auto fail = [&](Exit e, const QString& what) {
        *exit = e;
        *error = isStopped(options) ? QString() : what;
        return false;
    };
    Tarm_SER w(port);
    w.start();
    w.waitOpened(2000);
    if (w.Port_Open != 1) return fail(Exit::Port, openProblemAdvice(w.openProblem(), port, w.openErrorText()));

    // The protection block. A device that answers nothing at all is silent, not a
    // word of 0; one whose reply is damaged is asked again.
    const ProtectionRead read = readProtection(w, 3000, [&options] { return !isStopped(options); });
    // The order of these tests matters: a stop comes first, then silence or a failed port, and
    // only a reply that did arrive is judged by its verdict.
    if (read.stopped) return fail(Exit::Port, {});
    if (!read.answered || read.portFailed)
        return fail(Exit::Port, port + QStringLiteral(": no reply to the protection read (is the device in its boot loader, and the cable connected?)"));
    if (read.verdict.kind == ProtectionVerdict::Kind::Damaged)
        return fail(Exit::Transfer, port + QStringLiteral(": reading the protection block failed after its retries (%1 damaged replies)").arg(Protection_Reads));
    out->protectionWord = read.verdict.word;
    out->writable = read.verdict.writable();

    QByteArray block;
    if (!readArea(w, 1, 128, &block, options, false))
        return fail(Exit::Transfer, port + QStringLiteral(": reading the configuration block at 0x024000 failed after its retries"));
    // 128 bytes are transferred, but only the leading Bank2_Size bytes are kept; describeDevice
    // compares against exactly that length to recognise an erased block.
    out->block = block.left(TSaveBincc::Bank2_Size);
    // Cleared even when no firmware is asked for, so that a reused reading does not keep the bytes
    // of an earlier device.
    out->firmware.clear();
    if (options.firmwareBytes > 0 && !readArea(w, 0, uint32_t(options.firmwareBytes), &out->firmware, options, true))
        return fail(Exit::Transfer, port + QStringLiteral(": reading the firmware area failed after its retries"));
    return true;
}

// Empty files must stay out: describeDevice would find all of their 0 bytes agreeing and list them
// as held by the device. The upper limit is 0x20000 = 131072 bytes. Sorting by name keeps the
// order of the report stable.
QList<QFileInfo> masterFirmwareFiles(const QString& masterDir) {
    QList<QFileInfo> files;
    for (const QFileInfo& f : QDir(masterDir).entryInfoList(QDir::Files, QDir::Name))
        if (f.size() > 0 && f.size() <= 0x20000) files << f;
    return files;
}

// The JSON and the text are built in step. The comparison entries appear only when a `configBlock`
// is given, and the firmware entries only when there are master files. `reading.block` must be
// long enough for every field offset, as it is indexed without a check.
DeviceReport describeDevice(const QString& port, const DeviceReading& reading, const std::optional<QByteArray>& configBlock,
                            const QString& configName, const QList<QFileInfo>& masterFiles) {
    DeviceReport r;
    QJsonObject& report = r.json;
    QStringList& text = r.text;
    report[QStringLiteral("port")] = port;
    text << QStringLiteral("Port:            %1").arg(port);
    const uint32_t word = reading.protectionWord;
    // Upper case is applied to the eight digits only, leaving the prefix small: 0x1f becomes
    // 0x0000001F.
    const QString wordText = QStringLiteral("0x") + QStringLiteral("%1").arg(word, 8, 16, QChar(u'0')).toUpper();
    report[QStringLiteral("protection_word")] = wordText;
    report[QStringLiteral("writable")] = reading.writable;
    text << QStringLiteral("Protection word: %1 (%2)").arg(wordText, reading.writable ? QStringLiteral("may be written")
                                                                                      : QStringLiteral("protected: not writable"));

    // The serial parameter block, decoded with the compiler's own tables.
    const QByteArray& raw = reading.block;
    const bool erased = raw == QByteArray(TSaveBincc::Bank2_Size, '\xFF');
    QJsonObject configuration{{"raw", QString::fromLatin1(raw.toHex().toUpper())}, {"erased", erased}};
    text << QStringLiteral("Configuration:   %1%2")
                .arg(QString::fromLatin1(raw.toHex(' ').toUpper()), erased ? QStringLiteral(" (erased: no configuration written)") : QString());
    QJsonArray differences;
    for (int p = 0; p < 2; ++p) {
        QJsonObject portObject;
        QStringList line;
        for (int f = 0; f < 4; ++f) {
            const int offset = TSaveBincc::Bank2_Offset(p, kFields[f]);
            const uint8_t code = uint8_t(raw[offset]);
            // No text means an unknown code: null in the JSON, while the text line shows the code
            // and its byte offset.
            const std::optional<QString> value = TSaveBincc::Bank2_Text(kFields[f], code);
            portObject[kFieldNames[f]] = orNull(value);
            line << (value ? *value : QStringLiteral("unknown code %1 (byte %2)").arg(code).arg(offset));
            if (configBlock) {
                const std::optional<QString> wanted = TSaveBincc::Bank2_Text(kFields[f], uint8_t((*configBlock)[offset]));
                // Decoded settings are compared, not raw bytes, so a byte outside the eight fields
                // does not count as a difference.
                if (value != wanted)
                    differences.append(QJsonObject{{"port", kPortNames[p]}, {"field", kFieldNames[f]},
                                                   {"device", orNull(value)}, {"config", orNull(wanted)}});
            }
        }
        configuration[kPortNames[p]] = portObject;
        text << QStringLiteral("  RS485-%1:       %2").arg(p).arg(line.join(QStringLiteral(", ")));
    }
    report[QStringLiteral("configuration")] = configuration;
    if (configBlock) {
        r.differs = !differences.isEmpty();
        report[QStringLiteral("matches_config")] = differences.isEmpty();
        report[QStringLiteral("differences")] = differences;
        // The configuration named once; an erased block in one line, not a line a field.
        if (differences.isEmpty()) text << QStringLiteral("Compared with %1: the same settings").arg(configName);
        else if (erased) text << QStringLiteral("Compared with %1: the device holds no configuration (its block is erased)").arg(configName);
        else {
            text << QStringLiteral("Compared with %1: %2 setting(s) differ").arg(configName).arg(differences.size());
            for (const QJsonValue& d : differences) {
                // The lines are made from the JSON entries, so both forms of the report name the
                // same differences.
                const QJsonObject o = d.toObject();
                text << QStringLiteral("  %1 %2: device %3, configuration %4")
                            .arg(o["port"].toString(), o["field"].toString(),
                                 o["device"].isNull() ? QStringLiteral("(unknown code)") : o["device"].toString(),
                                 o["config"].toString());
            }
        }
    }

    if (!masterFiles.isEmpty()) {
        const QByteArray& firmware = reading.firmware;
        // Every file the device holds (two files may be the same firmware), else the one
        // whose start agrees longest, if any byte agrees at all.
        QStringList found;
        QString closest;
        qint64 closestAgree = 0;
        for (const QFileInfo& f : masterFiles) {
            QFile file(f.filePath());
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = file.readAll();
            // Counts the equal bytes from the start. A file of 1000 bytes is found when the first
            // 1000 bytes of the device agree, whatever follows them; a first mismatch at index 300
            // gives 300. Firmware read shorter than the file cannot match it, so the reading has
            // to cover the largest file.
            qint64 agree = 0;
            while (agree < bytes.size() && agree < firmware.size() && bytes[agree] == firmware[agree]) ++agree;
            if (agree == bytes.size()) found << f.fileName();
            // Strictly greater, so on a tie the earlier file in the list stays the closest.
            if (agree > closestAgree) closestAgree = agree, closest = f.fileName();
        }
        // The single entry names the first match, or null; the list beside it holds all matches.
        report[QStringLiteral("firmware_file")] = found.isEmpty() ? QJsonValue() : QJsonValue(found.first());
        report[QStringLiteral("firmware_files")] = QJsonArray::fromStringList(found);
        if (!found.isEmpty()) {
            text << QStringLiteral("Firmware:        %1").arg(found.join(QStringLiteral(", ")));
        } else if (closestAgree > 0) {
            report[QStringLiteral("closest_firmware_file")] = closest;
            report[QStringLiteral("closest_agreeing_bytes")] = closestAgree;
            text << QStringLiteral("Firmware:        none of MASTER (closest: %1, first %2 bytes agree)").arg(closest).arg(closestAgree);
        } else {
            text << QStringLiteral("Firmware:        none of MASTER (not one byte agrees)");
        }
    }
    return r;
}

std::optional<QByteArray> configurationBlock(const QString& folder, QString* error) {
    // As Update Device would build it (a missing ParGen.xml gives the defaults);
    // nothing is written into the configuration folder.
    TSaveBincc compiler;
    // Only an XmlError is turned into a text and an empty result; any other exception passes on to
    // the caller.
    try {
        compiler.Compile_Configuration(braxel::joinPath(folder, QStringLiteral("ParGen.xml")));
    } catch (const braxel::XmlError& e) {
        *error = e.text;
        return std::nullopt;
    }
    return compiler.bank2();
}

// The values are gathered in a local copy and handed over only after all eight fields have
// decoded, so `out` is untouched on failure. One unknown code rejects the whole block.
bool valuesFromBlock(const QByteArray& block, const QString& hardware, ParGenValues* out, QString* why) {
    if (block.size() < TSaveBincc::Bank2_Size || block.left(TSaveBincc::Bank2_Size) == QByteArray(TSaveBincc::Bank2_Size, '\xFF')) {
        *why = QStringLiteral("the device holds no configuration (its block is erased)");
        return false;
    }
    ParGenValues v; // what the device does not hold: a new configuration's values
    v.Hardware_Type = hardware;
    for (int p = 0; p < 2; ++p) {
        // Same order as kFields, since index f selects both the field to decode and the place to
        // store it.
        QString* targets[] = {&v.RS485[p].Baudrate, &v.RS485[p].Parity, &v.RS485[p].StopBits, &v.RS485[p].DataBits};
        for (int f = 0; f < 4; ++f) {
            const int offset = TSaveBincc::Bank2_Offset(p, kFields[f]);
            const std::optional<QString> text = TSaveBincc::Bank2_Text(kFields[f], uint8_t(block[offset]));
            if (!text) {
                *why = QStringLiteral("the device's block holds unknown code %1 at byte %2 (RS485-%3 %4)")
                           .arg(uint8_t(block[offset])).arg(offset).arg(p).arg(QLatin1String(kFieldNames[f]));
                return false;
            }
            *targets[f] = *text;
        }
    }
    *out = v;
    return true;
}

// An empty result means the name can be used; otherwise it is the message to show.
QString newConfigurationProblem(const QString& projectsDir, const QString& name) {
    QString existing;
    switch (Projects::newNameProblem(projectsDir, name, &existing)) {
    case Projects::NameProblem::None: return {};
    case Projects::NameProblem::Empty: return QStringLiteral("the configuration needs a name");
    case Projects::NameProblem::Existing:
        return QStringLiteral("a configuration named '%1' already exists in %2").arg(existing, QDir::toNativeSeparators(projectsDir));
    // Leaves the switch for the long message below, which spells out the rules for a name.
    case Projects::NameProblem::NotOneFolder: break;
    }
    return QStringLiteral("'%1' cannot be a configuration's name: it must be one folder inside %2, without / \\ : * ? \" < > |, "
                          "a trailing space or dot, or a name Windows keeps for devices (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9)")
        .arg(name, QDir::toNativeSeparators(projectsDir));
}

// Returns an empty text on success. `exit` is set ahead of each stage, so that an early return
// already carries the right code: Usage while the name and folder are settled, Config while the
// contents are written, OK at the end.
QString saveConfiguration(const QString& projectsDir, const QString& name, const ParGenValues& values, Exit* exit) {
    *exit = Exit::Usage;
    QString problem = newConfigurationProblem(projectsDir, name);
    if (!problem.isEmpty()) return problem;
    const QString folder = braxel::joinPath(projectsDir, name);
    // mkdir, not mkpath: a folder made meanwhile by someone else is not taken over.
    if (!QDir().mkpath(projectsDir) || !QDir().mkdir(folder))
        return QStringLiteral("a configuration named '%1' already exists in %2, or the folder cannot be made")
            .arg(name, QDir::toNativeSeparators(projectsDir));
    *exit = Exit::Config;
    // `bin` is made first and ParGen.xml is written only if that worked; either failure leaves its
    // message in `problem`.
    problem = QDir().mkdir(braxel::joinPath(folder, QStringLiteral("bin")))
                  ? ParGen::write(braxel::joinPath(folder, QStringLiteral("ParGen.xml")), values)
                  : QStringLiteral("the folder %1 cannot be made").arg(QDir::toNativeSeparators(braxel::joinPath(folder, QStringLiteral("bin"))));
    if (!problem.isEmpty()) {
        // Reached only after the mkdir above created this folder, so the recursive removal does
        // not hit a configuration that was there before.
        QDir(folder).removeRecursively(); // nothing half made is left as a configuration
        return problem;
    }
    *exit = Exit::OK;
    return {};
}

} // namespace production
