// braxel-cli flash and records: several simulated devices at once, the real
// program as a process, the records read back.
#include "comm/ParGenFile.h"
#include "common/FileHash.h"
#include "image/USaveBincc.h"
#include "production/Job.h"
#include "production_fixture.h"
#include "state/UComon.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <unistd.h>
#include <memory>
#include <vector>


// Three good devices, then a protected and an unplugged one among good ones: each
// ends as its own line says, none disturbs the others, every one has its record.
TEST_F(Production, ManyDevicesAtOnceEachWithItsRecord) {
    DevSim::Options good, isProtected, unplugged, silent, noisy;
    isProtected.protectionWord = 0x12345678;
    unplugged.unplugAfterFrames = 12;
    silent.silent = true;
    noisy.badChecksumReplies = 1; // its first reply, to the protection read, is damaged
    struct Case {
        const char* name;
        std::vector<DevSim::Options> line;
        int exit;
        QStringList outcomes;
        QString missingPort; // also given: a port that does not exist
    };
    const Case cases[] = {
        {"all good", {good, good, good}, 0, {"OK", "OK", "OK"}, {}},
        {"protected, unplugged and a damaged protection reply among good ones", {good, isProtected, unplugged, noisy}, 6,
         {"OK", "PROTECTION", "Unplugged", "OK"}, {}},
        {"a port that does not exist", {good}, 3, {"OK"}, home.file("ttyUSB7")},
        // Nothing answers: no device, not an unprotected one; nothing is written into the line.
        {"a silent port beside a good device", {silent, good}, 3, {"Device Not Found", "OK"}, {}},
    };
    int recordsBefore = 0, order = 41;
    for (const Case& c : cases) {
        auto sims = devices(c.line);
        const QString label = QString("order %1, line \"B\"").arg(++order);
        const QString given = ports(sims) + (c.missingPort.isEmpty() ? QString() : "," + c.missingPort);
        const CliRun r = cli({"flash", config(), "--ports", given, "--label", label});
        EXPECT_EQ(r.code, c.exit) << c.name << "\n" << r.out.toStdString() << r.err.toStdString();
        const int devicesGiven = int(c.line.size()) + (c.missingPort.isEmpty() ? 0 : 1);
        EXPECT_TRUE(r.out.contains(QString("SUMMARY : %1 device(s)").arg(devicesGiven))) << r.out.toStdString();
        EXPECT_TRUE(noReadBackFiles()) << c.name;
        EXPECT_EQ(readFile(config() + "/bin/bank2.bin").toHex(), "0900000900000303") << c.name;

        const QStringList lines = csv(env());
        ASSERT_EQ(lines.size(), 1 + recordsBefore + devicesGiven) << c.name;
        if (!c.missingPort.isEmpty()) {
            const auto missing = std::find_if(lines.begin(), lines.end(), [&](const QString& l) {
                return field(l, "port") == c.missingPort && field(l, "label") == label;
            });
            ASSERT_NE(missing, lines.end());
            EXPECT_EQ(field(*missing, "outcome"), "Device Not Found");
            EXPECT_EQ(field(*missing, "firmware_sha256"), braxel::fileSha256(home.file("MASTER/sim74390.sim")));
            EXPECT_EQ(field(*missing, "firmware_size"), "4096");
        }
        EXPECT_EQ(lines[0], records::DeviceRecord::columns().join(','));
        for (size_t i = 0; i < sims.size(); ++i) {
            const bool ok = c.outcomes[int(i)] == "OK";
            if (ok) {
                EXPECT_EQ(sims[i]->memory(0, 0x004000, 0x1000), firmware(0x1000)) << c.name << " " << i;
                EXPECT_EQ(sims[i]->memory(0, 0x024000, 8).toHex(), "0900000900000303") << c.name << " " << i;
            }
            QString line;
            for (const QString& l : lines)
                if (field(l, "port") == sims[i]->portPath() && field(l, "label") == label) line = l;
            ASSERT_FALSE(line.isEmpty()) << c.name << " " << i;
            EXPECT_EQ(field(line, "outcome"), c.outcomes[int(i)]) << c.name << " " << i;
            EXPECT_EQ(field(line, "configuration"), "Line 7");
            EXPECT_EQ(field(line, "hardware_type"), "GW74390-A1");
            EXPECT_EQ(field(line, "asked"), "FW FR PW PR");
            EXPECT_EQ(field(line, "firmware_sha256"), braxel::fileSha256(home.file("MASTER/sim74390.sim")));
            EXPECT_EQ(field(line, "firmware_size"), "4096");
            EXPECT_EQ(field(line, "image_sha256").size(), 64);
            EXPECT_EQ(field(line, "bytes_verified"), ok ? "4104" : "0") << c.name << " " << i;
            EXPECT_TRUE(line.contains(QString(",\"order %1, line \"\"B\"\"\",").arg(order))) << line.toStdString();
        }
        recordsBefore = lines.size() - 1;
    }
}

