/*
 * Chooses between terminal and window from the arguments. Help and version are answered before an
 * application object exists, so they need no display; --console runs under QCoreApplication, and
 * the rest opens the window.
 */
#include "common/FocusCues.h"
#include "common/FormStyle.h"
#include "serflash/Console.h"
#include "serflash/UUpdate.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextStream>

int main(int argc, char** argv) {
    QStringList params;
    for (int i = 1; i < argc; ++i) params << QString::fromLocal8Bit(argv[i]);
    if (params.contains(QStringLiteral("--help"))) {
        QTextStream(stdout) << kSerflashUsage;
        return 0;
    }
    if (params.contains(QStringLiteral("--version"))) {
        QTextStream(stdout) << "serflash 1.001\n";
        return 0;
    }
    // Counts only as the first argument, and mid(1) drops it before runConsole().
    if (!params.isEmpty() && params[0] == QStringLiteral("--console")) {
        QCoreApplication app(argc, argv);
        return runConsole(params.mid(1));
    }
    QApplication app(argc, argv);
    braxel::installFocusCues(app);
    const SerflashArgs args = SerflashArgs::parse(params);
    // An empty command line passes this check and goes on to the window.
    if (!params.isEmpty() && !args.anyWrite()) {
        QMessageBox::critical(nullptr, QStringLiteral("serflash"), QStringLiteral("Error!!! No update must do into device."));
        return 0;
    }
    TFUpdate window(params);
    window.adjustSize();
    braxel::centreOnScreen(&window);
    window.show();
    app.exec();
    return 0; // the configurator does not look at it
}
