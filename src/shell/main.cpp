/*
 * Starts the program: it answers the help and version options on the console, or else opens the
 * main window and runs Qt's event loop.
 */
#include "common/FocusCues.h"
#include "common/FormStyle.h"
#include "common/Paths.h"
#include "common/Terminal.h"
#include "common/Version.h"
#include "shell/UBraxelFirmWare.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    braxel::useParentConsole();
    // The arguments are read before QApplication exists, so these two options work without a
    // display. The first one found wins and ends the program with code 0.
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--help" || a == "-h") {
            const QString help = QStringLiteral("Usage: braxel\n"
                                                "The configurator of the GW74390 RS485 isolator/repeaters: create or open a\n"
                                                "configuration, set its communication parameters, update the device.\n\n"
                                                "  --help, --version\n\n") +
                                 braxel::programFolderHelp() +
                                 QStringLiteral("  BRAXEL_WEB_HOST\n"
                                                "                  host of the maker's web server (version check, links)\n"
                                                "  BRAXEL_EXTRA_PORTS\n"
                                                "                  extra serial ports for the port list, such as devsim's\n");
            // Converted to the local 8-bit encoding, since fputs takes plain bytes.
            std::fputs(help.toLocal8Bit().constData(), stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("braxel %s\n", braxel::kVersion);
            return 0;
        }
        // Anything else is Qt's (-platform, -style, ...), taken by QApplication, or ignored.
    }
    // Must exist before any widget. It is declared before the window, so it is also destroyed
    // after it, as Qt requires.
    QApplication app(argc, argv);
    // No display name: Qt would append it to every window's title.
    QApplication::setApplicationName(QStringLiteral("braxel"));
    braxel::installFocusCues(app);

    // The main window's start-up fills the state the dialogs read when created.
    TFBraxelFirmWare main;
    main.Create_Forms();
    // The constructor has already fixed the window's size, so it can be centred before it is
    // shown.
    braxel::centreOnScreen(&main);
    main.show();
    return app.exec();
}