// Ctrl-C in the middle: every transfer stops, no read-back file stays, each device
// is recorded as cancelled, exit 130.
TEST_F(Production, CtrlCCancelsEveryDeviceAndRecordsIt) {
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x8000));
    DevSim::Options slow;
    slow.charUsec = 10e6 / 115200;
    auto sims = devices({slow, slow});
    QProcess p;
    start(p, {"flash", config(), "--ports", ports(sims)}, env());
    ASSERT_TRUE(waitUntil([&] { return sims[1]->readFrames >= 80; })); // in the read-back
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 130) << p.readAllStandardOutput().toStdString() << p.readAllStandardError().toStdString(); // a sanitizer's report too
    EXPECT_TRUE(noReadBackFiles());
    const QStringList lines = csv(env());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(field(lines[1], "outcome"), "Cancelled");
    EXPECT_EQ(field(lines[2], "outcome"), "Cancelled");
}

// The configuration's folder removed while the devices are written: the job was
// read whole before, so every device ends as its own transfer does, and no
// read-back needs the folder.
TEST_F(Production, ConfigurationRemovedDuringTheWriteChangesNoDevice) {
    DevSim::Options slow;
    slow.charUsec = 10e6 / 115200;
    auto sims = devices({slow, slow});
    QProcess p;
    start(p, {"flash", config(), "--ports", ports(sims)}, env());
    ASSERT_TRUE(waitUntil([&] { return sims[0]->writeFrames >= 3 && sims[1]->writeFrames >= 3; }));
    ASSERT_TRUE(QDir(config()).removeRecursively());
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString said = p.readAllStandardOutput() + p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("2 device(s), 2 OK")) << said.toStdString();
    for (const auto& sim : sims) EXPECT_EQ(sim->memory(0, 0x004000, 0x1000), firmware(0x1000));
    EXPECT_TRUE(noReadBackFiles());
}

// A job that cannot be written is the same job each time it is prepared from the
// same files: a caller comparing two sees no change, and the firmware is there
// whole (size and hash) beside the problem.
TEST_F(Production, ARefusedJobIsStable) {
    UComon::Set_Folders(home.path());
    QDir(config() + "/bin").removeRecursively();
    writeFile(config() + "/bin", "a file where the images go");
    const auto first = production::prepareJob({config(), Update_What::Both, true});
    const auto second = production::prepareJob({config(), Update_What::Both, true});
    ASSERT_TRUE(first->problem && second->problem);
    EXPECT_EQ(first->problem->kind, production::JobProblem::Kind::Not_Saved);
    EXPECT_EQ(*first->problem, *second->problem);
    EXPECT_TRUE(first->firmware.loaded);
    EXPECT_EQ(first->firmware.size, 0x1000);
    EXPECT_EQ(first->firmware.sha256, braxel::fileSha256(home.file("MASTER/sim74390.sim")));
    EXPECT_EQ(second->firmware.sha256, first->firmware.sha256);
    EXPECT_EQ(second->firmware.file, first->firmware.file);
}

// Wrong requests are refused before any device is touched.
TEST_F(Production, BadRequestsTouchNoDevice) {
    auto sims = devices({DevSim::Options()});
    const QString port = sims[0]->portPath();
    QStringList seventeen;
    for (int i = 0; i < 17; ++i) seventeen << QString("/dev/ttyX%1").arg(i);
    writeFile(home.file("PROJECTS/Eth/ParGen.xml"),
              "<Par_Gen><Hardware_Type>GW74390-A1 (with Ethernet Port)</Hardware_Type></Par_Gen>");
    expectAnswers({"flash"},
                  {
                      {"no ports", {config(), "--ports", ""}, 2, "empty port"},
                      {"a port twice", {config(), "--ports", port + "," + port}, 2, "twice"},
                      {"seventeen ports", {config(), "--ports", seventeen.join(',')}, 2, "at most 16"},
                      {"no such folder", {home.file("PROJECTS/None"), "--ports", port}, 2, "not a folder"},
                      {"Ethernet hardware", {home.file("PROJECTS/Eth"), "--ports", port}, 2, "Ethernet"},
                      {"unknown part", {config(), "--ports", port, "--what", "eeprom"}, 2, "--what"},
                  },
                  true);
    // The firmware file is looked for before any port is opened, and named in full.
    QFile::rename(home.file("MASTER/sim74390.sim"), home.file("MASTER/aside.sim"));
    const CliRun noFirmware = cli({"flash", config(), "--ports", port});
    EXPECT_EQ(noFirmware.code, 5) << noFirmware.err.toStdString();
    EXPECT_TRUE(noFirmware.err.contains(home.file("MASTER/sim74390.sim") + " does not exist")) << noFirmware.err.toStdString();
    QFile::rename(home.file("MASTER/aside.sim"), home.file("MASTER/sim74390.sim"));
    // An empty firmware file is the job's problem: no device gets a block of zeros recorded OK.
    writeFile(home.file("MASTER/sim74390.sim"), QByteArray());
    const CliRun emptyFirmware = cli({"flash", config(), "--ports", port});
    EXPECT_EQ(emptyFirmware.code, 5) << emptyFirmware.err.toStdString();
    EXPECT_TRUE(emptyFirmware.err.contains(home.file("MASTER/sim74390.sim") + " is empty")) << emptyFirmware.err.toStdString();
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x1000));
    // A damaged record file: nothing is written without a record.
    writeFile(home.file("records.sqlite"), QByteArray(4096, 'x'));
    const CliRun damaged = cli({"flash", config(), "--ports", port});
    EXPECT_EQ(damaged.code, 8);
    EXPECT_TRUE(damaged.err.contains("records.sqlite")) << damaged.err.toStdString();
    // A server address libpq refuses, named with its reason and never with its password.
    QProcessEnvironment e = env();
    QFile::remove(home.file("records.sqlite"));
    for (const char* url : {"postgresql://u:secret@[::1/db", "postgresql://u:secret@127.0.0.1/db?nosuch=1", "mysql://u@h/db",
                            "host=127.0.0.1 password='secret' sslmode=sometimes"}) {
        e.insert("BRAXEL_RECORDS", url);
        const CliRun r = cli({"flash", config(), "--ports", port}, e);
        EXPECT_EQ(r.code, 8) << url;
        EXPECT_TRUE(r.err.contains("BRAXEL_RECORDS '")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("secret")) << url << r.err.toStdString();
    }
    EXPECT_EQ(sims[0]->framesReceived, 0);
    // A configuration whose bin folder is gone: made again, and the device written.
    QDir(config() + "/bin").removeRecursively();
    const CliRun noBin = cli({"flash", config(), "--ports", port});
    EXPECT_EQ(noBin.code, 0) << noBin.out.toStdString() << noBin.err.toStdString();
    EXPECT_EQ(readFile(config() + "/bin/bank2.bin").toHex(), "0900000900000303");
}

