// The Windows side of the platform layer, as the programs meet it on Windows (run under
// Wine here): where a portable and an installed copy keep their data, the station folder,
// locks, serial port names, and paths as a Windows user reads them.
#include "helpers.h"

#include "common/FileLock.h"
#include "common/Installed.h"
#include "platform/Icmp.h"
#include "platform/Process.h"
#include "update/UpdateLogic.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

QString bin(const QString& program) { return QStringLiteral(BRAXEL_BIN_DIR "/") + program + QStringLiteral(".exe"); }

// A copy of a program in `folder`, as an unzipped or an installed copy would have it.
void copyProgram(const QString& program, const QString& folder) {
    QDir().mkpath(folder);
    QFile::remove(folder + u'/' + program + QStringLiteral(".exe"));
    ASSERT_TRUE(QFile::copy(bin(program), folder + u'/' + program + QStringLiteral(".exe")));
}

// The program started as a user starts it: no BRAXEL_HOME.
QProcessEnvironment userEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("BRAXEL_HOME"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

QString systemFolder(const char* variable) { return QDir::fromNativeSeparators(qEnvironmentVariable(variable)); }

// Starts the configurator in `folder` until `done` holds for what it made, then ends it.
void startUntil(const QString& folder, const std::function<bool()>& done) {
    QProcess p;
    p.setProcessEnvironment(userEnvironment());
    p.start(folder + QStringLiteral("/braxel.exe"), {});
    ASSERT_TRUE(p.waitForStarted(30000)) << p.errorString().toStdString();
    const bool held = waitUntil([&] { return done() || p.state() != QProcess::Running; }) && done();
    p.kill();
    p.waitForFinished(30000);
    EXPECT_TRUE(held) << p.readAllStandardError().toStdString();
}

} // namespace

// A copy unzipped anywhere keeps its data beside the programs; a copy under Program Files,
// which users may not write, keeps them in the user's local application data folder,
// whose LANGUAGE starts with the languages shipped beside the programs.
TEST(WindowsLayer, APortableCopyKeepsItsDataBesideItAndAnInstalledOneInLocalAppData) {
    QTemporaryDir portable;
    copyProgram(QStringLiteral("braxel"), portable.path());
    startUntil(portable.path(), [&] { return QFileInfo(portable.path() + QStringLiteral("/PROJECTS")).isDir(); });
    EXPECT_TRUE(QFileInfo(portable.path() + QStringLiteral("/MASTER")).isDir());

    const QString programFiles = systemFolder("ProgramFiles");
    ASSERT_FALSE(programFiles.isEmpty());
    const QString installed = programFiles + QStringLiteral("/braxel-test-%1").arg(QCoreApplication::applicationPid());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/braxel");
    QDir(data).removeRecursively();
    copyProgram(QStringLiteral("braxel"), installed);
    QDir().mkpath(installed + QStringLiteral("/LANGUAGE"));
    for (const QString& f : QDir(QStringLiteral(BRAXEL_SOURCE_DIR "/data/LANGUAGE")).entryList(QDir::Files))
        QFile::copy(QStringLiteral(BRAXEL_SOURCE_DIR "/data/LANGUAGE/") + f, installed + QStringLiteral("/LANGUAGE/") + f);
    startUntil(installed, [&] { return QFileInfo::exists(data + QStringLiteral("/LANGUAGE/Deutsch.lng")); });
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/PROJECTS")).isDir());
    EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral("/PROJECTS"))) << "an installed copy wrote beside itself";
    QDir(installed).removeRecursively();
    QDir(data).removeRecursively();
}

TEST(WindowsLayer, TheStationFolderIsInProgramData) {
    EXPECT_EQ(braxel::stationFolder(), systemFolder("ProgramData") + QStringLiteral("/braxel"));
}

// LockFileEx: one holder at a time, released with its handle.
TEST(WindowsLayer, ALockHasOneHolder) {
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/run.lock");
    braxel::FileLock first, second;
    ASSERT_TRUE(first.tryLock(file));
    QString why;
    EXPECT_FALSE(second.tryLock(file, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("locked by another process"))) << why.toStdString();
    first.release();
    EXPECT_TRUE(second.tryLock(file));
}

