#include "comm/ParGenFile.h"
#include "common/ExitCodes.h"
#include "common/Version.h"
#include "helpers.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <vector>
#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#endif

namespace {
struct CliRun { int code; QString out, err; };
CliRun cli(const QStringList& args) {
    QProcess p;
    p.start(QString(BRAXEL_BIN_DIR) + "/braxel-cli", args);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}
// One of our programs with no display at all: what it answers on the terminal must
// not need one.
CliRun withoutDisplay(const char* program, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(v);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString(BRAXEL_BIN_DIR) + "/" + program, args);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}
#ifdef Q_OS_LINUX
// Whether process `pid` waits in its event loop: its main thread blocked in poll,
// what it was given to do at start done.
bool waitsForEvents(qint64 pid) {
    QFile f(QString("/proc/%1/syscall").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray call = f.readAll().split(' ').value(0);
#ifdef SYS_poll
    if (call == QByteArray::number(SYS_poll)) return true;
#endif
    return call == QByteArray::number(SYS_ppoll);
}
#endif
} // namespace

TEST(Cli, CompileWritesBothImagesOrFailsWithoutTouchingThem) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/bin");
    CliRun r = cli({"compile", dir.path()});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QByteArray bank1 = readFile(dir.path() + "/bin/bank1.bin");
    EXPECT_EQ(bank1.size(), 2048);
    EXPECT_EQ(bank1.right(4).toHex(), "820d0000");
    EXPECT_EQ(readFile(dir.path() + "/bin/bank2.bin").toHex(), "0900000900000303");

    for (const char* bad : {"<Par_Gen><unclosed>", "<Par_Gen></Par_Gen><Par_Gen></Par_Gen>"}) {
        writeFile(dir.path() + "/ParGen.xml", bad);
        r = cli({"compile", dir.path()});
        EXPECT_EQ(r.code, 1) << bad;
        EXPECT_TRUE(r.err.contains("ParGen.xml")) << r.err.toStdString();
        EXPECT_EQ(readFile(dir.path() + "/bin/bank1.bin"), bank1) << bad;
        EXPECT_EQ(readFile(dir.path() + "/bin/bank2.bin").toHex(), "0900000900000303") << bad;
    }

    // A configuration without its bin folder gets one; a file in its place is reported.
    QTemporaryDir noBin;
    r = cli({"compile", noBin.path()});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(readFile(noBin.path() + "/bin/bank2.bin").toHex(), "0900000900000303");
    QTemporaryDir fileBin;
    writeFile(fileBin.path() + "/bin", "not a folder");
    r = cli({"compile", fileBin.path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("bank1.bin")) << r.err.toStdString();
}

