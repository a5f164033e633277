// The record as a journal: whatever stops a run (a signal, a kill, a closed pipe,
// another writer), every device that received a frame has exactly one record, no
// read-back file outlives the next opening of the store, and the record's phases
// agree with what the device holds.
#include "production/Line.h"
#include "production/PortList.h"
#include "production_fixture.h"
#include "record_counts.h"
#include "records/RecordView.h"
#include "serflash/AutoSequence.h"
#include "serflash/SerialSystem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QSqlError>
#include <QTemporaryDir>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {


class Journal : public Production {
protected:
    // The records of one label, by port.
    std::multimap<QString, QString> recordsOf(const QStringList& lines, const QString& label) const {
        std::multimap<QString, QString> byPort;
        for (const QString& line : lines.mid(1))
            if (field(line, "label") == label) byPort.insert({field(line, "port"), line});
        return byPort;
    }
    // What the record says was done is what the device holds.
    void expectMemoryAgrees(const DevSim& sim, const QString& line, const QByteArray& fw) const {
        const QString f = field(line, "firmware"), p = field(line, "project");
        if (f == "Read in Progress..." || f == "OK" || f == "Error After Read") {
            EXPECT_EQ(sim.memory(0, 0x004000, int(fw.size())), fw) << line.toStdString();
        }
        if (p == "Waiting..." || p == "Not Used" || p == "PROTECTION") {
            EXPECT_EQ(sim.memory(0, 0x024000, 128), QByteArray(128, '\xFF')) << line.toStdString();
        }
        if (p == "OK") {
            EXPECT_EQ(sim.memory(0, 0x024000, 8), readFile(config() + "/bin/bank2.bin")) << line.toStdString();
        }
    }
};

} // namespace

// SIGTERM and SIGHUP cancel (143, 129), a second signal ends at once and SIGKILL
// leaves no chance: the records of the last two are completed as Interrupted by
// the next program that opens the store, which also removes their read-back files.
TEST_F(Journal, EveryWayALineStopsLeavesOneRecordPerDevice) {
    const QByteArray fw = firmware(0x2000);
    writeFile(home.file("MASTER/sim74390.sim"), fw);
    struct Case {
        const char* name;
        std::vector<int> stops;
        int exit; // -1: killed; 0: 130 or 143
        const char* outcome;
    };
    const Case cases[] = {
        {"SIGTERM", {SIGTERM}, 143, "Cancelled"},
        {"SIGHUP", {SIGHUP}, 129, "Cancelled"},
        // Two of one kind may merge into one delivery; two kinds never do. Whichever
        // is taken first gives the code.
        {"SIGINT and SIGTERM at once", {SIGINT, SIGTERM}, 0, "Interrupted"},
        {"SIGKILL", {SIGKILL}, -1, "Interrupted"},
    };
    for (const Case& c : cases) {
        DevSim::Options slow;
        slow.charUsec = 10e6 / 115200;
        auto sims = devices({slow, slow, slow});
        QProcess p;
        start(p, {"flash", config(), "--ports", ports(sims), "--label", c.name}, env());
        // In the firmware's read-back: a read-back file exists.
        ASSERT_TRUE(waitUntil([&] { return sims[0]->readFrames > 10; })) << c.name;
        for (int sig : c.stops) ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(20000)) << c.name;
        if (c.exit >= 0) {
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.name;
            if (c.exit) EXPECT_EQ(p.exitCode(), c.exit) << c.name << p.readAllStandardOutput().toStdString();
            else EXPECT_TRUE(p.exitCode() == 130 || p.exitCode() == 143) << p.exitCode();
        } else {
            EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << c.name;
        }
        const QStringList lines = csv(env()); // the next program to open the store
        EXPECT_TRUE(noReadBackFiles()) << c.name;
        const auto byPort = recordsOf(lines, c.name);
        for (const auto& sim : sims) {
            ASSERT_GT(sim->framesReceived, 0) << c.name;
            ASSERT_EQ(byPort.count(sim->portPath()), 1u) << c.name << " " << sim->portPath().toStdString();
            const QString line = byPort.find(sim->portPath())->second;
#if defined(__SANITIZE_THREAD__)
            // The thread sanitizer hands signals over late, at points of its own: the
            // second may come after the devices were cancelled. The other builds hold
            // the strict order.
            if (c.stops.size() > 1) {
                EXPECT_TRUE(field(line, "outcome") == "Interrupted" || field(line, "outcome") == "Cancelled") << line.toStdString();
            } else
#endif
            EXPECT_EQ(field(line, "outcome"), QString(c.outcome)) << line.toStdString();
            EXPECT_FALSE(field(line, "reason").isEmpty()) << line.toStdString();
            EXPECT_EQ(field(line, "stored"), "local");
            expectMemoryAgrees(*sim, line, fw);
        }
    }
}

