// inspect: asks a device what it holds; nothing is written to it.
#include "cli/Command.h"
#include "production/DeviceCheck.h"

namespace {

using braxel::Exit;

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
        production::DeviceCheckRequest r;
        r.port = cl.argument(0);
        r.configFolder = cl.value(QStringLiteral("config"));
        r.master = cl.isSet(QStringLiteral("master"));
        r.json = cl.isSet(QStringLiteral("json"));
        r.save = cl.isSet(QStringLiteral("save-config"));
        r.saveConfig = cl.value(QStringLiteral("save-config"));
        r.hardware = cl.value(QStringLiteral("hardware"));
        if (!r.save && cl.isSet(QStringLiteral("hardware"))) return cl.refuse(QStringLiteral("--hardware goes with --save-config"));
        return production::runDeviceCheck(r);
    }
};

} // namespace

std::unique_ptr<Command> makeInspectCommand() { return std::make_unique<InspectCommand>(); }
