#include "production/DeviceCheck.h"

#include "common/ExitCodes.h"
#include "common/Paths.h"
#include "common/StopSignals.h"
#include "common/Terminal.h"
#include "common/XmlKeys.h"
#include "image/USaveBincc.h"
#include "serflash/AutoSequence.h"
#include "serflash/TransferFigures.h"
#include "state/UComon.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <atomic>
#include <optional>

namespace production {

namespace {

using Field = TSaveBincc::Bank2_Field;
const Field kFields[] = {Field::Baudrate, Field::Parity, Field::StopBits, Field::DataBits};
const char* const kFieldNames[] = {"baudrate", "parity", "stop_bits", "data_bits"};
const char* const kPortNames[] = {"rs485_0", "rs485_1"};

// Reads `size` bytes of program area `area` into memory; false after the retries.
bool readArea(Tarm_SER& w, int area, uint32_t size, QByteArray* bytes, bool bar) {
    QTemporaryDir dir;
    w.File_Name = dir.path() + QStringLiteral("/read.bin");
    if (w.Start_Read_Program_Memory(area, size) != 1) return false;
    QElapsedTimer shown;
    shown.start();
    while (!w.waitIdle(100)) {
        if (braxel::stopSignal()) {
            w.Stop_And_Close_File();
            w.waitIdle(2000);
            return false;
        }
        if (bar && shown.elapsed() >= 100) {
            shown.restart();
            const int pct = transferFigures(w).percent;
            braxel::errStream() << "\r  reading firmware [" << QString(pct * 30 / 100, u'#') << QString(30 - pct * 30 / 100, u'.')
                  << "] " << pct << "% ";
            braxel::errStream().flush();
        }
    }
    if (bar) {
        braxel::errStream() << "\r" << QString(60, u' ') << "\r";
        braxel::errStream().flush();
    }
    if (w.Request_Failed) return false;
    QFile f(w.File_Name);
    if (!f.open(QIODevice::ReadOnly)) return false;
    *bytes = f.readAll().left(qsizetype(size));
    return bytes->size() == qsizetype(size);
}

QJsonValue orNull(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(); }

} // namespace

int runDeviceCheck(const DeviceCheckRequest& request) {
    using braxel::Exit;
    braxel::installStopSignals();
    // A signal ends the check where it stands (reads only, nothing to undo).
    // Every failure ends here: a line on stderr, and with --json also one JSON object
    // on stdout that says what went wrong and the exit code. A signal's code wins.
    auto fail = [&](Exit e, const QString& what) {
        const int sig = braxel::stopSignal();
        const Exit exit = sig ? braxel::exitForSignal(sig) : e;
        const QString text = sig ? QStringLiteral("cancelled by ") + braxel::signalName(sig) : what;
        braxel::errStream() << "braxel-cli inspect: " << text << "\n";
        braxel::errStream().flush();
        if (request.json) {
            braxel::outStream() << QJsonDocument(QJsonObject{{"port", request.port}, {"error", text}, {"exit", code(exit)}})
                                       .toJson(QJsonDocument::Indented);
            braxel::outStream().flush();
        }
        return code(exit);
    };
    const QString& port = request.port;
    const QString& configArg = request.configFolder;
    const bool master = request.master, json = request.json;

    // What to compare with is made ready before the device is asked anything.
    std::optional<QByteArray> configBlock;
    if (!configArg.isEmpty()) {
        const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(configArg));
        if (!QFileInfo(folder).isDir()) {
            return fail(Exit::Usage, QStringLiteral("CONFIG_FOLDER '%1' is not a folder").arg(configArg));
        }
        // As Update Device would build it (a missing ParGen.xml gives the defaults);
        // nothing is written into the configuration folder.
        TSaveBincc compiler;
        try {
            compiler.Compile_Configuration(braxel::joinPath(folder, QStringLiteral("ParGen.xml")));
        } catch (const braxel::XmlError& e) {
            return fail(Exit::Config, e.text);
        }
        configBlock = compiler.bank2();
    }
    QList<QFileInfo> masterFiles;
    if (master) {
        UComon::Set_Folders(braxel::programFolder());
        for (const QFileInfo& f : QDir(UComon::Master_Dir).entryInfoList(QDir::Files, QDir::Name))
            if (f.size() > 0 && f.size() <= 0x20000) masterFiles << f;
        if (masterFiles.isEmpty()) {
            return fail(Exit::File, QStringLiteral("no firmware files in %1").arg(QDir::toNativeSeparators(UComon::Master_Dir)));
        }
    }