// serflash --console is one device of the same journal: Ctrl-C and SIGTERM cancel
// with a summary, and a closed output is no reason to stop writing the device.
TEST_F(Journal, SerflashConsoleStopsLikeTheLine) {
    const QByteArray fw = firmware(0x2000);
    writeFile(home.file("MASTER/sim74390.sim"), fw);
    writeFile(config() + "/bin/bank2.bin", QByteArray::fromHex("0900000900000303"));
    const QString serflash = QString(BRAXEL_BIN_DIR) + "/serflash";
    const QStringList files{home.file("MASTER/sim74390.sim"), config() + "/bin/bank2.bin"};
    for (const auto& [sig, exit] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        DevSim::Options slow;
        slow.charUsec = 10e6 / 115200;
        auto sims = devices({slow});
        QProcess p;
        p.setProcessEnvironment(env());
        p.start(serflash, QStringList{"--console", sims[0]->portPath(), "FW", "FR", "PW", "PR"} + files);
        ASSERT_TRUE(waitUntil([&] { return sims[0]->readFrames > 10; }));
        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(20000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(p.exitCode(), exit) << out.toStdString();
        EXPECT_TRUE(out.contains("SUMMARY : ") && out.contains("(cancelled by ")) << out.toStdString();
        EXPECT_TRUE(noReadBackFiles());
        const QStringList lines = csv(env());
        const QString line = lines.last();
        EXPECT_EQ(field(line, "port"), sims[0]->portPath());
        EXPECT_EQ(field(line, "outcome"), "Cancelled");
        EXPECT_EQ(field(line, "version"), QString("serflash ") + braxel::kSerflashVersion);
        expectMemoryAgrees(*sims[0], line, fw);
    }
    // `| head -1`: the reader goes away after the first line; the device is written all the same.
    writeFile(config() + "/ParGen.xml", "<ParGen><Hardware_Type>GW74390-A1</Hardware_Type></ParGen>");
    auto sims = devices({DevSim::Options()});
    QProcess shell;
    shell.setProcessEnvironment(env());
    shell.start("bash", {"-c", "\"$0\" --console \"$1\" FW FR PW PR \"$2\" \"$3\" | head -1 >/dev/null; "
                               "exit ${PIPESTATUS[0]}",
                         serflash, sims[0]->portPath(), files[0], files[1]});
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_TRUE(noReadBackFiles());
    const QString line = csv(env()).last();
    EXPECT_EQ(field(line, "outcome"), "OK") << line.toStdString();
    EXPECT_EQ(field(line, "hardware_type"), "GW74390-A1"); // the configuration's, as the line records it
    expectMemoryAgrees(*sims[0], line, fw);
    EXPECT_EQ(sims[0]->memory(0, 0x004000, int(fw.size())), fw);
}

// Two programs write one store at once, and a store kept before the journal is
// upgraded in place with every record it held.
TEST_F(Journal, TwoWritersAtOnceAndAnOldStoreUpgraded) {
    {
        // The layout of the first record: twenty columns, the uid and the sent mark.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "old-store");
        db.setDatabaseName(home.file("records.sqlite"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE records (uid TEXT PRIMARY KEY, time TEXT NOT NULL, station TEXT, port TEXT,"
                           " label TEXT, configuration TEXT, hardware_type TEXT, firmware_file TEXT, firmware_sha256 TEXT,"
                           " image_file TEXT, image_sha256 TEXT, asked TEXT, init TEXT, firmware TEXT, project TEXT,"
                           " outcome TEXT, bytes_written BIGINT, bytes_verified BIGINT, seconds DOUBLE PRECISION,"
                           " blocks_retried BIGINT, version TEXT, sent INTEGER NOT NULL DEFAULT 1)"));
        ASSERT_TRUE(q.exec("INSERT INTO records VALUES ('old-1', '2026-12-01T08:00:00.000Z', 'vm', '/dev/ttyUSB0', 'lot 1',"
                           " 'Line 7', 'GW74390-A1', 'f', '', 'i', '', 'FW FR PW PR', 'OK', 'OK', 'OK', 'OK', 32776,"
                           " 32776, 15.2, 0, 'braxel-cli 2.003', 1)"));
        db.close();
    }
    QSqlDatabase::removeDatabase("old-store");
    auto sims = devices({DevSim::Options(), DevSim::Options(), DevSim::Options(), DevSim::Options()});
    QProcess a, b;
    start(a, {"flash", config(), "--ports", sims[0]->portPath() + "," + sims[1]->portPath(), "--label", "A"}, env());
    start(b, {"flash", config(), "--ports", sims[2]->portPath() + "," + sims[3]->portPath(), "--label", "B"}, env());
    ASSERT_TRUE(a.waitForFinished(60000) && b.waitForFinished(60000));
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardOutput().toStdString() << a.readAllStandardError().toStdString();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardOutput().toStdString() << b.readAllStandardError().toStdString();
    const QStringList lines = csv(env());
    ASSERT_EQ(lines.size(), 1 + 1 + 4);
    EXPECT_EQ(field(lines[1], "uid"), "old-1");
    EXPECT_EQ(field(lines[1], "label"), "lot 1");
    EXPECT_EQ(field(lines[1], "stored"), "local");
    std::set<QString> uids;
    for (const QString& line : lines.mid(1)) uids.insert(field(line, "uid"));
    EXPECT_EQ(uids.size(), 5u);
    EXPECT_EQ(recordsOf(lines, "A").size(), 2u);
    EXPECT_EQ(recordsOf(lines, "B").size(), 2u);
    // The same records for scripts: an object per record, keyed by the columns.
    const QJsonArray json = QJsonDocument::fromJson(cli({"records", "--json"}).out.toUtf8()).array();
    ASSERT_EQ(json.size(), 5);
    EXPECT_EQ(json[0].toObject().keys().size(), records::DeviceRecord::columns().size());
    EXPECT_EQ(json[0].toObject()["uid"].toString(), "old-1");
    EXPECT_EQ(json[0].toObject()["bytes_verified"].toInteger(), 32776);
}

// A journal of the layout before the firmware's size: read as it is by a reader (which
// upgrades nothing), the size unknown; then opened by a writer, which adds the column
// and keeps every row. The old row's size stays unknown, the new one's is the file's.
TEST_F(Journal, AJournalWithoutTheFirmwareSizeGainsIt) {
    const QString file = records::defaultRecordsFile(home.path());
    QString error;
    {
        records::RecordStore made;
        ASSERT_TRUE(made.open(file, QString(), &error)) << error.toStdString();
    }
    {
        // Layout 2 as it was: the same table, indexes and sums, without the column.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "layout-2");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("ALTER TABLE records DROP COLUMN firmware_size") && q.exec("PRAGMA user_version = 2"));
        ASSERT_TRUE(q.exec("INSERT INTO records (uid, time, station, port, label, configuration, firmware_sha256, outcome,"
                           " bytes_written, version) VALUES ('old-2', '2026-12-01T08:00:00.000Z', 'vm', '/dev/ttyUSB0',"
                           " 'lot 2', 'Line 7', 'ab', 'OK', 4096, 'braxel-cli 2.003')"));
        db.close();
    }
    QSqlDatabase::removeDatabase("layout-2");
    {
        records::RecordView view;
        ASSERT_TRUE(view.open(file, QString(), &error)) << error.toStdString();
        QList<records::DeviceRecord> rows;
        qint64 total = 0;
        ASSERT_TRUE(view.page(records::RecordFilter(), 0, 10, &rows, &total, &error)) << error.toStdString();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].uid, "old-2");
        EXPECT_EQ(rows[0].label, "lot 2");
        EXPECT_EQ(rows[0].firmware_size, std::nullopt);
    }
    auto sims = devices({DevSim::Options()});
    const CliRun flashed = cli({"flash", config(), "--ports", sims[0]->portPath(), "--label", "lot 3"});
    ASSERT_EQ(flashed.code, 0) << flashed.out.toStdString() << flashed.err.toStdString();
    const QStringList lines = csv(env());
    ASSERT_EQ(lines.size(), 1 + 2);
    EXPECT_EQ(field(lines[1], "uid"), "old-2");
    EXPECT_EQ(field(lines[1], "bytes_written"), "4096");
    EXPECT_EQ(field(lines[1], "firmware_size"), "");
    EXPECT_EQ(field(lines[2], "firmware_size"), "4096");
    const QJsonArray json = QJsonDocument::fromJson(cli({"records", "--json"}).out.toUtf8()).array();
    ASSERT_EQ(json.size(), 2);
    EXPECT_TRUE(json[0].toObject()["firmware_size"].isNull());
    EXPECT_EQ(json[1].toObject()["firmware_size"].toInteger(), 4096);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "layout-3");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT (SELECT user_version FROM pragma_user_version), typeof(firmware_size) FROM records"
                           " WHERE uid = 'old-2'") && q.next());
        EXPECT_EQ(q.value(0).toInt(), 3);
        EXPECT_EQ(q.value(1).toString(), "null");
        db.close();
    }
    QSqlDatabase::removeDatabase("layout-3");
}

