// ports: the serial ports of this machine, with what identifies each adapter.
#include "cli/Command.h"
#include "common/Terminal.h"
#include "production/PortList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

using braxel::Exit;

// Prints one list in two forms, a JSON array for scripts or indented text for people. Finding no
// port is a valid answer in both and returns Exit::OK.
class PortsCommand : public Command {
public:
    QString name() const override { return QStringLiteral("ports"); }
    QString summary() const override { return QStringLiteral("the serial ports, with each adapter's name and serial number"); }

protected:
    void define(braxel::CommandLine& cl) const override {
        cl.addOption({QStringLiteral("json")}, QStringLiteral("One JSON array for scripts."));
        cl.setEpilogue(QStringLiteral("The stable name (/dev/serial/by-id or by-path) stays when the adapter is plugged\n"
                                      "into another socket or the ports are numbered anew: give it to flash --ports.\n"
                                      "BRAXEL_EXTRA_PORTS adds ports the system does not list (a simulated device).\n\n") +
                       braxel::exitCodeHelp({Exit::OK, Exit::Usage}));
    }

    int execute(const braxel::CommandLine& cl) override {
        // Listed once, before the form is chosen, so both forms show the same ports in the same
        // order.
        const QList<production::PortInfo> ports = production::listPorts();
        QTextStream& out = braxel::outStream();
        if (cl.isSet(QStringLiteral("json"))) {
            QJsonArray all;
            // A missing stable name becomes null, so a script need not test for an empty string.
            // The other fields stay strings and may be empty.
            for (const production::PortInfo& p : ports)
                all.append(QJsonObject{{"port", p.name},
                                       {"stable_name", p.stable.isEmpty() ? QJsonValue() : QJsonValue(p.stable)},
                                       {"description", p.description},
                                       {"manufacturer", p.manufacturer},
                                       {"serial_number", p.serial}});
            // Without ports this prints an empty array, which a script can still parse.
            out << QJsonDocument(all).toJson(QJsonDocument::Indented);
            return code(Exit::OK);
        }
        // The port's name is printed in each case; the lines below it appear only when there is
        // something to show.
        for (const production::PortInfo& p : ports) {
            out << p.name << "\n";
            if (!p.stable.isEmpty()) out << "    stable name:  " << p.stable << "\n";
            // The pattern needs at least one character and so drops empty entries: "USB Serial"
            // with no manufacturer prints "USB Serial", without a stray comma. If both are empty,
            // the whole line is left out.
            const QStringList adapter = QStringList{p.description, p.manufacturer}.filter(QRegularExpression(QStringLiteral(".")));
            if (!adapter.isEmpty()) out << "    adapter:      " << adapter.join(QStringLiteral(", ")) << "\n";
            if (!p.serial.isEmpty()) out << "    serial no.:   " << p.serial << "\n";
        }
        // Printed for an empty list too, as "0 port(s)", so that the command does not end in
        // silence.
        out << ports.size() << " port(s)\n";
        return code(Exit::OK);
    }
};

} // namespace

std::unique_ptr<Command> makePortsCommand() { return std::make_unique<PortsCommand>(); }
