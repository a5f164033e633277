/*
 * Checks the serial flash updater at three levels against DevSim, a simulated device reached
 * through a port path: the whole sequence in TAutoSequence, the worker Tarm_SER, and the serflash
 * program run as a separate process. The fixture puts a firmware and a project file into a
 * temporary folder, and run() passes them with four flags to a sequence and returns the statuses.
 * The tests compare such results with the frames the simulator counted and the memory it holds.
 * Data travels in blocks of 128 bytes, firmware from 0x004000 and the project from 0x024000.
 */
#include "DevSim.h"
#include "common/Version.h"
#include "helpers.h"
#include "serflash/AutoSequence.h"
#include "status_print.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSerialPort>

#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Takes bits 16 to 23 of a linear congruential generator, whose lowest bits repeat after short
// periods. The same seed gives the same bytes on every run, and the unsigned arithmetic may wrap.
QByteArray pattern(int n, int seed = 1) {
    QByteArray b(n, Qt::Uninitialized);
    uint32_t s = uint32_t(seed) * 2654435761u;
    for (int i = 0; i < n; ++i) {
        s = s * 1103515245u + 12345u;
        b[i] = char(s >> 16);
    }
    return b;
}

// Searches subfolders too, since the firmware and project files lie in different folders below the
// one passed in.
QStringList leftovers(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, {"*.b79"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
}

using IS = Init_Status;
using FS = Firmware_Status;
using PS = Project_Status;

struct Phases {
    IS I;
    FS F;
    PS P;
    TAutoSequence::Totals totals;
};

class Serflash : public ::testing::Test {
public:
    // The firmware has exactly 0x20000 bytes, the largest size accepted: one byte more ends in
    // FS::Error in the table further down.
    void SetUp() override {
        firmware = dir.path() + "/MASTER/sim74390.sim";
        project = dir.path() + "/PROJECTS/P/bin/bank2.bin";
        writeFile(firmware, pattern(0x20000));
        writeFile(project, QByteArray::fromHex("0502010a01000200"));
    }
    // The start is checked with EXPECT_TRUE because the ASSERT macros return without a value and
    // do not compile in a function that returns Phases. The result holds copies, as the sequence
    // is destroyed on return.
    Phases run(DevSim& sim, const QStringList& flags, int ackLimitMs = 300) {
        EXPECT_TRUE(sim.start());
        TAutoSequence seq(SerflashArgs::parse(QStringList{sim.portPath()} + flags + QStringList{firmware, project}));
        seq.Pause_Ms = 0;
        seq.Ack_Silence_Limit_Ms = ackLimitMs;
        seq.Run_Auto_Sequence();
        EXPECT_TRUE(seq.worker()->waitIdle(2000)); // the worker never hangs
        return {seq.I, seq.F, seq.P, seq.totals};
    }
    QTemporaryDir dir;
    QString firmware, project;
};

} // namespace

TEST_F(Serflash, FullUpdateWritesBothAreasAndLeavesNoReadBackFiles) {
    DevSim sim;
    const Phases o = run(sim, {"FW", "FR", "PW", "PR"});
    EXPECT_EQ(o.I, IS::OK);
    EXPECT_EQ(o.F, FS::OK);
    EXPECT_EQ(o.P, PS::OK);
    EXPECT_EQ(sim.memory(0, 0x004000, 0x20000), readFile(firmware));
    // The 8 project bytes are padded with zeros to a full block, 8 + 120 = 128.
    EXPECT_EQ(sim.memory(0, 0x024000, 128), QByteArray::fromHex("0502010a01000200") + QByteArray(120, '\0'));
    EXPECT_EQ(sim.memory(0, 0x024080, 1), QByteArray(1, '\xFF')); // nothing beyond the block
    // 0x20000 / 128 = 1024 firmware blocks, plus one for the project. The exact count also shows
    // that no block was sent twice.
    EXPECT_EQ(sim.writeFrames, 1024 + 1);
    // The leading 1 is the protection read; the others read back the firmware and the project.
    EXPECT_EQ(sim.readFrames, 1 + 1024 + 1);
    EXPECT_TRUE(leftovers(dir.path()).isEmpty()) << leftovers(dir.path()).join(' ').toStdString();
    EXPECT_EQ(o.totals.firmwareBytes, 0x20000);
    EXPECT_TRUE(o.totals.firmwareVerified && o.totals.projectVerified);
}