// A store that cannot be used stops every writer before any port is opened.
TEST_F(Journal, AStoreThatCannotBeUsedTouchesNoDevice) {
    auto sims = devices({DevSim::Options()});
    writeFile(config() + "/bin/bank2.bin", QByteArray::fromHex("0900000900000303"));
    const QString serflash = QString(BRAXEL_BIN_DIR) + "/serflash";
    auto both = [&](const char* what, const char* says) {
        const CliRun f = cli({"flash", config(), "--ports", sims[0]->portPath()});
        EXPECT_EQ(f.code, 8) << what << f.err.toStdString();
        EXPECT_TRUE(f.err.contains(says)) << what << f.err.toStdString();
        QProcess s;
        s.setProcessEnvironment(env());
        s.start(serflash, {"--console", sims[0]->portPath(), "FW", "FR", "PW", "PR", home.file("MASTER/sim74390.sim"),
                           config() + "/bin/bank2.bin"});
        ASSERT_TRUE(s.waitForFinished(60000));
        const QString err = QString::fromUtf8(s.readAllStandardError());
        EXPECT_EQ(s.exitCode(), 8) << what << err.toStdString();
        EXPECT_TRUE(err.contains(says)) << what << err.toStdString();
    };
    // Held by another program beyond the time limit.
    ASSERT_EQ(cli({"records"}).code, 0);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "holder");
        db.setDatabaseName(home.file("records.sqlite"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("BEGIN EXCLUSIVE"));
        both("locked", "records.sqlite");
        q.exec("ROLLBACK");
        db.close();
    }
    QSqlDatabase::removeDatabase("holder");
    // Damaged.
    QFile::remove(home.file("records.sqlite"));
    writeFile(home.file("records.sqlite"), QByteArray(4096, 'x'));
    both("damaged", "records.sqlite");
    EXPECT_EQ(sims[0]->framesReceived, 0);
}

// What may not be read is said so, never taken for nothing: a program folder or a
// journal that cannot be read is exit 8 ("cannot be read"), never "0 record(s)"; a
// configuration folder that cannot be read is exit 2, not "not a folder"; a program
// folder that cannot be written stops flash before any port is opened. As root, the
// programs run as nobody (root reads anything); otherwise as this user.
TEST_F(Journal, WhatCannotBeReadIsSaidSoNeverEmpty) {
    auto sims = devices({DevSim::Options()});
    ASSERT_EQ(cli({"flash", config(), "--ports", sims[0]->portPath()}).code, 0); // one record
    const qint64 frames = sims[0]->framesReceived;
    const QString program = QString(BRAXEL_BIN_DIR) + "/braxel-cli";
    QStringList as;
    if (::geteuid() == 0) {
        as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // Asked of the system, not of braxel-cli: may nobody run a program from there?
        if (QProcess::execute(as[0], as.mid(1) + QStringList{"test", "-x", program}) != 0)
            GTEST_SKIP() << "cannot run a program as another user here";
    }
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env());
        const QStringList command = QStringList{program} + args;
        p.start(as.isEmpty() ? command[0] : as[0], as.isEmpty() ? command.mid(1) : as.mid(1) + command);
        p.waitForFinished(60000);
        return CliRun{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    };
    auto mode = [](const QString& path, mode_t m) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), m), 0) << path.toStdString(); };
    // Open to everyone but what a case closes: nobody reads and writes what root made.
    auto open = [&] {
        for (const QString& folder : {home.path(), home.file("PROJECTS"), config(), config() + "/bin", home.file("MASTER")})
            mode(folder, 0777);
        for (const QString& file : {home.file("records.sqlite"), config() + "/ParGen.xml", config() + "/bin/bank1.bin",
                                    config() + "/bin/bank2.bin", home.file("MASTER/sim74390.sim")})
            if (QFileInfo::exists(file)) mode(file, 0666);
    };
    struct Case {
        const char* name;
        QString closed;
        mode_t closedMode;
        QStringList args;
        int exit;
        const char* says;
    };
    const QStringList flash{"flash", config(), "--ports", sims[0]->portPath()};
    const Case cases[] = {
        {"program folder closed", home.path(), 0, {"records"}, 8, "cannot be read"},
        {"journal closed", home.file("records.sqlite"), 0, {"records"}, 8, "records.sqlite cannot be read"},
        {"journal closed, as CSV", home.file("records.sqlite"), 0, {"records", "--csv"}, 8, "cannot be read"},
        {"configuration folder closed", config(), 0, flash, 2, "Line 7' cannot be read"},
        {"configurations closed", home.file("PROJECTS"), 0, flash, 2, "Line 7' cannot be read"},
        {"compile, its folder closed", config(), 0, {"compile", config()}, 2, "cannot be read"},
        {"program folder not writable", home.path(), 0555, flash, 8, "cannot be written"},
    };
    for (const Case& c : cases) {
        open();
        mode(c.closed, c.closedMode);
        const CliRun r = run(c.args);
        EXPECT_EQ(r.code, c.exit) << c.name << "\n" << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << c.name << "\n" << r.err.toStdString();
        EXPECT_FALSE(r.out.contains("record(s)") || r.err.contains("not a folder")) << c.name << "\n" << r.out.toStdString();
    }
    open();
    mode(home.path(), 0700);
    EXPECT_EQ(sims[0]->framesReceived, frames); // no port opened
    // The Record tab's reading, as a user who may not enter the folder: said, never empty.
    if (!as.isEmpty()) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            records::RecordView view;
            QString error;
            QList<records::DeviceRecord> rows;
            qint64 total = 0;
            view.open(home.file("records.sqlite"), QString(), &error);
            const bool read = view.page(records::RecordFilter(), 0, 10, &rows, &total, &error);
            ::_exit(read ? 1 : error.contains("records.sqlite cannot be read") ? 0 : 2);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status; // 1: shown as an empty journal
    }
    const CliRun listed = cli({"records", "--csv"});
    EXPECT_EQ(listed.code, 0);
    EXPECT_EQ(listed.out.count("\r\n"), 1 + 1) << listed.out.toStdString(); // nothing written by the refused runs
}