// A value the dialog does not offer: check names it and what the image holds,
// compile writes the same image as ever and warns, flash refuses a serial one
// before any port is opened.
TEST_F(Production, ValuesOutsideTheListsAreSaid) {
    auto sims = devices({DevSim::Options()});
    const QByteArray good = ParGen::toXml(ParGenValues());
    auto with = [&](const char* from, const char* to) {
        QByteArray x = good;
        EXPECT_TRUE(x.contains(from)) << from;
        return x.replace(from, to);
    };
    struct Case {
        const char* name;
        QByteArray xml;
        const char* says; // the line check prints
        int flashExit;
    };
    const QByteArray ethernet = with("<Hardware_Type>GW74390-A1<", "<Hardware_Type>GW74390-B2<");
    const Case cases[] = {
        {"baud rate", with(">115200</SERIAL_RS485_0_BAUDRATE>", ">12345</SERIAL_RS485_0_BAUDRATE>"),
         "SERIAL_RS485_0_BAUDRATE = \"12345\": not offered by the dialog; bank2.bin holds 115200", 1},
        {"parity", with(">NONE</SERIAL_RS485_1_PARITY>", ">odd</SERIAL_RS485_1_PARITY>"),
         "SERIAL_RS485_1_PARITY = \"odd\": not offered by the dialog; bank2.bin holds NONE", 1},
        {"stop bits", with(">1 Stop Bits</SERIAL_RS485_0_STOPBITS>", ">3 Stop Bits</SERIAL_RS485_0_STOPBITS>"),
         "SERIAL_RS485_0_STOPBITS = \"3 Stop Bits\": not offered by the dialog; bank2.bin holds 1 Stop Bits", 1},
        {"data bits", with(">8 Data Bits</SERIAL_RS485_1_DATABITS>", ">9 Data Bits</SERIAL_RS485_1_DATABITS>"),
         "SERIAL_RS485_1_DATABITS = \"9 Data Bits\": not offered by the dialog; bank2.bin holds 8 Data Bits", 1},
        {"missing key", with("<SERIAL_RS485_1_DATABITS>8 Data Bits</SERIAL_RS485_1_DATABITS>", ""),
         "SERIAL_RS485_1_DATABITS: missing; bank2.bin holds 8 Data Bits", 1},
        {"declaration first", "<?xml version=\"1.0\"?>" + good,
         "ParGen.xml begins with an XML declaration, not the element Par_Gen: no key is read", 1},
        {"another root", QByteArray(good).replace("Par_Gen>", "Config>"),
         "ParGen.xml: the root element is <Config>, not <Par_Gen>; its keys are read all the same", 0},
        {"Ethernet key", QByteArray(ethernet).replace("<Ethernet_IP1>192<", "<Ethernet_IP1>300<"),
         "Ethernet_IP1 = \"300\": not offered by the dialog (0 to 255); bank1.bin holds 44", 2},
    };
    for (const Case& c : cases) {
        writeFile(config() + "/ParGen.xml", c.xml);
        const CliRun check = cli({"check", config()});
        EXPECT_EQ(check.code, 1) << c.name;
        // One line, whole (the declaration's is longer than shown here).
        EXPECT_TRUE(check.out.startsWith(c.says) && check.out.count('\n') == 1) << c.name << "\n" << check.out.toStdString();

        const CliRun compile = cli({"compile", config()});
        EXPECT_EQ(compile.code, 0) << c.name << compile.err.toStdString();
        EXPECT_EQ(compile.err, "warning: " + check.out) << c.name;
        const QByteArray bank1 = readFile(config() + "/bin/bank1.bin");
        EXPECT_EQ(readFile(config() + "/bin/bank2.bin").toHex(), "0900000900000303") << c.name;
        if (c.xml == cases[7].xml) {
            EXPECT_EQ(uint8_t(bank1[0x28]), 44);
        }

        const int before = sims[0]->framesReceived;
        const CliRun flash = cli({"flash", config(), "--ports", sims[0]->portPath()});
        EXPECT_EQ(flash.code, c.flashExit) << c.name << "\n" << flash.err.toStdString();
        if (c.flashExit == 1) {
            EXPECT_TRUE(flash.err.contains(QString("  ") + c.says)) << c.name << "\n" << flash.err.toStdString();
            EXPECT_TRUE(flash.err.contains("No device was touched.")) << c.name;
        }
        if (c.flashExit != 0) {
            EXPECT_EQ(sims[0]->framesReceived, before) << c.name;
        }
    }
    // A configuration as the dialog writes it, and none at all, are not refused.
    writeFile(config() + "/ParGen.xml", good);
    EXPECT_EQ(cli({"check", config()}).out, "OK\n");
    EXPECT_EQ(cli({"compile", config()}).err, "");
    QFile::remove(config() + "/ParGen.xml");
    const CliRun none = cli({"check", config()});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "no ParGen.xml: built-in defaults\n");
}