    Tarm_SER w(port);
    w.start();
    w.waitOpened(2000);
    if (w.Port_Open != 1) {
        return fail(Exit::Port, openProblemAdvice(w.openProblem(), port, w.openErrorText()));
    }
    QJsonObject report{{"port", port}};
    QStringList text;
    text << QStringLiteral("Port:            %1").arg(port);

    // The protection block. A device that answers nothing at all is silent, not a
    // word of 0; one whose reply is damaged is asked again (up to five times).
    std::atomic<bool> answered{false};
    w.Trace = [&answered](bool sent, const QByteArray& bytes) {
        if (!sent && !bytes.isEmpty()) answered = true;
    };
    bool read = false;
    for (int attempt = 0; attempt < w.Max_Block_Failures && !read; ++attempt) {
        w.Start_Read_Protection();
        for (int waited = 0; waited < 3000 && !w.waitIdle(100) && !braxel::stopSignal(); waited += 100) {
        }
        if (braxel::stopSignal()) {
            w.Stop_And_Close_File();
            return fail(Exit::Port, {});
        }
        read = !w.Error_Flag && !w.Port_Failed;
        if (!answered || w.Port_Failed) break;
    }
    if (!read && (!answered || w.Port_Failed)) {
        return fail(Exit::Port, port + QStringLiteral(": no reply to the protection read (is the device in its boot loader, and the cable connected?)"));
    }
    if (!read) {
        return fail(Exit::Transfer, port + QStringLiteral(": reading the protection block failed after its retries"));
    }
    const uint32_t word = uint32_t(w.Protection_Word.load());
    const bool writable = word == 0 || word == Unprotected_Marker;
    const QString wordText = QStringLiteral("0x") + QStringLiteral("%1").arg(word, 8, 16, QChar(u'0')).toUpper();
    report[QStringLiteral("protection_word")] = wordText;
    report[QStringLiteral("writable")] = writable;
    text << QStringLiteral("Protection word: %1 (%2)").arg(wordText, writable ? QStringLiteral("may be written")
                                                                              : QStringLiteral("protected: not writable"));

    // The serial parameter block, decoded with the compiler's own tables.
    QByteArray block;
    if (!readArea(w, 1, 128, &block, false)) {
        return fail(Exit::Transfer, port + QStringLiteral(": reading the configuration block at 0x024000 failed after its retries"));
    }
    const QByteArray raw = block.left(TSaveBincc::Bank2_Size);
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
            const std::optional<QString> value = TSaveBincc::Bank2_Text(kFields[f], code);
            portObject[kFieldNames[f]] = orNull(value);
            line << (value ? *value : QStringLiteral("unknown code %1 (byte %2)").arg(code).arg(offset));
            if (configBlock) {
                const std::optional<QString> wanted = TSaveBincc::Bank2_Text(kFields[f], uint8_t((*configBlock)[offset]));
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
        report[QStringLiteral("matches_config")] = differences.isEmpty();
        report[QStringLiteral("differences")] = differences;
        if (differences.isEmpty()) text << QStringLiteral("Compared with %1: the same settings").arg(configArg);
        for (const QJsonValue& d : differences) {
            const QJsonObject o = d.toObject();
            text << QStringLiteral("Differs from %1: %2 %3: device %4, configuration %5")
                        .arg(configArg, o["port"].toString(), o["field"].toString(),
                             o["device"].isNull() ? QStringLiteral("(unknown code)") : o["device"].toString(),
                             o["config"].toString());
        }
    }

    if (master) {
        qint64 longest = 0;
        for (const QFileInfo& f : masterFiles) longest = std::max(longest, f.size());
        QByteArray firmware;
        if (!readArea(w, 0, uint32_t(longest), &firmware, !json && braxel::isTerminal(stderr))) {
            return fail(Exit::Transfer, port + QStringLiteral(": reading the firmware area failed after its retries"));
        }
        // Every file the device holds (two files may be the same firmware), else the one
        // whose start agrees longest, if any byte agrees at all.
        QStringList found;
        QString closest;
        qint64 closestAgree = 0;
        for (const QFileInfo& f : masterFiles) {
            QFile file(f.filePath());
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = file.readAll();
            qint64 agree = 0;
            while (agree < bytes.size() && bytes[agree] == firmware[agree]) ++agree;
            if (agree == bytes.size()) found << f.fileName();
            if (agree > closestAgree) closestAgree = agree, closest = f.fileName();
        }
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

    if (json) braxel::outStream() << QJsonDocument(report).toJson(QJsonDocument::Indented);
    else braxel::outStream() << text.join(u'\n') << "\n";
    braxel::outStream().flush();
    return code(configBlock && !differences.isEmpty() ? Exit::Differs : Exit::OK);
}

} // namespace production
