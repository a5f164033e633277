// braxel-station: the window of a production line's operators, plug-and-write.
#include "common/CommandLine.h"
#include "common/ExitCodes.h"
#include "common/FocusCues.h"
#include "common/Paths.h"
#include "common/StopSignals.h"
#include "common/Terminal.h"
#include "common/Version.h"
#include "production/Flash.h"
#include "production/Job.h"
#include "production/PortList.h"
#include "state/Settings.h"
#include "state/UComon.h"
#include "station/StationWindow.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

namespace {
// The station speaks braxel's chosen language where a translation is shipped.
void loadTranslation(QApplication& app) {
    // The folders are set before the settings are read, and the language name is looked up only
    // after both. The texts built into the code stay in use whenever a step below finds nothing to
    // load.
    UComon::Set_Folders(braxel::programFolder());
    Settings::Read_Settings();
    static const QHash<QString, QString> codes{{QStringLiteral("Italiano"), QStringLiteral("it")},
                                               {QStringLiteral("Deutsch"), QStringLiteral("de")}};
    // A language missing from the table gives an empty code and ends the function. "Deutsch" gives
    // "de", so the files tried are qtbase_de and braxel-station_de; a further language needs an
    // entry here as well as its files.
    const QString code = codes.value(UComon::Language_Name);
    if (code.isEmpty()) return;
    // Qt's own texts too (the buttons of a dialog, the file chooser), where they are installed.
    auto* qt = new QTranslator(&app);
    // Installing does not hand over ownership: the application, as parent, keeps a loaded
    // translator alive, and one that failed to load is deleted at once. Qt asks the translator
    // installed last first, so the station's own texts, installed below, win over Qt's.
    if (qt->load(QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) app.installTranslator(qt);
    else delete qt;
    const QString dir = QCoreApplication::applicationDirPath();
    // The folder beside the program is tried before the shared one, and the first file that loads
    // ends the search.
    for (const QString& folder : {dir + QStringLiteral("/translations"), dir + QStringLiteral("/../share/braxel/translations")}) {
        auto* t = new QTranslator(&app);
        if (t->load(QStringLiteral("braxel-station_") + code, folder)) {
            app.installTranslator(t);
            return;
        }
        delete t;
    }
}
// Why `name` cannot be the station's batch, in one line (empty: it can).
QString configurationProblem(const QString& name) {
    // This check runs before loadTranslation, so it sets the folders itself: Projects_Dir is read
    // on the next line.
    UComon::Set_Folders(braxel::programFolder());
    const QStringList names = QDir(UComon::Projects_Dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // The match is exact in case, even on a file system that ignores it. With a folder "Pump",
    // asking for "pump" is refused with "Pump" as the suggestion.
    if (!names.contains(name)) {
        for (const QString& n : names)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return QStringLiteral("--config '%1': no such configuration; did you mean '%2'?").arg(name, n);
        return QStringLiteral("--config '%1': no such configuration in %2 (there: %3)")
            .arg(name, QDir::toNativeSeparators(UComon::Projects_Dir), names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", ")));
    }
    // The configuration is prepared as a trial: only its problem is used, and the job is dropped
    // on return.
    const auto job = production::prepareJob({UComon::projectFolder(name), Update_What::Both, true});
    if (!job->problem) return {};
    const QString why = job->problem->text(nullptr, QStringLiteral("  "));
    return QStringLiteral("--config '%1' cannot be written: %2").arg(name, why);
}

} // namespace

