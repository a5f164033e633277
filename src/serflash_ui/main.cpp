#include "common/FocusCues.h"
#include "common/FormStyle.h"
#include "serflash_ui/Console.h"
#include "serflash_ui/SerflashRecord.h"
#include "serflash_ui/UUpdate.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

// Qt's own options for a window (taken by QApplication), with whether they take a value.
bool qtWindowOption(const QString& a, bool* takesValue) {
    static const QStringList withValue{"-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
                                       "-qwindowtitle", "-qwindowicon", "-style", "-stylesheet", "-display", "-geometry", "-session"};
    static const QStringList bare{"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    *takesValue = withValue.contains(a);
    return *takesValue || bare.contains(a);
}

} // namespace

int main(int argc, char** argv) {
    QStringList own;
    {
        // The arguments as the system gives them (a file name in any script), read by an
        // application object that needs no display. The window's command line is the
        // seven parameters; Qt's own window options may stand in front of them. Any
        // other argument beginning with '-' is ours and is answered on the terminal,
        // without a window (and without a display).
        QCoreApplication console(argc, argv);
        own = QCoreApplication::arguments().mid(1);
        bool takesValue = false;
        while (!own.isEmpty() && qtWindowOption(own.first(), &takesValue)) own.remove(0, takesValue && own.size() > 1 ? 2 : 1);
        if (!own.isEmpty() && own.first().startsWith(u'-')) return runConsole(own);
    }
    QApplication app(argc, argv);
    braxel::installFocusCues(app);
    const SerflashArgs args = SerflashArgs::parse(own);
    if (!own.isEmpty() && !args.anyWrite()) {
        QMessageBox::critical(nullptr, QStringLiteral("serflash"), QStringLiteral("Error!!! No update must do into device."));
        return 0;
    }
    // The record is opened beside the window, which shows at once: no port is
    // opened and no run starts until it can be kept.
    SerflashRecord record;
    TFUpdate window(own);
    if (args.anyWrite()) {
        window.Record = &record;
        record.openInBackground(args.Project_File);
        window.Record_Ready = [&record, &window] {
            switch (record.state()) {
            case SerflashRecord::State::Opening: return false;
            case SerflashRecord::State::Ready: return true;
            case SerflashRecord::State::Failed: break;
            }
            QMessageBox::critical(&window, QStringLiteral("serflash"),
                                  QStringLiteral("The production record cannot be kept, so nothing is written:\n") + record.openError());
            window.close();
            return false;
        };
    }
    window.adjustSize();
    braxel::centreOnScreen(&window);
    window.show();
    app.exec();
    record.wait(); // the window is gone; the record's passage to the server ends under its deadline
    if (const QString problem = record.problem(); !problem.isEmpty())
        std::fprintf(stderr, "serflash: %s\n", qPrintable(problem));
    return 0; // the configurator does not look at it
}
