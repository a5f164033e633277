// Faults of the line and the device: each case asserts what the user sees and
// that nothing is lost: files unchanged, device memory as the statuses say, no
// read-back file left, the worker alive.
#include "DevSim.h"
#include "helpers.h"
#include "serflash/AutoSequence.h"
#include "status_print.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
QByteArray data(int n) {
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) b[i] = char(i * 13 + (i >> 7));
    return b;
}

struct Road {
    Road() {
        firmware = dir.path() + "/MASTER/sim74390.sim";
        project = dir.path() + "/PROJECTS/P/bin/bank2.bin";
        writeFile(firmware, data(0x2000));
        writeFile(project, QByteArray::fromHex("0900000900000303"));
    }
    bool noReadBackFiles() const {
        QDirIterator it(dir.path(), {"*.b79"}, QDir::Files, QDirIterator::Subdirectories);
        return !it.hasNext();
    }
    void setFirmware(const QByteArray& b) {
        fwContent = b;
        writeFile(firmware, b);
    }
    bool filesUnchanged() const {
        return readFile(firmware) == fwContent && readFile(project) == QByteArray::fromHex("0900000900000303");
    }
    QByteArray fwContent = data(0x2000);
    QTemporaryDir dir;
    QString firmware, project;
};

using IS = Init_Status;
using FS = Firmware_Status;
using PS = Project_Status;

struct Result {
    IS I;
    FS F;
    PS P;
    int retries;
    qint64 ms;
};

Result runRoad(DevSim& sim, Road& road, int ackLimitMs = -1) {
    EXPECT_TRUE(sim.start());
    TAutoSequence seq(SerflashArgs::parse({sim.portPath(), "FW", "FR", "PW", "PR", road.firmware, road.project}));
    seq.Pause_Ms = 0;
    seq.Ack_Silence_Limit_Ms = ackLimitMs;
    QElapsedTimer t;
    t.start();
    seq.Run_Auto_Sequence();
    const qint64 ms = t.elapsed();
    // The worker is alive and takes the next request.
    EXPECT_TRUE(seq.worker()->waitIdle(3000));
    EXPECT_EQ(seq.worker()->Start_Read_Protection(), 1);
    EXPECT_TRUE(seq.worker()->waitIdle(3000));
    EXPECT_TRUE(road.noReadBackFiles());
    EXPECT_TRUE(road.filesUnchanged());
    return {seq.I, seq.F, seq.P, int(seq.totals.retries), ms};
}
} // namespace

TEST(Faults, PortUnpluggedAtEachPhase) {
    struct Case { const char* name; int unplugAfter; IS I; FS F; PS P; };
    const int firmwareBlocks = 0x2000 / 128;
    const Case cases[] = {
        {"during the protection read", 0, IS::Device_Not_Found, FS::Waiting, PS::Waiting},
        {"during the firmware write", 1 + 10, IS::OK, FS::Error, PS::Waiting},
        {"during the firmware read-back", 1 + firmwareBlocks + 10, IS::OK, FS::Error, PS::Waiting},
    };
    for (const Case& c : cases) {
        Road road;
        DevSim::Options o;
        o.unplugAfterFrames = c.unplugAfter;
        DevSim sim(o);
        const Result r = runRoad(sim, road);
        EXPECT_EQ(r.I, c.I) << c.name;
        EXPECT_EQ(r.F, c.F) << c.name;
        EXPECT_EQ(r.P, c.P) << c.name;
        // A vanished port is noticed at once: not one acknowledgment limit is waited out.
        EXPECT_LT(r.ms, 11000) << c.name;
        EXPECT_EQ(sim.memory(0, 0x024000, 1), QByteArray(1, '\xFF')) << c.name; // the project was never written
    }
}