TEST_F(Serflash, DevicesAndFilesThatGoWrong) {
    // One row of the table: device sets the options before the simulator is built, and files
    // alters the freshly written files. maxWriteFrames is an upper limit, so 0 demands that
    // nothing was written, while 1024 also accepts fewer frames.
    struct Case {
        const char* name;
        std::function<void(DevSim::Options&)> device;
        std::function<void(Serflash&)> files;
        QStringList flags;
        IS I;
        FS F;
        PS P;
        int maxWriteFrames; // -1: any
    };
    auto none = [](Serflash&) {};
    // A phase that the flags leave out ends as Not_Used, and one not reached because an earlier
    // phase failed stays at Waiting. A protected device marks all three with Protection. For the
    // differing byte, 0x004321 - 0x004000 = 0x321 = 801, so it lies in the seventh firmware block
    // (801 / 128 = 6); all 1024 blocks may be written before the read-back finds it, and the
    // project is then not started.
    const Case cases[] = {
        {"protected device", [](DevSim::Options& o) { o.protectionWord = 0x12345678; }, none,
         {"FW", "FR", "PW", "PR"}, IS::Protection, FS::Protection, PS::Protection, 0},
        {"protection word 0 is accepted", [](DevSim::Options& o) { o.protectionWord = 0; }, none,
         {"FW", "NO", "NO", "NO"}, IS::OK, FS::OK, PS::Not_Used, -1},
        // Nothing answers: no device, never an unprotected one; nothing is written.
        {"silent device", [](DevSim::Options& o) { o.silent = true; }, none, {"FW", "FR", "PW", "PR"}, IS::Device_Not_Found,
         FS::Waiting, PS::Waiting, 0},
        {"wrong checksums are retried", [](DevSim::Options& o) { o.badChecksumReplies = 3; o.badChecksumAfter = 1; }, none,
         {"FW", "FR", "PW", "PR"}, IS::OK, FS::OK, PS::OK, -1},
        // One noisy reply does not set a good device aside: the block is read again.
        {"a damaged protection reply", [](DevSim::Options& o) { o.badChecksumReplies = 1; }, none,
         {"FW", "FR", "PW", "PR"}, IS::OK, FS::OK, PS::OK, -1},
        // Damaged at every read is no word of 0: the device counts as protected.
        {"a protection reply damaged three times", [](DevSim::Options& o) { o.badChecksumReplies = 3; }, none,
         {"FW", "FR", "PW", "PR"}, IS::Protection, FS::Protection, PS::Protection, 0},
        {"prompt before each reply", [](DevSim::Options& o) { o.prompt = true; }, none,
         {"FW", "FR", "PW", "PR"}, IS::OK, FS::OK, PS::OK, -1},
        {"lower-case replies are no protection word", [](DevSim::Options& o) { o.lowercase = true; o.protectionWord = 0; },
         none, {"FW", "FR", "PW", "PR"}, IS::Protection, FS::Protection, PS::Protection, 0},
        {"acknowledgment beginning with O.K.", [](DevSim::Options& o) { o.ackOkFirst = true; }, none,
         {"FW", "FR", "PW", "PR"}, IS::OK, FS::Error, PS::Waiting, -1},
        {"a dropped acknowledgment is sent again", [](DevSim::Options& o) { o.dropAcks = 2; }, none,
         {"FW", "FR", "PW", "PR"}, IS::OK, FS::OK, PS::OK, -1},
        {"a byte differs at read-back", [](DevSim::Options& o) { o.flipAddress = 0x004321; }, none,
         {"FW", "FR", "PW", "PR"}, IS::OK, FS::Error_After_Read, PS::Waiting, 1024},
        {"firmware file missing", [](DevSim::Options&) {}, [](Serflash& t) { QFile::remove(t.firmware); },
         {"FW", "FR", "PW", "PR"}, IS::OK, FS::File_Not_Found, PS::Waiting, 0},
        {"project file missing", [](DevSim::Options&) {}, [](Serflash& t) { QFile::remove(t.project); },
         {"NO", "NO", "PW", "PR"}, IS::OK, FS::Not_Used, PS::File_Not_Found, 0},
        {"a folder named as the firmware", [](DevSim::Options&) {},
         [](Serflash& t) { QFile::remove(t.firmware); QDir().mkpath(t.firmware); }, {"FW", "FR", "PW", "PR"}, IS::OK, FS::File_Not_Found, PS::Waiting, 0},
        {"a folder named as the project", [](DevSim::Options&) {},
         [](Serflash& t) { QFile::remove(t.project); QDir().mkpath(t.project); }, {"NO", "NO", "PW", "PR"}, IS::OK, FS::Not_Used, PS::File_Not_Found, 0},
        {"firmware larger than its area", [](DevSim::Options&) {},
         [](Serflash& t) { writeFile(t.firmware, pattern(0x20001)); }, {"FW", "FR", "PW", "PR"}, IS::OK, FS::Error, PS::Waiting, 0},
        {"firmware only, no read-back", [](DevSim::Options&) {}, none, {"fw", "no", "no", "pr"}, IS::OK, FS::OK, PS::Not_Used, 1024},
        {"read-back flags without write flags are ignored", [](DevSim::Options&) {}, none,
         {"NO", "FR", "pw", "NO"}, IS::OK, FS::Not_Used, PS::OK, 1},
        {"empty firmware writes one zero block", [](DevSim::Options&) {},
         [](Serflash& t) { writeFile(t.firmware, QByteArray()); }, {"FW", "FR", "NO", "NO"}, IS::OK, FS::OK, PS::Not_Used, 1},
        {"device resets mid-transfer", [](DevSim::Options& o) { o.resetAfterFrames = 40; }, none,
         {"FW", "FR", "PW", "PR"}, IS::OK, FS::OK, PS::OK, -1},
        // The protection read takes whatever arrived: noise reads as a protected device.
        {"a megabyte of random bytes before the first reply", [](DevSim::Options& o) { o.garbageBytes = 1 << 20; },
         none, {"FW", "FR", "PW", "PR"}, IS::Protection, FS::Protection, PS::Protection, 0},
    };
    for (const Case& c : cases) {
        QDir(firmware).removeRecursively(); // a case may have left a folder in a file's place
        QDir(project).removeRecursively();
        // Called by hand because the framework runs SetUp once per test, not per row. It puts back
        // files that the previous row removed, emptied or enlarged, so c.files must come after it.
        SetUp();
        c.files(*this);
        DevSim::Options opts;
        c.device(opts);
        DevSim sim(opts);
        const Phases o = run(sim, c.flags);
        EXPECT_EQ(o.I, c.I) << c.name;
        EXPECT_EQ(o.F, c.F) << c.name;
        EXPECT_EQ(o.P, c.P) << c.name;
        if (c.maxWriteFrames >= 0) {
            EXPECT_LE(sim.writeFrames, c.maxWriteFrames) << c.name;
        }
        EXPECT_TRUE(leftovers(dir.path()).isEmpty()) << c.name;
        // Upper-casing is needed for the row that passes fw. Only the length of the file is
        // compared, because the rest of the last block is padding.
        if (c.F == FS::OK && c.flags[0].toUpper() == "FW") {
            EXPECT_EQ(sim.memory(0, 0x004000, int(QFileInfo(firmware).size())), readFile(firmware)) << c.name;
        }
    }
}

