// Faults of the line and the device: each case asserts what the user sees and
// that nothing is lost: files unchanged, device memory as the statuses say, no
// read-back file left, the worker alive.
#include "DevSim.h"
#include "helpers.h"
#include "serflash/AutoSequence.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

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

struct Result {
    int I, F, P;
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
    struct Case { const char* name; int unplugAfter; int I, F, P; };
    const int firmwareBlocks = 0x2000 / 128;
    const Case cases[] = {
        {"during the protection read", 0, 2, 1, 1},
        {"during the firmware write", 1 + 10, 1, 5, 1},
        {"during the firmware read-back", 1 + firmwareBlocks + 10, 1, 5, 1},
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
        EXPECT_LT(r.ms, 5000) << c.name; // a vanished port is noticed at once, not after the limits
        EXPECT_EQ(sim.memory(0, 0x024000, 1), QByteArray(1, '\xFF')) << c.name; // the project was never written
    }
}

TEST(Faults, SlowAndSplitReplies) {
    {
        // One character every 5 ms: the replies miss their half second and the
        // device lags behind its frames, so the firmware phase ends with "Error".
        Road road;
        DevSim::Options o;
        o.charGapMs = 5;
        DevSim sim(o);
        const Result r = runRoad(sim, road);
        EXPECT_EQ(r.I, 1);
        EXPECT_EQ(r.F, 5);
        EXPECT_EQ(r.P, 1);
        EXPECT_EQ(sim.memory(0, 0x024000, 1), QByteArray(1, '\xFF')); // no project after a failed firmware
    }
    {
        // A silent device: every block waits for the acknowledgment limit, five times.
        Road road;
        DevSim::Options o;
        o.silent = true;
        DevSim sim(o);
        const Result r = runRoad(sim, road, 200);
        EXPECT_EQ(r.F, 5);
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
        EXPECT_EQ(r.F, 2) << lateMs;
        EXPECT_EQ(r.P, 2) << lateMs;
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
    QElapsedTimer t;
    t.start();
    while (sim.writeFrames < 5 && t.elapsed() < 10000) QThread::msleep(20);
    second.start(exe, args);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 3) << second.readAllStandardOutput().toStdString();
    ASSERT_TRUE(first.waitForFinished(120000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardOutput().toStdString();
    EXPECT_EQ(sim.memory(0, 0x004000, 0x4000), data(0x4000));
    EXPECT_TRUE(road.noReadBackFiles());
}