TEST(Faults, SlowAndSplitReplies) {
    {
        // One character every 5 ms: the protection reply misses its half second, so
        // no word was read and the device counts as protected; nothing is written.
        Road road;
        DevSim::Options o;
        o.charGapMs = 5;
        DevSim sim(o);
        const Result r = runRoad(sim, road);
        EXPECT_EQ(r.I, IS::Protection);
        EXPECT_EQ(r.F, FS::Protection);
        EXPECT_EQ(sim.writeFrames, 0);
        EXPECT_EQ(sim.memory(0, 0x024000, 1), QByteArray(1, '\xFF')); // no project after a failed firmware
    }
    {
        // A device that answers reads but acknowledges no write: the block waits for the
        // acknowledgment limit, five times.
        Road road;
        DevSim::Options o;
        o.dropAcks = 1000;
        DevSim sim(o);
        const Result r = runRoad(sim, road, 200);
        EXPECT_EQ(r.F, FS::Error);
        EXPECT_EQ(r.retries, 5);
    }
}

TEST(Faults, AcknowledgmentAroundTheElevenSecondLimit) {
    for (int lateMs : {10500, 11600}) {
        Road road;
        road.setFirmware(data(128));
        DevSim::Options o;
        o.lateAckMs = lateMs;
        o.lateAckCount = 1;
        DevSim sim(o);
        const Result r = runRoad(sim, road);
        EXPECT_EQ(r.F, FS::OK) << lateMs;
        EXPECT_EQ(r.P, PS::OK) << lateMs;
        EXPECT_EQ(r.retries, lateMs > 11000 ? 1 : 0) << lateMs; // too late: the block is sent again
        EXPECT_EQ(sim.memory(0, 0x004000, 128), data(128)) << lateMs;
    }
}