// No simulator is started, so the path names nothing. The sequence must end by itself and turn the
// failed open into the exit code for the port.
TEST_F(Serflash, NoPortMeansDeviceNotFound) {
    TAutoSequence seq(SerflashArgs::parse({dir.path() + "/no-such-port", "FW", "FR", "PW", "PR", firmware, project}));
    seq.Pause_Ms = 0;
    seq.Run_Auto_Sequence();
    EXPECT_EQ(seq.I, IS::Device_Not_Found);
    EXPECT_EQ(seq.exit(), braxel::Exit::Port);
}

// Uses the worker directly, without the sequence. A start call returns 1 when the request is
// accepted and the transfer then runs in the background, so waitIdle has to come before any look
// at the results.
TEST_F(Serflash, WorkerRangesRefusalsAndPortLoss) {
    DevSim sim;
    ASSERT_TRUE(sim.start());
    Tarm_SER w(sim.portPath());
    w.start();
    ASSERT_TRUE(w.waitOpened(2000));
    ASSERT_EQ(w.Port_Open, 1);

    // The sizes surround the block boundary: 256 bytes fill two blocks exactly, 257 need a third
    // for one byte, and 0x20000 takes the whole firmware area.
    struct Size { int bytes; int blocks; };
    for (const Size& s : {Size{8, 1}, Size{256, 2}, Size{257, 3}, Size{0x20000, 1024}}) {
        // The size also serves as the seed, so each round has different bytes and data left by the
        // round before cannot pass for a successful write.
        writeFile(firmware, pattern(s.bytes, s.bytes));
        w.File_Name = firmware;
        qint64 size = 0;
        ASSERT_EQ(w.Start_Write_Program_Memory(0, &size), 1);
        EXPECT_EQ(size, s.bytes);
        ASSERT_TRUE(w.waitIdle(20000));
        EXPECT_EQ(w.Block_Count, s.blocks) << s.bytes;
        EXPECT_FALSE(w.Request_Failed);
        const QString back = dir.path() + "/back.bin";
        // File_Name is the source of a write and the target of a read. Without this change the
        // read-back would go into the firmware file and the comparison would prove nothing.
        w.File_Name = back;
        ASSERT_EQ(w.Start_Read_Program_Memory(0, uint32_t(s.bytes)), 1);
        ASSERT_TRUE(w.waitIdle(20000));
        // Reading goes by whole blocks, so 257 bytes come back as 3 * 128 = 384. The file can
        // therefore only be expected to begin with the firmware.
        EXPECT_EQ(readFile(back).size(), s.blocks * 128);
        EXPECT_TRUE(readFile(back).startsWith(readFile(firmware)));
    }
    // After the largest size the address has moved on by 1024 * 128 = 0x20000 from 0x004000 and
    // equals the start of the project area, where no byte may have been written.
    EXPECT_EQ(w.Current_Address, 0x024000u); // the last block was 0x023F80
    EXPECT_EQ(sim.memory(0, 0x024000, 1), QByteArray(1, '\xFF'));

    // The folder does not exist, so the file can be neither read nor created. Both calls report
    // this at once and leave the worker idle.
    w.File_Name = dir.path() + "/missing/file.bin";
    EXPECT_EQ(w.Start_Write_Program_Memory(0, nullptr), Tarm_SER::Start_File_Error);
    EXPECT_EQ(w.Start_Read_Program_Memory(0, 0), Tarm_SER::Start_File_Error);
    EXPECT_EQ(w.Request, Tarm_SER::Req_Idle);

    // The adapter is pulled mid-transfer: the request ends failed, the worker lives on.
    sim.setUnplugAfter(sim.framesReceived + 10);
    writeFile(firmware, pattern(0x20000));
    w.File_Name = firmware;
    ASSERT_EQ(w.Start_Write_Program_Memory(0, nullptr), 1);
    ASSERT_TRUE(w.waitIdle(5000));
    EXPECT_TRUE(w.Request_Failed);
    // The start is accepted although the port is gone. The outcome of the read is left open; what
    // counts is that the worker still takes a request and finishes it.
    EXPECT_EQ(w.Start_Read_Protection(), 1);
    EXPECT_TRUE(w.waitIdle(2000));

    // One request at a time: while a block waits for its acknowledgment, a start
    // is refused and changes nothing.
    DevSim::Options quiet;
    quiet.silent = true;
    DevSim silent(quiet);
    ASSERT_TRUE(silent.start());
    Tarm_SER busy(silent.portPath());
    busy.start();
    ASSERT_TRUE(busy.waitOpened(2000));
    writeFile(firmware, pattern(8));
    busy.File_Name = firmware;
    ASSERT_EQ(busy.Start_Write_Program_Memory(1, nullptr), 1);
    EXPECT_EQ(busy.Start_Read_Protection(), Tarm_SER::Start_Busy);
    EXPECT_EQ(busy.Start_Read_Program_Memory(0, 0), Tarm_SER::Start_Busy);
    EXPECT_EQ(busy.Request, Tarm_SER::Req_Write);
    // Area 1 was asked for above, hence 0x024000. Had the refused read of area 0 changed the
    // state, 0x004000 would stand here.
    EXPECT_EQ(busy.Start_Address, 0x024000u);
    EXPECT_EQ(busy.Protection_Word, -1);
    busy.Stop_And_Close_File(); // cancelled at once, even inside the long wait
    EXPECT_TRUE(busy.waitIdle(2000));
}

