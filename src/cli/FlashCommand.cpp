// flash: up to 16 devices at once from one configuration, each with a record.
#include "cli/Command.h"
#include "production/Flash.h"

#include <QFileInfo>

namespace {

using braxel::Exit;

class FlashCommand : public Command {
public:
    QString name() const override { return QStringLiteral("flash"); }
    QString summary() const override { return QStringLiteral("write up to 16 devices at once, each with a record"); }

protected:
    void define(braxel::CommandLine& cl) const override {
        cl.addArgument(QStringLiteral("CONFIG_FOLDER"), QStringLiteral("The configuration's folder (PROJECTS/NAME)."));
        cl.addOption({QStringLiteral("ports")}, QStringLiteral("The devices' serial ports (device paths), separated by commas."),
                     QStringLiteral("PORT[,PORT...]"));
        cl.addOption({QStringLiteral("what")}, QStringLiteral("both (default), firmware or configuration."), QStringLiteral("WHAT"));
        cl.addOption({QStringLiteral("no-read-back")}, QStringLiteral("Do not read back and compare."));
        cl.addOption({QStringLiteral("label")}, QStringLiteral("Stored with each record (an order or batch number)."),
                     QStringLiteral("TEXT"));
        cl.addOption({QStringLiteral("json")},
                     QStringLiteral("Print one JSON document on standard output (every device's record, the counts and the\n"
                                    "exit code, or the error); progress and the summary go to standard error."));
        cl.setEpilogue(
            QStringLiteral("Compiles the configuration as Update Device does and writes it, with the firmware of\n"
                           "MASTER, into every device, one serial port each; each device's run is appended to the\n"
                           "production record (records.sqlite in the program folder, and the shared server of\n"
                           "BRAXEL_RECORDS when it is set). A configuration with a serial setting the dialog does\n"
                           "not offer is refused ('braxel-cli check' names it); nothing is opened before the\n"
                           "firmware file, the images and the record are found.\n\n") +
            braxel::exitCodeHelp({Exit::OK, Exit::Config, Exit::Usage, Exit::Port, Exit::Protected, Exit::File,
                                  Exit::Transfer, Exit::Verify, Exit::Record, Exit::Hangup, Exit::Cancelled, Exit::Terminated}) +
            QStringLiteral("When devices fail differently, the highest of their codes (3 to 7) is returned.\n"));
    }

    int execute(const braxel::CommandLine& cl) override {
        production::FlashRequest r;
        r.folder = cl.argument(0);
        if (!cl.isSet(QStringLiteral("ports"))) return cl.refuse(QStringLiteral("missing --ports"));
        const QString list = cl.value(QStringLiteral("ports"));
        for (const QString& p : list.split(u',')) {
            const QString port = p.trimmed();
            if (port.isEmpty()) return cl.refuse(QStringLiteral("an empty port name in --ports '%1'").arg(list));
            // The same device under two names (a link and its target) is still one device.
            const QString canonical = QFileInfo(port).canonicalFilePath();
            for (const QString& seen : r.ports)
                if (seen == port || (!canonical.isEmpty() && QFileInfo(seen).canonicalFilePath() == canonical))
                    return cl.refuse(QStringLiteral("port '%1' is given twice").arg(port));
            r.ports << port;
        }
        if (r.ports.size() > production::Max_Ports)
            return cl.refuse(QStringLiteral("%1 ports given; at most %2 devices are written at once")
                                 .arg(r.ports.size())
                                 .arg(production::Max_Ports));
        const QString what = cl.isSet(QStringLiteral("what")) ? cl.value(QStringLiteral("what")) : QStringLiteral("both");
        if (what == QStringLiteral("both")) r.what = Update_What::Both;
        else if (what == QStringLiteral("firmware")) r.what = Update_What::Firmware;
        else if (what == QStringLiteral("configuration")) r.what = Update_What::Configuration;
        else return cl.refuse(QStringLiteral("--what must be both, firmware or configuration, not '%1'").arg(what));
        r.readBack = !cl.isSet(QStringLiteral("no-read-back"));
        r.label = cl.value(QStringLiteral("label"));
        r.json = cl.isSet(QStringLiteral("json"));
        return production::runFlash(r);
    }
};

} // namespace

std::unique_ptr<Command> makeFlashCommand() { return std::make_unique<FlashCommand>(); }