// records: the journal as it stands, In progress rows included; --since in local
// time unless a zone is given; nothing made where there is nothing.
TEST_F(Journal, RecordsListsTheJournalAndCreatesNothing) {
    QTemporaryDir empty;
    QProcessEnvironment e = env();
    e.insert("BRAXEL_HOME", empty.path() + "/none");
    const CliRun none = cli({"records"}, e);
    EXPECT_EQ(none.code, 8);
    EXPECT_TRUE(none.err.contains("does not exist")) << none.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(empty.path() + "/none"));
    e.insert("BRAXEL_HOME", empty.path());
    EXPECT_EQ(cli({"records"}, e).out, "0 record(s)\n");
    EXPECT_FALSE(QFileInfo::exists(empty.path() + "/records.sqlite"));

    // A run killed before any phase ended: its row is there, In progress, until its
    // store is opened for writing by the next run; listing completes it too.
    DevSim::Options slow;
    slow.charUsec = 10e6 / 115200;
    auto sims = devices({slow});
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x8000));
    QProcess p;
    start(p, {"flash", config(), "--ports", sims[0]->portPath()}, env());
    ASSERT_TRUE(waitUntil([&] { return sims[0]->writeFrames > 5; }));
    {
        // Seen from outside while the run lives: In progress.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "reader");
        db.setDatabaseName(home.file("records.sqlite"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT outcome, firmware FROM records") && q.next());
        EXPECT_EQ(q.value(0).toString(), "In progress");
        EXPECT_EQ(q.value(1).toString(), "Write in Progress...");
        const CliRun live = cli({"records"});
        EXPECT_TRUE(live.out.contains("In progress")) << live.out.toStdString(); // its run is alive: left as it is
        ::kill(pid_t(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(10000));
        db.close();
    }
    QSqlDatabase::removeDatabase("reader");
    const QStringList lines = csv(env());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(field(lines[1], "outcome"), "Interrupted");
    EXPECT_EQ(field(lines[1], "firmware"), "Write in Progress...");

    // The record's time is UTC; --since without a zone is local time (here five and a
    // half hours east of UTC), with one it is that zone.
    QProcessEnvironment east = env();
    east.insert("TZ", "XST-05:30");
    const QDateTime at = QDateTime::fromString(field(lines[1], "time"), Qt::ISODateWithMs);
    const QDateTime local = at.toOffsetFromUtc(5 * 3600 + 1800);
    auto count = [&](const QString& since) { return cli({"records", "--since", since}, east).out.section('\n', -2, -2); };
    EXPECT_EQ(count(local.addSecs(-60).toString("yyyy-MM-ddTHH:mm")), "1 record(s)");
    EXPECT_EQ(count(local.addSecs(60).toString("yyyy-MM-ddTHH:mm")), "0 record(s)");
    EXPECT_EQ(count(at.toUTC().addSecs(-60).toString("yyyy-MM-ddTHH:mmZ")), "1 record(s)");
    EXPECT_EQ(count(at.toUTC().addSecs(60).toString("yyyy-MM-ddTHH:mmZ")), "0 record(s)");
    EXPECT_EQ(count(local.date().addDays(1).toString(Qt::ISODate)), "0 record(s)");

    // A store that may not be written (its folder neither) is listed as it stands.
    QTemporaryDir shelf;
    ASSERT_TRUE(QFile::copy(home.file("records.sqlite"), shelf.path() + "/records.sqlite"));
    QFile::setPermissions(shelf.path() + "/records.sqlite", QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QFile::setPermissions(shelf.path(), QFileDevice::Permissions(0x5555));
    QStringList as; // as root, run as nobody: root may write anything
    const QString program = QString(BRAXEL_BIN_DIR) + "/braxel-cli";
    if (::geteuid() == 0) {
        as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // Asked of the system, not of braxel-cli: may nobody run a program from there?
        if (QProcess::execute(as[0], as.mid(1) + QStringList{"test", "-x", program}) != 0)
            GTEST_SKIP() << "cannot run a program as another user here";
    }
    QProcess ro;
    ro.setProcessEnvironment(env());
    const QStringList run{"env", "BRAXEL_HOME=" + shelf.path(), program, "records", "--csv"};
    ro.start(as.isEmpty() ? run[0] : as[0], as.isEmpty() ? run.mid(1) : as.mid(1) + run);
    ASSERT_TRUE(ro.waitForFinished(30000));
    const QString roOut = QString::fromUtf8(ro.readAllStandardOutput());
    EXPECT_EQ(ro.exitCode(), 0) << ro.readAllStandardError().toStdString();
    EXPECT_EQ(roOut.split("\r\n", Qt::SkipEmptyParts), lines);

    // While a program writes it (its WAL index beside it, a new row only in its WAL):
    // read through SQLite's locks, so the new row is there too.
    if (!as.isEmpty()) {
        QFile::setPermissions(shelf.path(), QFileDevice::Permissions(0x7755));
        QFile::setPermissions(shelf.path() + "/records.sqlite", QFileDevice::Permissions(0x6644));
        {
            QSqlDatabase writer = QSqlDatabase::addDatabase("QSQLITE", "writer");
            writer.setDatabaseName(shelf.path() + "/records.sqlite");
            ASSERT_TRUE(writer.open());
            QSqlQuery w(writer);
            ASSERT_TRUE(w.exec("PRAGMA wal_autocheckpoint=0"));
            ASSERT_TRUE(w.exec("CREATE TEMP TABLE one AS SELECT * FROM records LIMIT 1"));
            ASSERT_TRUE(w.exec("UPDATE one SET uid = 'a0000000-0000-4000-8000-000000000001'"));
            ASSERT_TRUE(w.exec("INSERT INTO records SELECT * FROM one")) << w.lastError().text().toStdString();
            QFile::setPermissions(shelf.path() + "/records.sqlite-shm", QFileDevice::Permissions(0x6644));
            QFile::setPermissions(shelf.path() + "/records.sqlite-wal", QFileDevice::Permissions(0x6644));
            QFile::setPermissions(shelf.path(), QFileDevice::Permissions(0x5555));
            QProcess live;
            live.setProcessEnvironment(env());
            live.start(as[0], as.mid(1) + run);
            ASSERT_TRUE(live.waitForFinished(30000));
            const QString liveOut = QString::fromUtf8(live.readAllStandardOutput());
            EXPECT_EQ(live.exitCode(), 0) << live.readAllStandardError().toStdString();
            EXPECT_EQ(liveOut.split("\r\n", Qt::SkipEmptyParts).size(), lines.size() + 1);
            EXPECT_TRUE(liveOut.contains("a0000000-0000-4000-8000-000000000001"));
            writer.close();
        }
        QSqlDatabase::removeDatabase("writer");
    }
    QFile::setPermissions(shelf.path(), QFileDevice::Permissions(0x7700));
}

// records as people and scripts ask for it: at 80 columns every row whole to its SEC
// and each reason broken between words; one format at a time; a day whose midnight
// the clocks skip; and on a full disk, the whole record all the same.
TEST_F(Journal, TheRecordsListFitsAndNeedsNoSpace) {
    const QString file = home.file("records.sqlite");
    QString error;
    {
        records::RecordStore made;
        ASSERT_TRUE(made.open(file, QString(), &error)) << error.toStdString();
    }
    const QString longPort = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    const QString reason = "the firmware read back differs from the file at 0x3000 (12288 of 16384 bytes alike): the "
                           "device's flash may be worn, or the line was noisy; write it again or set it aside";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rows");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        const struct {
            const char *uid, *time, *station, *outcome;
            qint64 verified;
            double seconds;
            QString reason;
        } rows[] = {
            {"r1", "2026-09-05T12:00:00.000Z", "station-one", "OK", 16384, 9.8, ""},
            {"r2", "2026-09-06T12:00:00.000Z", "station-one", "Error After Read", 12288, 13.3, reason},
            {"r3", "2026-09-06T12:01:00.000Z", "station-two", "Error After Read", 12288, 113.3, reason},
        };
        for (const auto& r : rows) {
            q.prepare("INSERT INTO records (uid, time, station, port, label, configuration, outcome, asked, bytes_written,"
                      " bytes_verified, seconds, reason) VALUES (?, ?, ?, ?, 'order 51', 'Line 7', ?, 'FW FR', 16384, ?, ?, ?)");
            for (const QVariant& v : {QVariant(r.uid), QVariant(r.time), QVariant(r.station), QVariant(longPort),
                                      QVariant(r.outcome), QVariant(r.verified), QVariant(r.seconds), QVariant(r.reason)})
                q.addBindValue(v);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("rows");
    const QStringList all = csv(env());
    ASSERT_EQ(all.size(), 1 + 3);

    // On a terminal of 80 columns, with a station column and without.
    const QString program = QString(BRAXEL_BIN_DIR) + "/braxel-cli";
    for (const char* station : {"", "station-one"}) {
        SCOPED_TRACE(*station ? "one station" : "two stations");
        QProcess p;
        QProcessEnvironment e = env();
        e.insert("COLUMNS", "80");
        e.insert("TZ", "UTC");
        p.setProcessEnvironment(e);
        const QString filter = *station ? " --outcome 'Error After Read' --since 2026-09-06 --until 2026-09-06T12:00:30Z" : "";
        p.start("script", {"-qec", "'" + program + "' records" + filter, "/dev/null"});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString screen = QString::fromUtf8(p.readAllStandardOutput()).remove('\r');
        for (const QString& l : screen.split('\n')) EXPECT_LE(l.size(), 79) << l.toStdString();
        // Each row whole to its SEC (and its station's column after it).
        EXPECT_TRUE(screen.contains(QRegularExpression("Error After Read .* 12288/16384 +13\\.3( \\S+)?\n"))) << screen.toStdString();
        EXPECT_EQ(screen.contains(QRegularExpression("Error After Read .* 12288/16384 113\\.3 \\S+\n")), !*station)
            << screen.toStdString();
        EXPECT_TRUE(QString(screen).replace("\n    ", " ").contains(reason)) << screen.toStdString();
        EXPECT_TRUE(screen.contains(*station ? "1 record(s)" : "3 record(s)")) << screen.toStdString();
    }

    // One format at a time; a day whose midnight the clocks skip is a day all the same.
    QProcessEnvironment santiago = env();
    santiago.insert("TZ", "America/Santiago");
    const CliRun both = cli({"records", "--csv", "--json"});
    EXPECT_EQ(both.code, 2);
    EXPECT_EQ(both.err.count('\n'), 1) << both.err.toStdString();
    EXPECT_EQ(both.out, QString());
    const CliRun skipped = cli({"records", "--csv", "--since", "2026-09-06", "--until", "2026-09-07"}, santiago);
    EXPECT_EQ(skipped.code, 0) << skipped.err.toStdString();
    EXPECT_EQ(skipped.out.split("\r\n", Qt::SkipEmptyParts), all.mid(0, 1) + all.mid(2)) << skipped.out.toStdString();

    // A full disk: the record is read whole, as it is on a disk with room.
    QTemporaryDir full;
    QProcess probe;
    probe.start("unshare", {"-m", "--propagation", "private", "true"});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) GTEST_SKIP() << "no mount namespace here";
    const QString script = "mount -t tmpfs -o size=256k tmpfs \"$1\" && cp \"$2\" \"$1/records.sqlite\" &&"
                           " { dd if=/dev/zero of=\"$1/filler\" bs=4k 2>/dev/null; true; } &&"
                           " BRAXEL_HOME=\"$1\" \"$0\" records --csv";
    QProcess onFull;
    onFull.setProcessEnvironment(env());
    onFull.start("unshare", {"-m", "--propagation", "private", "sh", "-c", script, program, full.path(), file});
    ASSERT_TRUE(onFull.waitForFinished(60000));
    const QString fullErr = QString::fromUtf8(onFull.readAllStandardError());
    EXPECT_EQ(onFull.exitCode(), 0) << fullErr.toStdString();
    EXPECT_EQ(QString::fromUtf8(onFull.readAllStandardOutput()).split("\r\n", Qt::SkipEmptyParts), all) << fullErr.toStdString();
}

// Many runs of several devices at zero line delay with faults drawn at random, some
// of them killed at a random moment: every device run that received a frame has
// exactly one record, and no record is there twice. The seed is printed; set
// BRAXEL_SOAK_SEED to run one again, BRAXEL_SOAK_SECONDS for a longer soak.
TEST_F(Journal, SoakOfRandomFaultsAndKills) {
    Soak soak("soak");
    QRandomGenerator& random = soak.random;
    auto& runs = soak.runs;
    const quint32 seed = soak.seed;
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x800));
    int killed = 0, terminated = 0, faults = 0, runCount = 0;
    while (soak.goOn()) {
        const QString label = QString("soak-%1").arg(++runCount);
        std::vector<DevSim::Options> options(2 + random.bounded(3));
        for (DevSim::Options& o : options) {
            switch (random.bounded(6)) {
            case 0: o.unplugAfterFrames = random.bounded(40); ++faults; break;
            case 1: o.protectionWord = 0x12345678; ++faults; break;
            case 2: o.badChecksumReplies = random.bounded(8); ++faults; break;
            default: break;
            }
        }
        auto sims = devices(options);
        QProcess p;
        start(p, {"flash", config(), "--ports", ports(sims), "--label", label}, env());
        const int stop = random.bounded(4); // 0 SIGKILL, 1 SIGTERM, else run to the end
        if (stop < 2) {
            QThread::msleep(random.bounded(2500));
            ::kill(pid_t(p.processId()), stop == 0 ? SIGKILL : SIGTERM);
            (stop == 0 ? killed : terminated)++;
        }
        ASSERT_TRUE(p.waitForFinished(60000)) << label.toStdString();
        for (const auto& s : sims) {
            s->stop(); // no frame arrives once counted
            runs.push_back({label, s->portPath(), s->framesReceived > 0});
        }
    }
    const QStringList lines = csv(env());
    std::map<std::pair<QString, QString>, int> seen;
    std::set<QString> uids;
    for (const QString& line : lines.mid(1)) {
        ++seen[{field(line, "label"), field(line, "port")}];
        uids.insert(field(line, "uid"));
        EXPECT_NE(field(line, "outcome"), "In progress") << line.toStdString();
    }
    int missing = 0, twice = 0, touched = 0;
    for (const Soak::DeviceRun& r : runs) {
        const int n = seen[{r.label, r.port}];
        touched += r.touched ? 1 : 0;
        if (r.touched && n == 0) ++missing;
        if (n > 1) ++twice;
    }
    std::printf("soak: %d runs, %zu devices (%d received frames), %d faults, %d killed, %d terminated, %lld records, "
                "duplicates=%d, missing=%d\n",
                runCount, runs.size(), touched, faults, killed, terminated, (long long)(lines.size() - 1), twice, missing);
    EXPECT_EQ(missing, 0) << "seed " << seed;
    EXPECT_EQ(twice, 0) << "seed " << seed;
    EXPECT_EQ(uids.size(), size_t(lines.size() - 1)) << "seed " << seed;
    EXPECT_TRUE(noReadBackFiles()) << "seed " << seed;
}

