// inspect: asks a device what it holds; nothing is written to it.
// The reading is production's; the terminal's lines, progress bar and JSON are here.
#include "cli/Command.h"
#include "comm/ParGenFile.h"
#include "common/Access.h"
#include "common/Paths.h"
#include "common/StopSignals.h"
#include "common/Terminal.h"
#include "production/DeviceCheck.h"
#include "state/UComon.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using braxel::Exit;

struct DeviceCheckRequest {
    QString port;
    QString configFolder; // compare the device's settings with this configuration (optional)
    bool master = false;  // name the firmware file of MASTER the device holds
    bool json = false;
    bool save = false;    // save the device's settings as a new configuration,
    QString saveConfig;   // of this name
    QString hardware;     // its hardware type (empty: the serial type)
};


// What the device holds, read through its boot loader with read frames only:
// printed as text or JSON. Returns the exit code (braxel::Exit).
int runDeviceCheck(const DeviceCheckRequest& request) {
    using namespace production;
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
    const bool saving = request.save;

    // A new configuration's name and hardware are checked before the device is asked
    // anything: a refused name leaves the device and PROJECTS as they are.
    const QString hardware = request.hardware.isEmpty() ? ParGen::Hardware_Types.first() : request.hardware;
    if (saving || request.master) UComon::Set_Folders(braxel::programFolder());
    if (saving) {
        if (!ParGen::Hardware_Types.contains(hardware))
            return fail(Exit::Usage, QStringLiteral("--hardware must be one of: %1").arg(ParGen::Hardware_Types.join(QStringLiteral(", "))));
        const QString problem = newConfigurationProblem(UComon::Projects_Dir, request.saveConfig);
        if (!problem.isEmpty()) return fail(Exit::Usage, problem + QStringLiteral("; nothing was written"));
    }

    // What to compare with is made ready before the device is asked anything.
    std::optional<QByteArray> configBlock;
    if (!configArg.isEmpty()) {
        const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(configArg));
        if (const QString problem = braxel::folderProblem(folder); !problem.isEmpty())
            return fail(Exit::Usage, QStringLiteral("CONFIG_FOLDER '%1' %2").arg(QDir::toNativeSeparators(configArg), problem));
        QString error;
        configBlock = configurationBlock(folder, &error);
        if (!configBlock) return fail(Exit::Config, error);
    }
    QList<QFileInfo> masterFiles;
    ReadOptions options;
    options.stopped = [] { return braxel::stopSignal() != 0; };
    if (request.master) {
        masterFiles = masterFirmwareFiles(UComon::Master_Dir);
        if (masterFiles.isEmpty()) {
            return fail(Exit::File, QStringLiteral("no firmware files in %1").arg(QDir::toNativeSeparators(UComon::Master_Dir)));
        }
        for (const QFileInfo& f : masterFiles) options.firmwareBytes = std::max(options.firmwareBytes, f.size());
    }
    bool barShown = false;
    if (!request.json && braxel::isTerminal(stderr))
        options.firmwarePercent = [&barShown](int pct) {
            barShown = true;
            braxel::errStream() << "\r  reading firmware [" << QString(pct * 30 / 100, u'#') << QString(30 - pct * 30 / 100, u'.')
                                << "] " << pct << "% ";
            braxel::errStream().flush();
        };

    DeviceReading reading;
    Exit exit = Exit::OK;
    QString error;
    const bool read = readDevice(port, options, &reading, &exit, &error);
    if (barShown) {
        braxel::errStream() << "\r" << QString(60, u' ') << "\r";
        braxel::errStream().flush();
    }
    if (!read) return fail(exit, error);
    DeviceReport report = describeDevice(port, reading, configBlock, configArg, masterFiles);

    if (saving) {
        ParGenValues values;
        if (!valuesFromBlock(reading.block, hardware, &values, &error))
            return fail(Exit::Config, error + QStringLiteral("; no configuration was made"));
        error = saveConfiguration(UComon::Projects_Dir, request.saveConfig, values, &exit);
        if (!error.isEmpty()) return fail(exit, error);
        const QString file = braxel::joinPath(UComon::projectFolder(request.saveConfig), QStringLiteral("ParGen.xml"));
        report.text << QStringLiteral("Saved as:        %1 (%2), %3").arg(request.saveConfig, hardware, QDir::toNativeSeparators(file));
        report.json[QStringLiteral("saved_config")] =
            QJsonObject{{"name", request.saveConfig}, {"hardware_type", hardware}, {"file", QDir::toNativeSeparators(file)}};
    }

    if (request.json) braxel::outStream() << QJsonDocument(report.json).toJson(QJsonDocument::Indented);
    else braxel::outStream() << report.text.join(u'\n') << "\n";
    braxel::outStream().flush();
    return code(report.differs ? Exit::Differs : Exit::OK);
}


class InspectCommand : public Command {
public:
    QString name() const override { return QStringLiteral("inspect"); }
    QString summary() const override {
        return QStringLiteral("what a device holds: protection, settings, firmware");
    }

protected:
    void define(braxel::CommandLine& cl) const override {
        cl.addArgument(QStringLiteral("PORT"), QStringLiteral("The device's serial port."));
        cl.addOption({QStringLiteral("config")}, QStringLiteral("Compare the device's settings with this configuration."),
                     QStringLiteral("CONFIG_FOLDER"));
        cl.addOption({QStringLiteral("master")}, QStringLiteral("Name the files of MASTER whose firmware the device holds."));
        cl.addOption({QStringLiteral("json")}, QStringLiteral("The report as JSON."));
        cl.addOption({QStringLiteral("save-config")},
                     QStringLiteral("Make a new configuration NAME in PROJECTS from the device's serial settings; "
                                    "its Ethernet settings and end-line resistor, which the device's block lacks, "
                                    "are the usual defaults."),
                     QStringLiteral("NAME"));
        cl.addOption({QStringLiteral("hardware")},
                     QStringLiteral("The new configuration's hardware type (default GW74390-A1)."), QStringLiteral("TYPE"));
        cl.setEpilogue(QStringLiteral("Asks the boot loader for the protection word, the serial settings block (0x024000)\n"
                                      "and, with --master, the firmware area. Only read frames go to the device.\n"
                                      "--save-config refuses, with exit 2 and before any frame is sent, a name taken\n"
                                      "already (letter case aside) and one that would not be a folder of PROJECTS.\n\n") +
                       braxel::exitCodeHelp({Exit::OK, Exit::Config, Exit::Usage, Exit::Port, Exit::File, Exit::Transfer,
                                             Exit::Differs, Exit::Hangup, Exit::Cancelled, Exit::Terminated}));
    }

    int execute(const braxel::CommandLine& cl) override {
        DeviceCheckRequest r;
        r.port = cl.argument(0);
        r.configFolder = cl.value(QStringLiteral("config"));
        r.master = cl.isSet(QStringLiteral("master"));
        r.json = cl.isSet(QStringLiteral("json"));
        r.save = cl.isSet(QStringLiteral("save-config"));
        r.saveConfig = cl.value(QStringLiteral("save-config"));
        r.hardware = cl.value(QStringLiteral("hardware"));
        if (!r.save && cl.isSet(QStringLiteral("hardware"))) return cl.refuse(QStringLiteral("--hardware goes with --save-config"));
        return runDeviceCheck(r);
    }
};

} // namespace

std::unique_ptr<Command> makeInspectCommand() { return std::make_unique<InspectCommand>(); }