TEST(Cli, CheckHelpVersionAndUsage) {
    QTemporaryDir dir;
    ParGenValues values;
    values.Hardware_Type = ParGen::Hardware_Types[1];
    values.SM[1] = "300";
    writeFile(dir.path() + "/ParGen.xml", ParGen::toXml(values));
    const CliRun r = cli({"check", dir.path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Ethernet_SM2 = \"300\": not offered by the dialog (0 to 255); bank1.bin holds 44\n"
                     "Error Ethernet!! SubNet Mask 2 must be between 0 and 255\n");
    EXPECT_EQ(cli({"--version"}).out, QString("braxel-cli ") + braxel::kVersion + "\n");
    const CliRun bad = cli({"build", dir.path()});
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(bad.err.contains("'build'"));
    EXPECT_EQ(cli({"compile"}).code, 2);
}

// Every program reads its command line the same way: a mistake is one line on
// stderr naming the option and what is wrong, exit 2, nothing on stdout and no
// window (no display is needed to be told).
TEST(Cli, EveryProgramRefusesMistakesAlike) {
    QTemporaryDir dir;
    struct Case {
        const char* program;
        QStringList args;
        QString says;
    };
    const Case cases[] = {
        {"braxel-cli", {"--bogus"}, "braxel-cli: unknown option '--bogus'"},
        {"braxel-cli", {}, "braxel-cli: missing COMMAND"},
        {"braxel-cli", {"build"}, "braxel-cli: unknown COMMAND 'build'"},
        {"braxel-cli", {"compile"}, "braxel-cli compile: missing CONFIG_FOLDER"},
        {"braxel-cli", {"compile", dir.path(), "extra"}, "braxel-cli compile: unexpected argument 'extra'"},
        {"braxel-cli", {"check", dir.path() + "/none"}, "braxel-cli check: CONFIG_FOLDER '" + dir.path() + "/none' is not a folder"},
        {"braxel-cli", {"flash", dir.path(), "--ports"}, "braxel-cli flash: option '--ports' needs a value"},
        {"braxel-cli", {"flash", dir.path(), "--ports", "--what", "both"}, "braxel-cli flash: option '--ports' needs a value"},
        {"braxel-cli", {"flash", dir.path(), "--ports", "A", "--ports", "B"}, "braxel-cli flash: option '--ports' is given twice"},
        {"braxel-cli", {"flash", dir.path()}, "braxel-cli flash: missing --ports"},
        {"braxel-cli", {"flash", dir.path(), "--ports=/dev/x", "--no-read-back=yes"}, "braxel-cli flash: unexpected value after '--no-read-back'"},
        {"braxel-cli", {"records", "--csv", "--csv"}, "braxel-cli records: option '--csv' is given twice"},
        {"braxel-cli", {"records", "--since", "yesterday"}, "braxel-cli records: --since expects a date"},
        {"braxel-cli", {"inspect", "/dev/x", "--json", "-q"}, "braxel-cli inspect: unknown option '-q'"},
        {"serflash", {"--bogus"}, "serflash: unknown option '--bogus'"},
        {"serflash", {"--console", "/dev/x", "FW"}, "serflash: missing FR"},
        {"serflash", {"--trace", "/dev/x", "FW", "FR", "PW", "PR", "a", "b"}, "serflash: options are for the console mode"},
        {"devsim", {"--baud", "abc"}, "devsim: --baud expects a number, not 'abc'"},
        {"braxel-station", {"--ports"}, "braxel-station: option '--ports' needs a value"},
        {"devsim", {"--link"}, "devsim: option '--link' needs a value"},
        {"devsim", {"--silent", "--silent"}, "devsim: option '--silent' is given twice"},
    };
    for (const Case& c : cases) {
        const CliRun r = withoutDisplay(c.program, c.args);
        EXPECT_EQ(r.code, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(c.says)) << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_EQ(r.out, QString()) << c.says.toStdString();
    }
}

// Help for every program and command, with the exit codes it can give; both forms
// of a value work, and a value that begins with "--" is taken when joined by '='.
TEST(Cli, HelpForEveryCommandAndBothFormsOfAValue) {
    struct Case {
        const char* program;
        QStringList args;
        const char* usage;
        const char* code; // an exit code line the help must hold
    };
    const Case cases[] = {
        {"braxel-cli", {"--help"}, "Usage: braxel-cli [options] COMMAND", "  130  cancelled"},
        {"braxel-cli", {"compile", "-h"}, "Usage: braxel-cli compile [options] CONFIG_FOLDER", "    1  the configuration"},
        {"braxel-cli", {"check", "--help"}, "Usage: braxel-cli check [options] CONFIG_FOLDER", "    1  the configuration"},
        {"braxel-cli", {"flash", "--help"}, "Usage: braxel-cli flash [options] CONFIG_FOLDER", "    8  the production record"},
        {"braxel-cli", {"records", "--help"}, "Usage: braxel-cli records [options]", "    8  the production record"},
        {"braxel-cli", {"inspect", "-h"}, "Usage: braxel-cli inspect [options] PORT", "    9  the device holds other"},
        {"braxel-cli", {"ports", "-h"}, "Usage: braxel-cli ports [options]", "    0  success"},
        {"serflash", {"-h"}, "Usage: serflash [options] PORT FW FR PW PR", "    7  the read-back differs"},
        {"braxel-station", {"--help"}, "Usage: braxel-station [options]", "  143  cancelled by SIGTERM"},
        {"devsim", {"--help"}, "Usage: devsim [options]", "    2  usage"},
    };
    for (const Case& c : cases) {
        const CliRun r = withoutDisplay(c.program, c.args);
        EXPECT_EQ(r.code, 0) << c.usage;
        EXPECT_TRUE(r.out.startsWith(c.usage)) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("Exit codes:\n") && r.out.contains(c.code)) << r.out.toStdString();
        EXPECT_EQ(r.err, QString()) << c.usage;
        // Where the files are, in words: never a folder of the machine that built it.
        if (QString(c.program) != "devsim") {
            EXPECT_TRUE(r.out.contains("Program folder: the folder BRAXEL_HOME names")) << r.out.toStdString();
        }
        EXPECT_FALSE(r.out.contains(QString(BRAXEL_BIN_DIR))) << r.out.toStdString();
        for (const QString& line : r.out.split('\n')) EXPECT_LE(line.size(), 80) << line.toStdString();
    }
    EXPECT_TRUE(withoutDisplay("serflash", {"--help"}).out.contains("\n  FIRMWARE_FILE  The firmware file.\n"));
    const CliRun braxel = withoutDisplay("braxel", {"--help"});
    EXPECT_EQ(braxel.code, 0);
    EXPECT_TRUE(braxel.out.contains("Program folder: the folder BRAXEL_HOME names")) << braxel.out.toStdString();
    for (const QStringList& since : {QStringList{"--since", "2026-12-01"}, QStringList{"--since=2026-12-01"}}) {
        const CliRun r = cli(QStringList{"records"} + since);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, "0 record(s)\n");
    }
    // "--label=--x" is a label; the folder is refused only after the options were taken.
    const CliRun label = cli({"flash", "/nowhere", "--ports=/dev/x", "--label=--x"});
    EXPECT_EQ(label.code, 2);
    EXPECT_TRUE(label.err.contains("'/nowhere' is not a folder")) << label.err.toStdString();
}