// A port's stable name: the link of /dev/serial/by-id (or by-path) that leads to it.
TEST(Ports, StableNameIsTheLinkThatLeadsToThePort) {
    QTemporaryDir dir;
    writeFile(dir.path() + "/ttyUSB3", "");
    QDir().mkpath(dir.path() + "/by-id");
    QDir().mkpath(dir.path() + "/by-path");
    QFile::link(dir.path() + "/ttyUSB3", dir.path() + "/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
    QFile::link("../ttyUSB3", dir.path() + "/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    const QStringList folders{dir.path() + "/by-id", dir.path() + "/by-path"};
    EXPECT_EQ(production::stableName(dir.path() + "/ttyUSB3", folders),
              dir.path() + "/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    EXPECT_EQ(production::stableName(dir.path() + "/ttyUSB3", {dir.path() + "/by-path"}),
              dir.path() + "/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
    EXPECT_EQ(production::stableName(dir.path() + "/ttyUSB9", folders), QString());
}

// One port, one name, however it is given: the lists, the line and every record
// know COM10 as COM10, whether typed com10 or given as its path \\.\COM10.
TEST(Ports, APortHasOneNameHoweverItIsGiven) {
    for (const QString& given : {QStringLiteral("COM10"), QStringLiteral("com10"), QStringLiteral("\\\\.\\COM10"),
                                 QStringLiteral(" \\\\.\\com10 ")})
        EXPECT_EQ(serial::portName(given), "COM10") << given.toStdString();
    for (const QString& other : {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("COM0"), QStringLiteral("COM10x"),
                                 QStringLiteral("\\\\.\\pipe\\COM10")})
        EXPECT_EQ(serial::portName(other), other) << other.toStdString();
    QStringList ports;
    EXPECT_EQ(production::parsePortList("COM10,com10", 16, &ports), "port 'com10' is given twice");
    EXPECT_EQ(production::parsePortList("COM10,\\\\.\\COM10", 16, &ports), "port '\\\\.\\COM10' is given twice");
    EXPECT_EQ(production::parsePortList("com10,COM11", 16, &ports), "");
    EXPECT_EQ(ports, (QStringList{"COM10", "COM11"}));
    production::Line line;
    ASSERT_TRUE(line.setPorts({"COM10", "com10", "\\\\.\\COM10"}));
    EXPECT_EQ(line.ports(), QStringList{"COM10"});
    SerflashArgs args;
    args.Com_Port_Param = "\\\\.\\COM10";
    EXPECT_EQ(TAutoSequence(args).report().port, "COM10"); // what its record names
}

// The journal's rows are data other users of a shared folder can write: a row that
// names a file outside the folders where read-back files are made, or a run that is
// no run id (a path), makes no program delete or open anything; such a run is left as
// it is and said. A row of a real dead run is completed, its own read-back removed.
TEST_F(Journal, NothingIsDoneOnAJournalsWord) {
    ASSERT_EQ(cli({"flash", config(), "--ports", devices({DevSim::Options()})[0]->portPath()}).code, 0); // the store, made
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.path() + "/USB2026121312000000-1-1.b79";  // a read-back's name, not its place
    const QString victimToo = elsewhere.path() + "/keep.txt";
    const QString ownReadBack = home.file("MASTER/USB2026121312000000-77-1.b79"); // ours: made by a run that died
    for (const QString& f : {victim, victimToo, ownReadBack}) writeFile(f, "x");
    const QString deadRun = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString lockTarget = elsewhere.path() + "/target";
    writeFile(lockTarget, "y");
    QFile::setPermissions(lockTarget, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A link planted where a run's lock would be, in a folder a group shares (setgid).
    const QString linkedRun = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(QFile::link(lockTarget, records::runLockFile(home.file("records.sqlite"), linkedRun)));
    // And a second name (a hard link) of a file that is no lock.
    const QString hardTarget = home.file("not-a-lock");
    writeFile(hardTarget, "z");
    QFile::setPermissions(hardTarget, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString hardRun = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_EQ(::link(QFile::encodeName(hardTarget).constData(),
                     QFile::encodeName(records::runLockFile(home.file("records.sqlite"), hardRun)).constData()),
              0);
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 02775), 0);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "crafted");
        db.setDatabaseName(home.file("records.sqlite"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        const struct {
            const char* uid;
            QString run, readback;
        } rows[] = {
            {"crafted-path-run", "../../" + elsewhere.path() + "/x", victimToo},
            {"crafted-outside-file", deadRun, victim},
            {"dead-own-file", deadRun, ownReadBack},
            {"behind-a-link", linkedRun, QStringLiteral("")},
            {"behind-a-hard-link", hardRun, QStringLiteral("")},
        };
        for (const auto& r : rows) {
            q.prepare("INSERT INTO records (uid, time, station, port, outcome, run, readback) VALUES (?, ?, ?, 'p', 'In progress', ?, ?)");
            q.addBindValue(r.uid);
            q.addBindValue("2026-12-13T12:00:00.000Z");
            q.addBindValue(records::stationName());
            q.addBindValue(r.run);
            q.addBindValue(r.readback);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("crafted");
    const CliRun listed = cli({"records", "--csv"});
    EXPECT_EQ(listed.code, 0) << listed.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(victim));
    EXPECT_TRUE(QFileInfo::exists(victimToo));
    EXPECT_FALSE(QFileInfo::exists(ownReadBack));
    EXPECT_EQ(QFileInfo(lockTarget).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup), QFileDevice::Permissions());
    EXPECT_EQ(readFile(lockTarget), "y");
    EXPECT_EQ(QFileInfo(hardTarget).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup), QFileDevice::Permissions());
    EXPECT_EQ(readFile(hardTarget), "z");
    EXPECT_EQ(listed.err.count("left as they are"), 1) << listed.err.toStdString();
    EXPECT_TRUE(listed.err.contains("crafted-path-run")) << listed.err.toStdString();
    QString pathRun, outside, own, linked, hardLinked;
    for (const QString& l : listed.out.split("\r\n")) {
        if (field(l, "uid") == "crafted-path-run") pathRun = field(l, "outcome");
        if (field(l, "uid") == "behind-a-link") linked = field(l, "outcome");
        if (field(l, "uid") == "behind-a-hard-link") hardLinked = field(l, "outcome");
        if (field(l, "uid") == "crafted-outside-file") outside = field(l, "outcome");
        if (field(l, "uid") == "dead-own-file") own = field(l, "outcome");
    }
    EXPECT_EQ(pathRun, "In progress");
    EXPECT_EQ(linked, "In progress"); // its lock cannot be taken: not ours to judge
    EXPECT_EQ(hardLinked, "In progress");
    EXPECT_EQ(outside, "Interrupted");
    EXPECT_EQ(own, "Interrupted");
}

// The Record tab's counts on a journal of the layout before the sums: read as it
// stands (by a user who may not upgrade it), then upgraded with its rows summed,
// then written on as programs and people do. Each time the counts are the rows'.
TEST_F(Journal, TheViewCountsWhatTheRowsHold) {
    const QString file = home.file("records.sqlite"), old = home.file("old/records.sqlite");
    QString error;
    QString table; // the records table as layouts 1 and 2 made it: today's without the firmware's size
    {
        records::RecordStore made;
        ASSERT_TRUE(made.open(home.file("made.sqlite"), QString(), &error)) << error.toStdString();
    }
    {
        QSqlDatabase made = QSqlDatabase::addDatabase("QSQLITE", "made");
        made.setDatabaseName(home.file("made.sqlite"));
        ASSERT_TRUE(made.open());
        QSqlQuery q(made);
        ASSERT_TRUE(q.exec("ALTER TABLE records DROP COLUMN firmware_size"));
        ASSERT_TRUE(q.exec("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'records'") && q.next());
        table = q.value(0).toString();
    }
    QSqlDatabase::removeDatabase("made");
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "counts");
    db.setDatabaseName(file);
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(table) && q.exec("CREATE INDEX records_time ON records (time)") && q.exec("PRAGMA user_version = 1"));
    }
    counts::insertMixed(db, "a", 300, 1);
    ASSERT_TRUE(QDir().mkpath(home.file("old")) && QFile::copy(file, old));
    QFile::setPermissions(old, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    {
        SCOPED_TRACE("layout 1, read as it stands");
        QSqlDatabase rows = QSqlDatabase::addDatabase("QSQLITE", "old");
        rows.setDatabaseName(old);
        ASSERT_TRUE(rows.open());
        records::RecordView view;
        ASSERT_TRUE(view.open(old, QString(), &error));
        counts::expectViewCountsRows(view, rows);
        rows.close();
    }
    QSqlDatabase::removeDatabase("old");
    {
        records::RecordStore upgrading;
        ASSERT_TRUE(upgrading.open(file, QString(), &error)) << error.toStdString();
    }
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("SELECT (SELECT user_version FROM pragma_user_version),"
                       " (SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'records')") &&
                q.next());
    EXPECT_EQ(q.value(0).toInt(), 3);
    EXPECT_EQ(q.value(1).toInt(), 3); // the sums are kept
    q.finish();
    counts::insertMixed(db, "b", 150, 3);
    counts::changeMixed(db, 2);
    {
        SCOPED_TRACE("upgraded and written on");
        records::RecordView view;
        ASSERT_TRUE(view.open(file, QString(), &error));
        counts::expectViewCountsRows(view, db);
    }
    db.close();
}

