#include "common/FocusCues.h"
#include "common/FormStyle.h"
#include "common/Version.h"
#include "shell/UBraxelFirmWare.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--help" || a == "-h") {
            std::printf("Usage: braxel\n"
                        "The configurator of the GW74390 RS485 isolator/repeaters: create or open a\n"
                        "configuration, set its communication parameters, update the device.\n\n"
                        "Environment:\n"
                        "  BRAXEL_HOME         program folder holding Braxel.xml, MASTER, PROJECTS, LANGUAGE\n"
                        "                      (default: beside the program, or the user's data folder\n"
                        "                      for an installed program)\n"
                        "  BRAXEL_WEB_HOST     host of the maker's web server (version check, links)\n"
                        "  BRAXEL_EXTRA_PORTS  extra serial ports for the port list, such as devsim's\n\n"
                        "  --help, --version\n");
            return 0;
        }
        if (a == "--version") {
            std::printf("braxel %s\n", braxel::kVersion);
            return 0;
        }
        // Anything else is Qt's (-platform, -style, ...), taken by QApplication, or ignored.
    }
    QApplication app(argc, argv);
    // No display name: Qt would append it to every window's title.
    QApplication::setApplicationName(QStringLiteral("braxel"));
    braxel::installFocusCues(app);

    // The main window's start-up fills the state the dialogs read when created.
    TFBraxelFirmWare main;
    main.Create_Forms();
    braxel::centreOnScreen(&main);
    main.show();
    return app.exec();
}