namespace {
// A terminal of the test's own: a tmux server on a private socket, its one window
// running a shell command, read as the user would see it.
class Tmux {
public:
    Tmux(int columns, int rows, const QString& command) : m_socket(QString("braxel-test-%1").arg(::getpid())) {
        run({"new-session", "-d", "-x", QString::number(columns), "-y", QString::number(rows), command});
    }
    ~Tmux() { run({"kill-server"}); }
    QString screen() const { return run({"capture-pane", "-p"}); }
    void resize(int columns) const { run({"resize-window", "-x", QString::number(columns)}); }
    void keys(const QString& keys) const { run({"send-keys", keys}); }

private:
    QString run(QStringList args) const {
        QProcess p;
        p.start("tmux", QStringList{"-L", m_socket, "-f", "/dev/null"} + args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    QString m_socket;
};

QString shellQuoted(const QString& s) { return "'" + QString(s).replace("'", "'\\''") + "'"; }
} // namespace

// A mixed run in an 80-column terminal with long device names: one live table
// redrawn in place (also after a resize and ^C), the final table inside 80
// columns, every failure with its reason, whole.
TEST_F(Production, TablesFitTheTerminalAndSayWhy) {
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x8000));
    DevSim::Options good, isProtected, unplugged, slow;
    isProtected.protectionWord = 0x12345678;
    unplugged.unplugAfterFrames = 30;
    slow.charUsec = 10e6 / 115200;
    auto sims = devices({good, isProtected, unplugged, slow});
    const QString byId = home.file("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285B");
    QDir().mkpath(QFileInfo(byId).path());
    QStringList ports;
    for (size_t i = 0; i < sims.size(); ++i) {
        ports << byId + QChar('I' + int(i)) + "-if00-port0";
        ASSERT_TRUE(QFile::link(sims[i]->portPath(), ports.last()));
    }
    ports << byId + "Z-if00-port0"; // plugged nowhere
    const QString command = QString("cd %1 && env BRAXEL_HOME=%1 TERM=xterm %2 flash %3 --ports %4; echo EXIT=$?.; sleep 600")
                                .arg(shellQuoted(home.path()), shellQuoted(QString(BRAXEL_BIN_DIR) + "/braxel-cli"),
                                     shellQuoted(config()), shellQuoted(ports.join(',')));
    Tmux terminal(80, 40, command);
    ASSERT_TRUE(waitUntil([&] { return sims[3]->writeFrames > 40; })) << terminal.screen().toStdString();
    terminal.resize(60);
    const int before = sims[3]->writeFrames;
    ASSERT_TRUE(waitUntil([&] { return sims[3]->writeFrames > before + 20; }));
    terminal.resize(80);
    // The good device has ended, the slow one still writes.
    ASSERT_TRUE(waitUntil([&] {
        const QString now = terminal.screen();
        return now.contains(QRegularExpression("BI-if00-port0 +OK ")) && now.contains("Write in Progress");
    })) << terminal.screen().toStdString();
    terminal.keys("C-c");
    // The full stop after the code: the shell's line is on the screen whole, and all before it.
    ASSERT_TRUE(waitUntil([&] { return terminal.screen().contains(QRegularExpression("EXIT=\\d+\\.")); }))
        << terminal.screen().toStdString();
    const QString screen = terminal.screen();
    const QStringList lines = screen.split('\n');
    for (const QString& l : lines) EXPECT_LE(l.size(), 80) << l.toStdString();
    EXPECT_EQ(screen.count("PHASE"), 1) << screen.toStdString();   // the live table, once
    EXPECT_EQ(screen.count("OUTCOME"), 1) << screen.toStdString(); // the final table
    EXPECT_FALSE(screen.contains("^C")) << screen.toStdString();
    EXPECT_TRUE(screen.contains("EXIT=130")) << screen.toStdString();
    // Each device's row shows the end of its name, where the names differ.
    for (const char* tail : {"A50285BI-if00-port0", "A50285BJ-if00-port0", "A50285BL-if00-port0", "A50285BZ-if00-port0"})
        EXPECT_EQ(screen.count(tail), 2) << tail << "\n" << screen.toStdString();
    // Reasons are broken between words, a long path inside itself.
    const QString words = QString(screen).replace("\n    ", " ").simplified();
    const QString tight = QString(screen).replace("\n    ", "");
    for (const QString& reason : {QString("protected: protection word 0x12345678"),
                                  QString("the port went away during the firmware write"),
                                  QString("cancelled by Ctrl-C during the firmware write"),
                                  ports.last() + ": no such port."})
        EXPECT_TRUE(words.contains(reason) || tight.contains(reason)) << reason.toStdString() << "\n" << screen.toStdString();
    const QString finalTable = screen.mid(screen.indexOf("OUTCOME"));
    EXPECT_TRUE(finalTable.contains(QRegularExpression("BL-if00-port0 +Cancelled +Cancelled +not started")))
        << finalTable.toStdString();
    // Outcomes stay whole: other columns narrow first.
    EXPECT_TRUE(finalTable.contains(QRegularExpression("BZ-if00-port0 +Device Not Found "))) << finalTable.toStdString();