// The chart's bars in zones whose offset is no whole hour, and across clock changes:
// each quarter-hour in its local hour or day; an hour the clocks skip has no bar, an
// hour they repeat has two.
TEST(LocalCounts, EveryZonesHoursAndDays) {
    struct Case {
        const char* zone;
        records::Bucket by;
        QList<std::tuple<const char*, int, int>> quarters; // UTC, OK, not OK
        QStringList bars;                                  // local start (offset in minutes) OK/not OK
    };
    using records::Bucket;
    const Case cases[] = {
        {"Asia/Kathmandu", Bucket::Hour, {{"2026-03-10T05:00:00Z", 1, 0}, {"2026-03-10T05:15:00Z", 0, 1}, {"2026-03-10T05:30:00Z", 2, 0}},
         {"03-10 10:45 (345) 1/0", "03-10 11:00 (345) 2/1"}},
        // 02:00 ACST becomes 03:00 ACDT.
        {"Australia/Adelaide", Bucket::Hour, {{"2026-10-03T16:00:00Z", 1, 0}, {"2026-10-03T16:45:00Z", 0, 1}},
         {"10-04 01:30 (570) 1/0", "10-04 03:00 (630) 0/1"}},
        // 03:00 CEST becomes 02:00 CET: 02:00 twice.
        {"Europe/Berlin", Bucket::Hour, {{"2026-10-25T00:45:00Z", 1, 0}, {"2026-10-25T01:00:00Z", 0, 1}, {"2026-10-25T02:15:00Z", 1, 1}},
         {"10-25 02:45 (120) 1/0", "10-25 02:00 (60) 0/1", "10-25 03:00 (60) 1/1"}},
        {"Pacific/Chatham", Bucket::Day, {{"2026-06-15T11:00:00Z", 1, 0}, {"2026-06-15T11:15:00Z", 0, 1}, {"2026-06-17T12:00:00Z", 2, 0}},
         {"06-15 00:00 (765) 1/0", "06-16 00:00 (765) 0/1", "06-17 00:00 (765) 0/0", "06-18 00:00 (765) 2/0"}},
        {"Australia/Adelaide", Bucket::Day, {{"2026-10-03T13:15:00Z", 1, 0}, {"2026-10-03T14:30:00Z", 0, 1}, {"2026-10-04T13:30:00Z", 1, 0}},
         {"10-03 00:00 (570) 1/0", "10-04 00:00 (570) 0/1", "10-05 00:00 (630) 1/0"}},
        // 00:00 -04 becomes 01:00 -03: the 6th of September has no midnight.
        {"America/Santiago", Bucket::Day, {{"2026-09-06T03:45:00Z", 1, 0}, {"2026-09-06T04:00:00Z", 0, 1}, {"2026-09-07T02:45:00Z", 2, 0}},
         {"09-05 00:00 (-240) 1/0", "09-06 01:00 (-180) 2/1"}},
        {"Asia/Beirut", Bucket::Hour, {{"2026-03-28T21:45:00Z", 1, 0}, {"2026-03-28T22:00:00Z", 0, 1}},
         {"03-28 23:45 (120) 1/0", "03-29 01:00 (180) 0/1"}},
    };
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        qputenv("TZ", c.zone);
        ::tzset();
        QList<records::QuarterCount> quarters;
        for (const auto& [utc, ok, notOk] : c.quarters) quarters << records::QuarterCount{QDateTime::fromString(utc, Qt::ISODate), ok, notOk};
        QStringList bars;
        for (const records::LocalCount& b : records::localCounts(quarters, c.by))
            bars << QString("%1 (%2) %3/%4").arg(b.start.toString("MM-dd HH:mm")).arg(b.start.offsetFromUtc() / 60).arg(b.ok).arg(b.notOk);
        EXPECT_EQ(bars, c.bars);
    }
    if (hadZone) qputenv("TZ", zone);
    else qunsetenv("TZ");
    ::tzset();
}