TEST_F(Serflash, ConsoleExitCodesAndLines) {
    const QString exe = QString(BRAXEL_BIN_DIR) + "/serflash";
    // Joins both output streams, standard output first. The order of lines between the two is
    // lost, so the checks below look for single lines only.
    auto console = [&](const QStringList& args) {
        QProcess p;
        p.start(exe, QStringList{"--console"} + args);
        p.waitForFinished(60000);
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    };
    DevSim sim;
    ASSERT_TRUE(sim.start());
    auto [code, text] = console({sim.portPath(), "FW", "FR", "PW", "PR", firmware, project});
    EXPECT_EQ(code, 0) << text.toStdString();
    EXPECT_TRUE(text.contains("INIT : OK\n"));
    EXPECT_TRUE(text.contains("FIRMWARE : Read in Progress...\n"));
    EXPECT_TRUE(text.contains("PROJECT : OK\n"));
    EXPECT_TRUE(text.contains("SUMMARY : firmware 131072 B written and verified, project 8 B written and verified"));
    EXPECT_FALSE(text.contains('\r'));
    // An empty firmware file goes as one block of zeros, and the summary says the file was empty.
    writeFile(firmware, QByteArray());
    const auto [emptyCode, emptyText] = console({sim.portPath(), "FW", "FR", "NO", "NO", firmware, project});
    EXPECT_EQ(emptyCode, 0) << emptyText.toStdString();
    EXPECT_TRUE(emptyText.contains("SUMMARY : firmware file empty (0 B): one block of zeros written and verified"))
        << emptyText.toStdString();
    writeFile(firmware, pattern(0x20000));

    // The exit codes separate the causes: 2 for arguments that ask for nothing or are incomplete,
    // 3 for a port that does not open or a device that does not answer, 5 for a missing file or a
    // folder in its place, 7 for a difference at read-back.
    EXPECT_EQ(console({sim.portPath(), "NO", "NO", "NO", "NO", firmware, project}).first, 2);
    EXPECT_EQ(console({sim.portPath(), "FW"}).first, 2);
    EXPECT_EQ(console({dir.path() + "/nope", "FW", "NO", "NO", "NO", firmware, project}).first, 3);
    EXPECT_EQ(console({sim.portPath(), "NO", "NO", "PW", "NO", firmware, dir.path() + "/none.bin"}).first, 5);
    EXPECT_EQ(console({sim.portPath(), "FW", "FR", "NO", "NO", dir.path(), project}).first, 5);
    {
        // A silent line: Device Not Found at once, with the reason, and no frame but the protection read.
        DevSim::Options quiet;
        quiet.silent = true;
        DevSim silent(quiet);
        ASSERT_TRUE(silent.start());
        QElapsedTimer t;
        t.start();
        const auto [silentCode, silentText] = console({silent.portPath(), "FW", "FR", "PW", "PR", firmware, project});
        std::printf("silent device: serflash --console ended after %.1f s\n", double(t.elapsed()) / 1000);
        EXPECT_EQ(silentCode, 3) << silentText.toStdString();
        EXPECT_TRUE(silentText.contains("INIT : Device Not Found\n") && silentText.contains("no reply to the protection read"))
            << silentText.toStdString();
        EXPECT_EQ(silent.framesReceived, 1); // the protection read, nothing written into the line
    }
    // This is the fourth of the 8 project bytes, so PR must find the difference. The setting stays
    // in the simulator, but the run after it reads nothing back.
    sim.setFlipAddress(0x024003);
    EXPECT_EQ(console({sim.portPath(), "NO", "NO", "PW", "PR", firmware, project}).first, 7);
    // Comes last because the change stays in the simulator: with a word of 1 at this address a
    // firmware write ends with 4.
    sim.setMemory(0, 0x03F000, QByteArray::fromHex("00000001"));
    EXPECT_EQ(console({sim.portPath(), "FW", "NO", "NO", "NO", firmware, project}).first, 4);

    QProcess v;
    v.start(exe, {"--version"});
    v.waitForFinished();
    EXPECT_EQ(v.readAllStandardOutput(), QByteArray("serflash ") + braxel::kSerflashVersion + "\n");
}