// COM ports as Windows lists them: COM9 before COM10, opened as \\.\COMn. The ports are
// simulated devices the test command linked into Wine's dosdevices (BRAXEL_WIN_TEST_PORTS).
TEST(WindowsLayer, SerialPortsAreListedAsWindowsNamesThem) {
    const QStringList expected = qEnvironmentVariable("BRAXEL_WIN_TEST_PORTS").split(u',', Qt::SkipEmptyParts);
    if (expected.isEmpty()) GTEST_SKIP() << "no simulated COM ports given";
    QStringList labels;
    for (const UpdateLogic::PortEntry& p : UpdateLogic::List_COM_Ports()) {
        labels << p.label;
        if (expected.contains(p.label)) {
            EXPECT_EQ(p.path, QStringLiteral("\\\\.\\") + p.label);
        }
    }
    QStringList seen;
    for (const QString& l : labels)
        if (expected.contains(l)) seen << l;
    EXPECT_EQ(seen, expected) << labels.join(u' ').toStdString();
}

// What a user reads names a file as Windows writes it.
TEST(WindowsLayer, PathsAreShownWithBackslashes) {
    QTemporaryDir dir;
    const QString missing = dir.path() + QStringLiteral("/PROJECTS/No such line");
    QProcess p;
    p.start(bin(QStringLiteral("braxel-cli")), {QStringLiteral("check"), missing});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(err.contains(QDir::toNativeSeparators(missing))) << err.toStdString();
}

// Workers that match patterns (a record being opened, a port's loop) end without taking
// the program down: with compiled patterns, a std::thread's end freed Qt's per-thread
// matching stack after its memory was gone, and about one run in three crashed.
TEST(WindowsLayer, ThreadsThatMatchPatternsEndCleanly) {
    static const QRegularExpression shape(QStringLiteral("^(\\d+)-([a-z]+)$"));
    std::atomic<int> matched{0};
    for (int round = 0; round < 100; ++round) {
        std::vector<std::thread> workers;
        for (int k = 0; k < 4; ++k)
            workers.emplace_back([&, round, k] {
                QStringList texts;
                for (int j = 0; j < 50 + k * 7; ++j) texts << QString::number(j * round).repeated(j % 5 + 1);
                for (const QString& s : texts) matched += shape.match(s + QStringLiteral("-ab")).hasMatch();
            });
        for (std::thread& w : workers) w.join();
    }
    EXPECT_GT(matched.load(), 0);
}

// The address check looks for a device with one echo: loopback answers through
// IcmpSendEcho, and what is no dotted IPv4 address is refused before anything is sent.
TEST(WindowsLayer, AnEchoToLoopbackIsAnsweredAndNoAddressIsAnError) {
    EXPECT_EQ(platform::icmpEcho(QStringLiteral("127.0.0.1"), QByteArray(32, 'x'), 3000), platform::EchoResult::Answered);
    for (const char* bad : {"", "localhost", "127.0.0", "300.1.1.1", "127.0.0.1 "})
        EXPECT_EQ(platform::icmpEcho(QString::fromLatin1(bad), "x", 500), platform::EchoResult::Error) << bad;
}

// The Ethernet updater is started on its own and waited for until it ends or the limit
// passes; its arguments arrive as they were given, spaces and all.
TEST(WindowsLayer, AStartedUpdaterIsWaitedForUntilItEnds) {
    QTemporaryDir dir;
    copyProgram(QStringLiteral("fake-lanflash"), dir.path());
    const QString program = dir.path() + QStringLiteral("/fake-lanflash.exe");
    qputenv("FAKE_LANFLASH_WAIT_MS", "1500");
    qint64 pid = 0;
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(platform::startAndWait(program, {QStringLiteral("Z:\\a folder\\Lan_Flash.xml"), QStringLiteral("two words")},
                                       60000, &pid));
    EXPECT_GE(t.elapsed(), 1500);
    EXPECT_GT(pid, 0);
    EXPECT_FALSE(platform::processAlive(pid));
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/Lan_Flash.done")));
    QFile args(dir.path() + QStringLiteral("/Lan_Flash.args"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()), QStringLiteral("Z:\\a folder\\Lan_Flash.xml\ntwo words"));

    // A limit shorter than the run: the wait ends, the updater goes on and ends by itself.
    QFile::remove(dir.path() + QStringLiteral("/Lan_Flash.done"));
    ASSERT_TRUE(platform::startAndWait(program, {}, 200, &pid));
    EXPECT_TRUE(platform::processAlive(pid));
    EXPECT_TRUE(waitUntil([&] { return !platform::processAlive(pid); }));
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/Lan_Flash.done")));
    qunsetenv("FAKE_LANFLASH_WAIT_MS");

    EXPECT_FALSE(platform::startAndWait(dir.path() + QStringLiteral("/no-such.exe"), {}, 1000));
}