// braxel takes Qt's own options (-platform, -style) and passes over anything else.
TEST(Cli, BraxelStartsWithQtOptionsAndIgnoresOtherArguments) {
    QTemporaryDir home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRAXEL_HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.path());
    p.setProcessEnvironment(env);
    p.start(QString(BRAXEL_BIN_DIR) + "/braxel", {"-platform", "offscreen", "-style", "fusion", "--no-such-option"});
    ASSERT_TRUE(p.waitForStarted());
    // The program folder's data folders are made once the arguments were taken.
    waitUntil([&] { return QFileInfo::exists(home.path() + "/PROJECTS") || p.state() != QProcess::Running; });
    ASSERT_TRUE(QFileInfo::exists(home.path() + "/PROJECTS")) << p.readAllStandardError().toStdString();
#ifdef Q_OS_LINUX
    // Still running once its start is done: the window is up.
    waitUntil([&] { return p.state() != QProcess::Running || waitsForEvents(p.processId()); });
    EXPECT_FALSE(p.waitForFinished(0)) << p.readAllStandardError().toStdString();
#endif
    p.terminate();
    p.waitForFinished(5000);
    EXPECT_EQ(p.readAllStandardError(), QByteArray());
}

// devsim as a program: with no option it is a good, unprotected device, and an
// option given reaches the device.
TEST(Cli, DevsimProgramTakesItsOptions) {
    struct Case {
        QStringList args;
        const char* says;
    };
    for (const Case& c : {Case{{}, "Protection word: 0xA55A5AA5 (may be written)"},
                          Case{{"--protected", "12345678"}, "Protection word: 0x12345678 (protected: not writable)"}}) {
        QProcess sim;
        sim.start(QString(BRAXEL_BIN_DIR) + "/devsim", c.args);
        ASSERT_TRUE(waitUntil([&] { return sim.canReadLine(); })); // its port, on a line of its own
        const QString port = QString::fromUtf8(sim.readLine()).trimmed().section(' ', 1);
        ASSERT_FALSE(port.isEmpty());
        const CliRun r = cli({"inspect", port});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(c.says)) << r.out.toStdString();
        sim.terminate();
        sim.waitForFinished(5000);
    }
}

