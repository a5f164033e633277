#include "shell/UAbout.h"
#include "shell/UBraxelFirmWare.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("braxel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Braxel"));

    // The main window's start-up fills the state the dialogs read when created.
    TFBraxelFirmWare main;
    TFBraxelFirmWare::Forms forms;
    forms.About = new TFAbout(&main);
    main.setForms(forms);
    main.show();
    return app.exec();
}