    // The record at 80 columns: a table that fits, outcomes whole, the time's zone said,
    // each reason below its row.
    Tmux list(80, 40, QString("cd %1 && env BRAXEL_HOME=%1 TZ=XXX-03 %2 records; echo DONE.; sleep 600")
                          .arg(shellQuoted(home.path()), shellQuoted(QString(BRAXEL_BIN_DIR) + "/braxel-cli")));
    ASSERT_TRUE(waitUntil([&] { return list.screen().contains("DONE."); })) << list.screen().toStdString();
    const QString listed = list.screen();
    for (const QString& l : listed.split('\n')) EXPECT_LE(l.size(), 80) << l.toStdString();
    EXPECT_TRUE(listed.startsWith("Times in local time (XXX-03, UTC+03:00); --utc for UTC.")) << listed.toStdString();
    for (const char* outcome : {"Cancelled", "Device Not Found", "PROTECTION", "Unplugged"})
        EXPECT_TRUE(listed.contains(QRegularExpression(QString(" %1 ").arg(outcome)))) << outcome << "\n" << listed.toStdString();
    EXPECT_TRUE(QString(listed).replace("\n    ", " ").contains("protected: protection word 0x12345678")) << listed.toStdString();

    // The record keeps the texts whole.
    const QStringList records = csv(env());
    ASSERT_EQ(records.size(), 6);
    QStringList outcomes, reasons;
    for (const QString& r : records.mid(1)) outcomes << field(r, "outcome"), reasons << field(r, "reason");
    outcomes.sort();
    EXPECT_EQ(outcomes, QStringList({"Cancelled", "Device Not Found", "OK", "PROTECTION", "Unplugged"}));
    EXPECT_TRUE(reasons.contains(ports.last() + ": no such port. Is the adapter plugged in, and is the name right?"))
        << reasons.join('\n').toStdString();
}

// Without a terminal that can redraw (TERM=dumb, or a pipe) only plain lines; with
// --json standard output carries one document and nothing else.
TEST_F(Production, PlainLinesAndJson) {
    DevSim::Options isProtected;
    isProtected.protectionWord = 0x0BADF00D;
    auto sims = devices({DevSim::Options(), isProtected});
    const QString missing = home.file("ttyUSB9");
    QProcessEnvironment e = env();
    e.insert("TERM", "dumb");
    const CliRun r = cli({"flash", config(), "--ports", ports(sims) + "," + missing, "--no-read-back", "--json"}, e);
    EXPECT_EQ(r.code, 4) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("\x1b")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(sims[1]->portPath() + " : Protected: protection word 0x0BADF00D")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("SUMMARY : 3 device(s), 1 OK, 2 not OK")) << r.err.toStdString();
    QJsonParseError error;
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
    EXPECT_EQ(doc["exit"].toInt(), 4);
    EXPECT_EQ(doc["ok"].toInt(), 1);
    const QJsonArray list = doc["devices"].toArray();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]["outcome"].toString(), "OK");
    EXPECT_EQ(list[0]["asked"].toString(), "FW PW");
    EXPECT_EQ(list[0]["bytes_verified"].toInt(), 0); // a number still: not asked, not failed
    EXPECT_EQ(list[0]["firmware_size"].toInteger(), 4096);
    EXPECT_EQ(list[1]["reason"].toString(), "protected: protection word 0x0BADF00D");
    EXPECT_EQ(list[2]["outcome"].toString(), "Device Not Found");
    const CliRun listing = cli({"records"});
    EXPECT_TRUE(listing.out.contains(" not asked ")) << listing.out.toStdString();
    // A request refused before any device: the error as JSON too.
    const CliRun refused = cli({"flash", home.file("PROJECTS/None"), "--ports", sims[0]->portPath(), "--json"});
    EXPECT_EQ(refused.code, 2);
    const QJsonObject failure = QJsonDocument::fromJson(refused.out.toUtf8()).object();
    EXPECT_EQ(failure["exit"].toInt(), 2);
    EXPECT_TRUE(failure["error"].toString().contains("not a folder")) << refused.out.toStdString();
}