int main(int argc, char** argv) {
    braxel::useParentConsole();
    using braxel::Exit;
    StationOptions options;
    bool fullscreen = false;
    {
        // Help, version and mistakes are answered without a display, by an application
        // object of their own: the arguments as the system gives them (in any script),
        // and the program's own folder known (a portable copy keeps its configurations
        // beside it).
        QCoreApplication checking(argc, argv);
        braxel::CommandLine cl(QStringLiteral("braxel-station"),
                               QStringLiteral("The window of a production line: a tile per serial port; with plug-and-write a\n"
                                              "device is written the moment it is connected, once, and recorded. The Record\n"
                                              "tab shows the record: filters, devices per hour, failures by outcome, CSV\n"
                                              "export. The Service tab reads what a device holds and saves its settings as\n"
                                              "a new configuration."));
        cl.addOption({QStringLiteral("version")}, QStringLiteral("Show the version."));
        cl.addOption({QStringLiteral("config")}, QStringLiteral("The configuration (a name in PROJECTS)."), QStringLiteral("NAME"));
        cl.addOption({QStringLiteral("ports")}, QStringLiteral("The serial ports, separated by commas (at most 16)."),
                     QStringLiteral("P1,P2,..."));
        cl.addOption({QStringLiteral("auto")}, QStringLiteral("Start plug-and-write at once."));
        cl.addOption({QStringLiteral("label")}, QStringLiteral("The batch label stored with each record."), QStringLiteral("TEXT"));
        cl.addOption({QStringLiteral("fullscreen")}, QStringLiteral("Fill the screen (a station's own screen)."));
        cl.setEpilogue(QStringLiteral("Without options the station starts with the configuration, ports and label of its\n"
                                      "last run. SIGTERM (or SIGINT, SIGHUP) cancels every write, each recorded as\n"
                                      "Cancelled, and ends the program.\n\n") +
                       braxel::exitCodeHelp({Exit::OK, Exit::Usage, Exit::Hangup, Exit::Cancelled, Exit::Terminated}) + u'\n' +
                       braxel::programFolderHelp());
        // Qt's own window options (-platform ...) may stand in front.
        const QStringList args = QCoreApplication::arguments().mid(1);
        QStringList ours;
        for (int i = 0; i < args.size(); ++i) {
            if (args[i] == QStringLiteral("-platform") || args[i] == QStringLiteral("-style") || args[i] == QStringLiteral("-display")) {
                ++i;
                continue;
            }
            ours << args[i];
        }
        if (const int r = cl.handle(ours, QStringLiteral("braxel-station ") + QString::fromLatin1(braxel::kVersion)); r >= 0) return r;

        options.config = cl.value(QStringLiteral("config"));
        if (cl.isSet(QStringLiteral("ports")))
            if (const QString why = production::parsePortList(cl.value(QStringLiteral("ports")), production::Max_Ports, &options.ports);
                !why.isEmpty())
                return cl.refuse(why);
        // Nothing is chosen in the operator's place: a configuration that is not there,
        // or that could not be written, ends the start before any window or port.
        if (cl.isSet(QStringLiteral("config")))
            if (const QString why = configurationProblem(options.config); !why.isEmpty()) return cl.refuse(why);
        options.autoMode = cl.isSet(QStringLiteral("auto"));
        options.label = cl.value(QStringLiteral("label"));
        fullscreen = cl.isSet(QStringLiteral("fullscreen"));
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("braxel-station"));
    braxel::installFocusCues(app);
    loadTranslation(app);
    braxel::installStopSignals();

    StationWindow window(options);
    // The tiles take the screen there is: a station's window is its screen's.
    if (fullscreen) window.showFullScreen();
    else window.showMaximized();
    int exitCode = 0;
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &app, [&] {
        if (const int sig = braxel::stopSignal()) {
            stopWatch.stop();
            exitCode = braxel::code(braxel::exitForSignal(sig));
            window.closeAfterStop(QStringLiteral("cancelled by ") + braxel::signalName(sig));
            app.quit();
        }
    });
    stopWatch.start(100);
    braxel::onSessionEnd([&] {
        stopWatch.stop();
        window.endNow(QStringLiteral("cancelled by ") + braxel::signalName(braxel::stopSignal()));
    });
    const int r = app.exec();
    return exitCode ? exitCode : r;
}