TEST(Faults, SecondProgramOnTheSamePortFindsNoDevice) {
    Road road;
    road.setFirmware(data(0x4000));
    DevSim::Options o;
    o.charUsec = 10e6 / 115200; // slow enough for the second program to arrive mid-transfer
    DevSim sim(o);
    ASSERT_TRUE(sim.start());
    const QString exe = QString(BRAXEL_BIN_DIR) + "/serflash";
    const QStringList args{"--console", sim.portPath(), "FW", "FR", "PW", "PR", road.firmware, road.project};
    QProcess first, second;
    first.start(exe, args);
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return sim.writeFrames >= 5; }));
    second.start(exe, args);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 3) << second.readAllStandardOutput().toStdString();
    ASSERT_TRUE(first.waitForFinished(120000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardOutput().toStdString();
    EXPECT_EQ(sim.memory(0, 0x004000, 0x4000), data(0x4000));
    EXPECT_TRUE(road.noReadBackFiles());
}

// Lines as USB adapters deliver them: replies in pieces, characters trickling in,
// a prompt after each acknowledgment. Each is taken whole: no block is sent twice,
// the device holds what was written, and serflash prints only its own lines.
TEST(Faults, RoughLinesEndOkThroughTheConsole) {
    struct Case {
        const char* name;
        std::function<void(DevSim::Options&)> line;
        int firmwareBytes;
    };
    auto pause = [](int after, int ms) {
        return [=](DevSim::Options& o) {
            o.pauseAfterChars = after;
            o.pauseMs = ms;
        };
    };
    const Case cases[] = {
        {"one character a millisecond", [](DevSim::Options& o) { o.charGapMs = 1; }, 0x400},
        {"16 ms after the first character", pause(1, 16), 0x1000},
        {"16 ms inside O.K.", pause(5, 16), 0x1000},
        {"20 ms before O.K.", pause(3, 20), 0x1000},
        {"20 ms after O.K.", pause(7, 20), 0x1000},
        {"20 ms inside the read data", pause(200, 20), 0x1000},
        {"16 ms before the last checksum digit", pause(257, 16), 0x1000},
        {"line end and prompt after each acknowledgment", [](DevSim::Options& o) { o.ackTail = true; }, 0x1000},
        {"16 ms between acknowledgment and prompt",
         [](DevSim::Options& o) {
             o.ackTail = true;
             o.pauseAfterChars = 9;
             o.pauseMs = 16;
         },
         0x1000},
        {"prompt before the data, 20 ms inside it",
         [](DevSim::Options& o) {
             o.prompt = true;
             o.pauseAfterChars = 2;
             o.pauseMs = 20;
         },
         0x1000},
        {"characters a millisecond apart, prompt after acknowledgments",
         [](DevSim::Options& o) {
             o.charGapMs = 1;
             o.ackTail = true;
         },
         0x200},
    };
    static const QRegularExpression own(
        "^(INIT|FIRMWARE|PROJECT) : .+$|^  progress .+$|^SUMMARY : .+$");
    for (const Case& c : cases) {
        Road road;
        road.setFirmware(data(c.firmwareBytes));
        DevSim::Options o;
        c.line(o);
        DevSim sim(o);
        ASSERT_TRUE(sim.start());
        QProcess p;
        p.start(QString(BRAXEL_BIN_DIR) + "/serflash",
                {"--console", sim.portPath(), "FW", "FR", "PW", "PR", road.firmware, road.project});
        ASSERT_TRUE(p.waitForFinished(120000)) << c.name;
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(p.exitCode(), 0) << c.name << "\n" << out.toStdString();
        EXPECT_EQ(p.readAllStandardError(), QByteArray()) << c.name;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
            EXPECT_TRUE(own.match(line).hasMatch()) << c.name << ": " << line.toStdString();
        EXPECT_TRUE(out.contains("FIRMWARE : OK\n")) << c.name;
        EXPECT_TRUE(out.contains("PROJECT : OK\n")) << c.name;
        // A pause is at most 20 ms and a reply is taken as ended after 30 ms of quiet, so
        // a busy machine (a sanitizer's build) may cut one acknowledgment short: the
        // worker then forgets the shape it learned and sends that block once more. More
        // than one block sent again is a fault of the worker's waits.
        static const QRegularExpression retried(", (\\d+) blocks retried\n");
        const QRegularExpressionMatch m = retried.match(out);
        ASSERT_TRUE(m.hasMatch()) << c.name << "\n" << out.toStdString();
        EXPECT_LE(m.captured(1).toInt(), 1) << c.name << "\n" << out.toStdString();
        EXPECT_EQ(sim.memory(0, 0x004000, c.firmwareBytes), road.fwContent) << c.name;
        EXPECT_EQ(sim.memory(0, 0x024000, 8), QByteArray::fromHex("0900000900000303")) << c.name;
        EXPECT_EQ(sim.refusedFrames, 0) << c.name;
        EXPECT_TRUE(road.noReadBackFiles()) << c.name;
        EXPECT_TRUE(road.filesUnchanged()) << c.name;
    }
}

// The simulated device answers only what a boot loader takes, so nothing passes
// because it is lenient.
// A latency spike splits the first acknowledgment longer than the quiet that ends
// a reply, the others by less: the shape learned from the first is too short, so
// each next acknowledgment is met by the last one's tail. The shape is learned
// again: one block is retried, not every one.
TEST(Faults, AcknowledgmentLearnedWrongIsLearnedAgain) {
    Road road;
    road.setFirmware(data(0x1000));
    DevSim::Options o;
    o.pauseAfterChars = 7; // "\r\n>O.K." ... "\r\n", every reply
    o.pauseMs = 20;
    o.firstAckPauseMs = 80;
    DevSim sim(o);
    ASSERT_TRUE(sim.start());
    QProcess p;
    p.start(QString(BRAXEL_BIN_DIR) + "/serflash",
            {"--console", sim.portPath(), "FW", "FR", "PW", "PR", road.firmware, road.project});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    const QRegularExpressionMatch retried = QRegularExpression(", (\\d+) blocks retried\n").match(out);
    ASSERT_TRUE(retried.hasMatch()) << out.toStdString();
    EXPECT_LE(retried.captured(1).toInt(), 2) << out.toStdString();
    EXPECT_EQ(sim.memory(0, 0x004000, 0x1000), road.fwContent);
}

TEST(Faults, DeviceAnswersOnlyFramesABootLoaderTakes) {
    const QByteArray block = QByteArray(256, '0') + "00"; // 128 zero bytes and their checksum
    struct Case {
        const char* frame;
        QByteArray tail;
        bool answered;
    };
    const Case cases[] = {
        {"00004000030080", {}, true},
        {"0003F000030080", {}, true},
        {"01000000040000", {}, true},
        {"00024000020080", block, true},
        {"0103FF80020080", block, false},  // beyond the external memory
        {"00004000030040", {}, false},     // a read of 64 bytes
        {"01000000030039", {}, false},     // a read of 57 bytes
        {"00004000020040", block, false},  // a length field that is not 0080
        {"00004000030080", "X", false},    // characters after the frame
        {"02004000030080", {}, false},     // unknown selector
        {"00004000050080", {}, false},     // unknown command
        {"00000000040000", {}, false},     // erase of program memory
        {"01000000040080", {}, false},     // erase with a length
        {"00003F80020080", block, false},  // into the boot loader
        {"0003F000020080", block, false},  // into the protection block
        {"0003BF80020080", block, true},   // the last block of the program areas
        {"00024000020080", block.left(256) + "01", false}, // wrong checksum
        {"0002400003008", {}, false},      // short
    };
    for (const Case& c : cases) {
        DevSim sim;
        const QByteArray protectionBefore = sim.memory(0, 0x03F000, 128);
        sim.processFrame(QByteArray(c.frame) + c.tail);
        EXPECT_EQ(sim.refusedFrames == 0, c.answered) << c.frame;
        EXPECT_EQ(sim.memory(0, 0x03F000, 128), protectionBefore) << c.frame;
        if (!c.answered) {
            EXPECT_EQ(sim.memory(0, 0x003F80, 128), QByteArray(128, '\xFF')) << c.frame;
            EXPECT_EQ(sim.memory(0, 0x024000, 128), QByteArray(128, '\xFF')) << c.frame;
        }
    }
}

// A Stop at every frame of a run, with the read-back in a file (serflash) and in
// memory (flash, the station): the run ends cancelled at once, no frame leaves
// after the Stop, no read-back file stays, and the worker takes the next request.
TEST(Faults, StopAtEveryFrame) {
    Road road;
    road.setFirmware(data(4 * 128));
    const int frames = 1 + 4 + 4; // protection, firmware, its read-back
    for (const bool toMemory : {false, true}) {
        for (int at = 1; at <= frames; ++at) {
            const std::string name = (toMemory ? "memory, frame " : "file, frame ") + std::to_string(at);
            DevSim sim;
            ASSERT_TRUE(sim.start());
            TAutoSequence seq(SerflashArgs::parse({sim.portPath(), "FW", "FR", "NO", "NO", road.firmware, road.project}));
            seq.Pause_Ms = 0;
            seq.Read_Back_To_Memory = toMemory;
            int sent = 0; // on the worker's thread while it runs
            seq.Trace = [&](bool isSent, const QByteArray&) {
                if (isSent && ++sent == at) seq.Abort(QStringLiteral("stopped"));
            };
            seq.Run_Auto_Sequence();
            ASSERT_TRUE(seq.worker()->waitIdle(3000)) << name;
            EXPECT_EQ(sent, at) << name; // nothing sent after the Stop
            EXPECT_EQ(seq.report().outcome, Outcome::Cancelled) << name;
            EXPECT_TRUE(road.noReadBackFiles()) << name;
            EXPECT_TRUE(road.filesUnchanged()) << name;
            // The worker takes the next request, and the device answers it. The tail of
            // a reply cut by the Stop may still be on its way and spoil the first answer
            // (as on a real line): a second request then reads a clean one.
            const int heard = sim.framesReceived;
            for (int attempt = 0; attempt < 2; ++attempt) {
                ASSERT_EQ(seq.worker()->Start_Read_Protection(), 1) << name;
                ASSERT_TRUE(seq.worker()->waitIdle(3000)) << name;
                if (seq.worker()->Protection_Word != -1) break;
            }
            EXPECT_NE(seq.worker()->Protection_Word, -1) << name;
            EXPECT_GT(sim.framesReceived, heard) << name;
        }
    }
}