// Plain lines on request on a terminal that could redraw: --plain, or TERM=dumb. One
// line per device and phase, and not one escape code (a console that prints them as
// they are, a log of what the terminal showed); without either, the table is drawn in place.
TEST_F(Production, PlainLinesOnRequestInATerminal) {
    auto sims = devices({DevSim::Options()});
    const QString port = sims[0]->portPath();
    const struct {
        const char* how;
        bool plain;
    } cases[] = {{"TERM=xterm %1 flash %2 --ports %3 --plain", true}, {"TERM=dumb %1 flash %2 --ports %3", true},
                 {"TERM=xterm %1 flash %2 --ports %3", false}};
    for (const auto& c : cases) {
        // script(1) gives the program a terminal and hands on what it wrote there, byte for byte.
        const QString command = QString("env ") + QString(c.how).arg(shellQuoted(QString(BRAXEL_BIN_DIR) + "/braxel-cli"),
                                                                     shellQuoted(config()), shellQuoted(port));
        QProcess p;
        p.setProcessEnvironment(env());
        p.start("script", {"-qec", command, "/dev/null"});
        ASSERT_TRUE(p.waitForFinished(60000)) << c.how;
        const QByteArray shown = p.readAllStandardOutput();
        EXPECT_EQ(p.exitCode(), 0) << c.how << "\n" << shown.toStdString();
        EXPECT_EQ(!shown.contains('\x1b'), c.plain) << c.how << "\n" << shown.toStdString();
        if (c.plain) {
            EXPECT_TRUE(shown.contains((port + " : ").toUtf8())) << c.how << "\n" << shown.toStdString();
        }
    }
}

// One table both ways: every text that has a code comes back from its code.
TEST(SerialBlock, EveryCodeDecodesToItsText) {
    using F = TSaveBincc::Bank2_Field;
    struct Field {
        F field;
        uint8_t (*encode)(const QString&);
        int codes;
    };
    const Field fields[] = {{F::Baudrate, TSaveBincc::Get_Baudrate_Bank2, 11},
                            {F::Parity, TSaveBincc::Get_Parity_Bank2, 3},
                            {F::StopBits, TSaveBincc::Get_StopBits_Bank2, 2},
                            {F::DataBits, TSaveBincc::Get_DataBits_Bank2, 4}};
    for (const Field& f : fields) {
        EXPECT_EQ(TSaveBincc::Bank2_Codes(f.field).size(), f.codes);
        for (const QString& text : TSaveBincc::Bank2_Codes(f.field))
            EXPECT_EQ(TSaveBincc::Bank2_Text(f.field, f.encode(text)), text) << text.toStdString();
        EXPECT_EQ(TSaveBincc::Bank2_Text(f.field, uint8_t(f.codes)), std::nullopt);
        EXPECT_EQ(TSaveBincc::Bank2_Text(f.field, 0xFF), std::nullopt);
    }
    EXPECT_EQ(TSaveBincc::Get_Baudrate_Bank2("76800"), 10);
    EXPECT_EQ(TSaveBincc::Get_Parity_Bank2("ODD"), 2);
    EXPECT_EQ(TSaveBincc::Bank2_Offset(0, F::DataBits), 6);
    EXPECT_EQ(TSaveBincc::Bank2_Offset(1, F::StopBits), 5);
}