// An adapter that goes by --unplug-after is said and unlinked as one that is pulled;
// the signals that follow plug it back and pull it again, and devsim ends cleanly.
TEST(Cli, DevsimUnplugAfterSaysSoAndTakesLaterSignals) {
    QTemporaryDir dir;
    const QString link = dir.path() + "/line";
    QProcess sim;
    sim.start(QString(BRAXEL_BIN_DIR) + "/devsim", {"--link", link, "--unplug-after", "0"});
    QString said;
    auto heard = [&](const QString& line) {
        return waitUntil([&] {
            said += QString::fromUtf8(sim.readAllStandardOutput());
            return said.contains(line);
        });
    };
    ASSERT_TRUE(heard("PORT "));
    ASSERT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(cli({"inspect", link}).code, 3); // its first frame takes the adapter away
    ASSERT_TRUE(heard("ADAPTER gone"));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    ::kill(pid_t(sim.processId()), SIGALRM);
    ASSERT_TRUE(heard("ADAPTER back"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(cli({"inspect", link}).code, 0); // plugged back, it stays
    ::kill(pid_t(sim.processId()), SIGALRM);
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo(link).isSymLink(); }));
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(sim.readAllStandardError()), QString());
}

// The serial ports, for people and for scripts: the extra ports of BRAXEL_EXTRA_PORTS
// are listed after the system's, with no stable name of their own.
TEST(Cli, PortsListsEveryPortForPeopleAndScripts) {
    QTemporaryDir dir;
    writeFile(dir.path() + "/sim-port", "");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRAXEL_EXTRA_PORTS", dir.path() + "/sim-port");
    p.setProcessEnvironment(env);
    p.start(QString(BRAXEL_BIN_DIR) + "/braxel-cli", {"ports", "--json"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    const QJsonArray ports = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    ASSERT_FALSE(ports.isEmpty());
    const QJsonObject last = ports.last().toObject();
    EXPECT_EQ(last["port"].toString(), dir.path() + "/sim-port");
    EXPECT_TRUE(last["stable_name"].isNull());
    for (const char* key : {"description", "manufacturer", "serial_number"}) EXPECT_TRUE(last.contains(key)) << key;
    p.start(QString(BRAXEL_BIN_DIR) + "/braxel-cli", {"ports"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(dir.path() + "/sim-port\n"));
}

// The exit codes docs/formats.md lists are the programs' own table: the same codes,
// each in the words the programs' --help uses, a note in brackets after them at most.
TEST(Cli, ExitCodesAsDocumented) {
    QFile doc(BRAXEL_SOURCE_DIR "/docs/formats.md");
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(doc.readAll());
    const qsizetype at = text.indexOf("\n## Exit codes\n");
    ASSERT_GE(at, 0);
    const QString section = text.mid(at + 1).section("\n## ", 0, 0);
    std::map<int, QString> documented;
    static const QRegularExpression row(R"(^\| *(\d+) *\| *(.*?) *\|$)", QRegularExpression::MultilineOption);
    for (auto rows = row.globalMatch(section); rows.hasNext();) {
        const QRegularExpressionMatch r = rows.next();
        EXPECT_TRUE(documented.emplace(r.captured(1).toInt(), r.captured(2)).second) << "listed twice: " << r.captured(1).toStdString();
    }
    std::map<int, QString> programs;
    for (int n = 0; n < 256; ++n)
        if (const QString said = braxel::exitText(braxel::Exit(n)); !said.isEmpty()) programs[n] = said;

    auto codes = [](const std::map<int, QString>& table) {
        std::vector<int> c;
        for (const auto& entry : table) c.push_back(entry.first);
        return c;
    };
    EXPECT_EQ(codes(documented), codes(programs));
    for (const auto& [code, said] : programs) {
        const auto d = documented.find(code);
        if (d == documented.end()) continue; // reported above
        const QString rest = d->second.mid(said.size());
        EXPECT_TRUE(d->second.startsWith(said) && (rest.isEmpty() || (rest.startsWith(" (") && rest.endsWith(')'))))
            << code << ": documented \"" << d->second.toStdString() << "\", the programs say \"" << said.toStdString() << '"';
    }
}
