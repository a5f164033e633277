// Stands in for the outside Ethernet updater in tests: records the job file it
// finds beside itself and its command line, then exits (or waits first when
// FAKE_LANFLASH_WAIT_MS is set).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (app.arguments().contains("--help") || app.arguments().contains("--version")) {
        std::printf("fake-lanflash 1.0: records Lan_Flash.xml and its command line beside itself (tests)\n");
        return 0;
    }
    const QString here = QCoreApplication::applicationDirPath();
    QFile::remove(here + "/Lan_Flash.recorded.xml");
    QFile::copy(here + "/Lan_Flash.xml", here + "/Lan_Flash.recorded.xml");
    QFile args(here + "/Lan_Flash.args");
    if (args.open(QIODevice::WriteOnly)) args.write(app.arguments().mid(1).join('\n').toUtf8());
    const int wait = qEnvironmentVariableIntValue("FAKE_LANFLASH_WAIT_MS");
    if (wait > 0) QThread::msleep(ulong(wait));
    QFile done(here + "/Lan_Flash.done");
    if (done.open(QIODevice::WriteOnly)) done.write("1");
    return 0;
}