// What a device holds, read back: written by a real serflash run and preloaded.
TEST_F(Production, DeviceCheckSaysWhatADeviceHolds) {
    // Firmware files in MASTER: the device holds the second; a third shares its start.
    writeFile(home.file("MASTER/older.sim"), firmware(0x800).replace(0x100, 1, "\x5A"));
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x1000));
    ParGenValues values;
    values.RS485[0].Baudrate = "9600";
    values.RS485[1].Parity = "EVEN";
    writeFile(config() + "/ParGen.xml", ParGen::toXml(values));
    auto sims = devices({DevSim::Options(), DevSim::Options(), DevSim::Options()});
    // Device 0: written by braxel-cli flash (the serflash core) from this configuration.
    ASSERT_EQ(cli({"flash", config(), "--ports", sims[0]->portPath()}).code, 0);
    // The same firmware under a second name: the device holds both.
    writeFile(home.file("MASTER/sim74390-copy.sim"), firmware(0x1000));
    // Device 1: preloaded with other settings and a firmware that is in no file.
    sims[1]->setMemory(0, 0x024000, QByteArray::fromHex("0502010A01000200"));
    sims[1]->setMemory(0, 0x004000, firmware(0x400));
    // Device 2: erased; an unknown code in its first byte.
    sims[2]->setMemory(0, 0x024000, QByteArray::fromHex("0BFFFFFFFFFFFFFF"));
    const int writesBefore[] = {sims[0]->writeFrames, sims[1]->writeFrames, sims[2]->writeFrames};

    struct Case {
        int device;
        QStringList extra;
        int exit;
        std::function<void(const QJsonObject&)> check;
    };
    const Case cases[] = {
        {0, {"--config", config(), "--master"}, 0,
         [](const QJsonObject& o) {
             EXPECT_EQ(o["protection_word"].toString(), "0xA55A5AA5");
             EXPECT_TRUE(o["writable"].toBool());
             EXPECT_EQ(o["configuration"]["raw"].toString(), "0500000901000303");
             EXPECT_EQ(o["configuration"]["rs485_0"]["baudrate"].toString(), "9600");
             EXPECT_EQ(o["configuration"]["rs485_1"]["parity"].toString(), "EVEN");
             EXPECT_TRUE(o["matches_config"].toBool());
             EXPECT_TRUE(o["differences"].toArray().isEmpty());
             EXPECT_EQ(o["firmware_file"].toString(), "sim74390-copy.sim");
             EXPECT_EQ(o["firmware_files"].toArray(), (QJsonArray{"sim74390-copy.sim", "sim74390.sim"}));
         }},
        {1, {"--config", config(), "--master"}, 9,
         [](const QJsonObject& o) {
             EXPECT_FALSE(o["matches_config"].toBool());
             const QJsonArray d = o["differences"].toArray();
             ASSERT_EQ(d.size(), 5); // rs485_1 parity and stop bits agree
             EXPECT_EQ(d[0].toObject(), (QJsonObject{{"port", "rs485_0"}, {"field", "parity"}, {"device", "ODD"},
                                                     {"config", "NONE"}}));
             EXPECT_TRUE(o["firmware_file"].isNull());
             EXPECT_EQ(o["closest_agreeing_bytes"].toInt(), 0x400);
         }},
        {2, {"--config", config()}, 9,
         [](const QJsonObject& o) {
             EXPECT_FALSE(o["configuration"]["erased"].toBool());
             EXPECT_TRUE(o["configuration"]["rs485_0"]["baudrate"].isNull()); // code 11: no text, never guessed
             EXPECT_TRUE(o["configuration"]["rs485_1"]["data_bits"].isNull());
             EXPECT_TRUE(o["differences"].toArray()[0].toObject()["device"].isNull());
             EXPECT_FALSE(o.contains("firmware_file"));
         }},
    };
    for (const Case& c : cases) {
        const CliRun r = cli(QStringList{"inspect", sims[c.device]->portPath(), "--json"} + c.extra);
        EXPECT_EQ(r.code, c.exit) << c.device << r.err.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        EXPECT_EQ(o["port"].toString(), sims[c.device]->portPath());
        c.check(o);
    }
    // The text form of an erased block says so.
    sims[2]->setMemory(0, 0x024000, QByteArray(8, '\xFF'));
    const CliRun erased = cli({"inspect", sims[2]->portPath()});
    EXPECT_EQ(erased.code, 0);
    EXPECT_TRUE(erased.out.contains("erased: no configuration written")) << erased.out.toStdString();
    EXPECT_TRUE(erased.out.contains("unknown code 255 (byte 0)")) << erased.out.toStdString();
    // An erased firmware area agrees with no file in one byte: no "closest" file is named.
    const CliRun blank = cli({"inspect", sims[2]->portPath(), "--master"});
    EXPECT_TRUE(blank.out.contains("Firmware:        none of MASTER (not one byte agrees)")) << blank.out.toStdString();

    // Checking a device sends read frames only.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sims[i]->writeFrames, writesBefore[i]) << i;
        EXPECT_EQ(sims[i]->eraseFrames, 0) << i;
    }
}