// A day chosen in the filters (the Record tab's From and To, records --since DATE) is
// the day from its first moment: where the clocks skip midnight, from 01:00. No bound
// is ever dropped.
TEST(RecordFilter, DaysBoundEvenWithoutMidnight) {
    const struct {
        const char* zone;
        QDate first, last;
        const char *from, *until; // UTC
    } cases[] = {
        {"Europe/Berlin", QDate(2026, 3, 29), QDate(2026, 3, 29), "2026-03-28T23:00:00.000Z", "2026-03-29T22:00:00.000Z"},
        {"America/Santiago", QDate(2026, 9, 6), QDate(2026, 9, 6), "2026-09-06T04:00:00.000Z", "2026-09-07T03:00:00.000Z"},
        {"America/Santiago", QDate(2026, 9, 1), QDate(2026, 9, 5), "2026-09-01T04:00:00.000Z", "2026-09-06T04:00:00.000Z"},
        {"America/Havana", QDate(2026, 3, 8), QDate(2026, 3, 8), "2026-03-08T05:00:00.000Z", "2026-03-09T04:00:00.000Z"},
        {"Asia/Beirut", QDate(2026, 3, 29), QDate(2026, 3, 29), "2026-03-28T22:00:00.000Z", "2026-03-29T21:00:00.000Z"},
    };
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.first.toString(Qt::ISODate).toStdString());
        qputenv("TZ", c.zone);
        ::tzset();
        records::RecordFilter f;
        f.setDays(c.first, c.last);
        EXPECT_EQ(f.from.toUTC().toString(Qt::ISODateWithMs), c.from);
        EXPECT_EQ(f.until.toUTC().toString(Qt::ISODateWithMs), c.until);
    }
    if (hadZone) qputenv("TZ", zone);
    else qunsetenv("TZ");
    ::tzset();
}