// A port that exists but is refused says why, and what to do, in one line of its own.
TEST_F(Serflash, ConsoleSaysWhyThePortDidNotOpen) {
    const QString exe = QString(BRAXEL_BIN_DIR) + "/serflash";
    DevSim sim;
    ASSERT_TRUE(sim.start());
    struct Run {
        int code;
        QString out, err;
    };
    // A program folder that any user may write, for the run's record.
    QTemporaryDir home;
    // A temporary folder is open to its owner alone, and the run as another user further down has
    // to create its record here.
    QFile::setPermissions(home.path(), QFileDevice::Permissions(0x7777));
    // The program is started through env or setpriv, so that one call serves both the ordinary run
    // and the one as another user. The streams stay apart because the reason belongs on standard
    // error alone.
    auto console = [&](const QString& program, const QStringList& prefix, const QString& port) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BRAXEL_HOME", home.path());
        p.setProcessEnvironment(env);
        p.start(program, prefix + QStringList{exe, "--console", port, "FW", "FR", "PW", "PR", firmware, project});
        p.waitForFinished(30000);
        return Run{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    };
    {
        const Run r = console("env", {}, dir.path() + "/ttyUSB9");
        EXPECT_EQ(r.code, 3);
        EXPECT_TRUE(r.out.contains("INIT : Device Not Found\n"));
        EXPECT_EQ(r.err, "serflash: " + dir.path() + "/ttyUSB9: no such port. Is the adapter plugged in, and is the name right?\n");
    }
    {
        // Held by another program (its lock and exclusive mode).
        QSerialPort holder(sim.portPath());
        // The holder is closed at the end of this block. Kept open, it would make the next case
        // report a busy port instead of a missing permission.
        ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
        const Run r = console("env", {}, sim.portPath());
        EXPECT_EQ(r.code, 3);
        EXPECT_TRUE(r.out.contains("INIT : Device Not Found\n"));
        EXPECT_EQ(r.err, "serflash: " + sim.portPath() + " is busy: another program has it open. Close that program and try again.\n");
    }
    {
        // Not ours to open: as root, run as nobody; otherwise take our own rights away.
        QFile::remove(home.path() + "/records.sqlite"); // made by us: nobody's run makes its own
        QStringList prefix;
        // Root passes the permission check on files whatever their mode bits say, so taking rights
        // away has an effect only for an ordinary user.
        const bool root = ::geteuid() == 0;
        if (root) {
            // The supplementary groups are dropped so that none of them grants access to the port.
            // If this user cannot run the program, the whole test is skipped and the frame check
            // at its end is not reached.
            prefix = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"};
            // Asked of the system, not of serflash: may nobody run a program from there?
            if (QProcess::execute("setpriv", prefix + QStringList{"test", "-x", exe}) != 0)
                GTEST_SKIP() << "cannot run a program as another user here";
        } else {
            ASSERT_TRUE(QFile::setPermissions(sim.portPath(), QFileDevice::Permissions()));
        }
        const Run r = console(root ? "setpriv" : "env", prefix, sim.portPath());
        EXPECT_EQ(r.code, 3);
        EXPECT_TRUE(r.out.contains("INIT : Device Not Found\n"));
        EXPECT_TRUE(r.err.startsWith("serflash: " + sim.portPath() + ": permission denied. Serial ports belong to the group 'dialout'"))
            << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
    EXPECT_EQ(sim.framesReceived, 0);
}