// A device's settings saved as a new configuration: it compiles to exactly the
// block the device holds; names that are not a new configuration are refused
// before the device is asked anything, and nothing is made.
TEST_F(Production, DeviceSettingsSavedAsAConfiguration) {
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x800));
    ParGenValues values; // every serial field off its default
    values.RS485[0] = {"76800", "ODD", "2 Stop Bits", "7 Data Bits"};
    values.RS485[1] = {"1200", "EVEN", "2 Stop Bits", "5 Data Bits"};
    writeFile(config() + "/ParGen.xml", ParGen::toXml(values));
    auto sims = devices({DevSim::Options(), DevSim::Options()});
    ASSERT_EQ(cli({"flash", config(), "--ports", sims[0]->portPath()}).code, 0);
    const QByteArray held = sims[0]->memory(0, 0x024000, TSaveBincc::Bank2_Size);
    const int writes = sims[0]->writeFrames;

    const CliRun saved = cli({"inspect", sims[0]->portPath(), "--save-config", "Replacement"});
    ASSERT_EQ(saved.code, 0) << saved.err.toStdString();
    EXPECT_TRUE(saved.out.contains("Saved as:        Replacement (GW74390-A1)")) << saved.out.toStdString();
    const QString made = home.file("PROJECTS/Replacement");
    EXPECT_TRUE(QFileInfo(made + "/bin").isDir());
    const ParGenValues read = ParGen::readForDialog(made + "/ParGen.xml");
    EXPECT_EQ(read.Hardware_Type, "GW74390-A1");
    EXPECT_EQ(read.RS485[0].Baudrate, "76800");
    EXPECT_EQ(read.RS485[1].DataBits, "5 Data Bits");
    EXPECT_EQ(read.IP, ParGenValues().IP); // not held by the device: a new configuration's value
    ASSERT_EQ(cli({"compile", made}).code, 0);
    EXPECT_EQ(readFile(made + "/bin/bank2.bin"), held);

    // The hardware type asked for goes into the file; the block is the same.
    const CliRun b2 = cli({"inspect", sims[0]->portPath(), "--save-config", "B2", "--hardware", "GW74390-B2", "--json"});
    ASSERT_EQ(b2.code, 0) << b2.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(b2.out.toUtf8()).object()["saved_config"].toObject()["hardware_type"].toString(), "GW74390-B2");
    EXPECT_EQ(ParGen::readForDialog(home.file("PROJECTS/B2/ParGen.xml")).Hardware_Type, "GW74390-B2");

    const QStringList before = QDir(home.file("PROJECTS")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const int framesBefore = sims[0]->framesReceived;
    expectAnswers({"inspect", sims[0]->portPath()},
                  {
                      {"parent folder", {"--save-config", ".."}, 2, "cannot be a configuration's name"},
                      {"outside PROJECTS", {"--save-config", "../Escaped"}, 2, "cannot be a configuration's name"},
                      {"existing, other case: its own spelling", {"--save-config", "replacement"}, 2, "named 'Replacement' already exists"},
                      // As Windows takes folder names: a configuration made here opens there.
                      {"a trailing space", {"--save-config", "Line 8 "}, 2, "cannot be a configuration's name"},
                      {"a trailing dot", {"--save-config", "trail."}, 2, "cannot be a configuration's name"},
                      {"a device name", {"--save-config", "CON"}, 2, "cannot be a configuration's name"},
                      {"a device name with an extension", {"--save-config", "com1.cfg"}, 2, "cannot be a configuration's name"},
                      {"empty name", {"--save-config", ""}, 2, "needs a name"},
                      {"unknown hardware", {"--save-config", "New", "--hardware", "GW1"}, 2, "--hardware must be one of"},
                      {"hardware alone", {"--hardware", "GW74390-B2"}, 2, "--hardware goes with --save-config"},
                  },
                  true);
    EXPECT_EQ(sims[0]->framesReceived, framesBefore); // refused before the device was asked
    // An erased device holds no settings to save.
    const CliRun erased = cli({"inspect", sims[1]->portPath(), "--save-config", "Blank"});
    EXPECT_EQ(erased.code, 1);
    EXPECT_TRUE(erased.err.contains("holds no configuration")) << erased.err.toStdString();
    EXPECT_EQ(QDir(home.file("PROJECTS")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/Escaped"));
    EXPECT_EQ(sims[0]->writeFrames, writes);
    EXPECT_EQ(sims[1]->writeFrames + sims[1]->eraseFrames, 0);
}

// A device that is silent, protected, damaged on the line or gone; bad requests.
TEST_F(Production, DeviceCheckOfDevicesThatGoWrong) {
    DevSim::Options silent, isProtected, badReplies, unplugged;
    silent.silent = true;
    isProtected.protectionWord = 0x12345678;
    badReplies.badChecksumReplies = 1000;
    unplugged.unplugAfterFrames = 3;
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x4000));
    auto sims = devices({silent, isProtected, badReplies, unplugged});
    expectAnswers({"inspect"},
                  {
                      {"silent device", {sims[0]->portPath()}, 3, "no reply to the protection read"},
                      {"protected device", {sims[1]->portPath()}, 0, "0x12345678 (protected: not writable)"},
                      {"wrong checksums", {sims[2]->portPath()}, 6, "failed after its retries"},
                      {"port vanishes mid-read", {sims[3]->portPath(), "--master"}, 6, "failed"},
                      {"no such port", {home.file("ttyUSB9")}, 3, "no such port"},
                      {"no configuration folder", {sims[1]->portPath(), "--config", home.file("none")}, 2, "not a folder"},
                  },
                  false);
    // With --json, a failure is one JSON object on stdout too.
    const CliRun silentJson = cli({"inspect", sims[0]->portPath(), "--json"});
    EXPECT_EQ(silentJson.code, 3);
    const QJsonObject failed = QJsonDocument::fromJson(silentJson.out.toUtf8()).object();
    EXPECT_EQ(failed["exit"].toInt(), 3) << silentJson.out.toStdString();
    EXPECT_TRUE(failed["error"].toString().contains("no reply to the protection read")) << silentJson.out.toStdString();
    // A configuration folder without ParGen.xml compares with the defaults.
    const CliRun defaults = cli({"inspect", sims[1]->portPath(), "--config", config(), "--json"});
    EXPECT_EQ(defaults.code, 9); // the device's block is erased
    EXPECT_EQ(QJsonDocument::fromJson(defaults.out.toUtf8()).object()["differences"].toArray().size(), 8);
    // For people, in one line.
    const CliRun erased = cli({"inspect", sims[1]->portPath(), "--config", config()});
    EXPECT_EQ(erased.code, 9);
    EXPECT_TRUE(erased.out.contains("Compared with " + config() + ": the device holds no configuration (its block is erased)\n"))
        << erased.out.toStdString();
    EXPECT_FALSE(erased.out.contains("baudrate: device")) << erased.out.toStdString();
    // An empty MASTER folder.
    QFile::remove(home.file("MASTER/sim74390.sim"));
    const CliRun empty = cli({"inspect", sims[1]->portPath(), "--master"});
    EXPECT_EQ(empty.code, 5);
    EXPECT_TRUE(empty.err.contains("no firmware files")) << empty.err.toStdString();
    for (const auto& s : sims) {
        EXPECT_EQ(s->writeFrames, 0);
        EXPECT_EQ(s->eraseFrames, 0);
    }
}
