// braxel-cli: the configurator without a window, for scripts and production lines.
#include "cli/Command.h"
#include "common/Paths.h"
#include "common/Version.h"

#include <QCoreApplication>

// Asks each command for its name and summary to build the help, then runs the one that the first
// argument names. The top level handles just its own options; what follows COMMAND is passed on to
// that command's run, which is why --csv need not be known here.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto commands = allCommands();
    QString list = QStringLiteral("Commands:\n");
    QStringList names;
    for (const auto& c : commands) {
        // The negative width pads on the right: "records" gets three blanks to fill 10 places, so
        // the summaries line up.
        list += QStringLiteral("  %1%2\n").arg(c->name(), -10).arg(c->summary());
        names << c->name();
    }
    using braxel::Exit;
    braxel::CommandLine cl(QStringLiteral("braxel-cli"),
                           QStringLiteral("The configurator without a window: compile and check configurations, write\n"
                                          "devices on a production line, keep and list its record, inspect a device."));
    cl.addOption({QStringLiteral("version")}, QStringLiteral("Show the version."));
    cl.addArgument(QStringLiteral("COMMAND"), QStringLiteral("One of the commands below; 'braxel-cli COMMAND --help' describes it."));
    cl.passRestOn();
    cl.setEpilogue(list + u'\n' +
                   braxel::exitCodeHelp({Exit::OK, Exit::Config, Exit::Usage, Exit::Port, Exit::Protected, Exit::File,
                                         Exit::Transfer, Exit::Verify, Exit::Record, Exit::Differs, Exit::Hangup, Exit::Cancelled, Exit::Terminated}) +
                   u'\n' + braxel::programFolderHelp());
    QStringList args = app.arguments().mid(1);
    // 0 or more is an exit code and ends the program; a negative result means there is a command
    // to look up.
    if (const int r = cl.handle(args, QStringLiteral("braxel-cli ") + QString::fromLatin1(braxel::kVersion)); r >= 0) return r;
    const QString name = cl.argument(0);
    for (const auto& c : commands)
        if (c->name() == name) return c->run(cl.arguments().mid(1));
    return cl.refuse(QStringLiteral("unknown COMMAND '%1': expected %2").arg(name, names.join(QStringLiteral(", "))));
}
