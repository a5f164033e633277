#include "comm/UParGen.h"
#include "projects/UNew_Project.h"
#include "projects/UOpenConf.h"
#include "shell/UAbout.h"
#include "shell/UBraxelFirmWare.h"
#include "update/UBoot.h"
#include "options/USoftOptions.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("braxel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Braxel"));

    // The main window's start-up fills the state the dialogs read when created.
    TFBraxelFirmWare main;
    TFBraxelFirmWare::Forms forms;
    forms.New_Project = new TFNew_Project(&main);
    forms.OpenConf = new TFOpenConf(&main);
    forms.About = new TFAbout(&main);
    forms.SoftOptions = new TFSoftOptions(&main);
    forms.ParGen = new TFParGen(&main);
    forms.Boot = new TFBoot(&main);
    main.setForms(forms);
    main.show();
    return app.exec();
}
