// braxel-station as a process in an X server of its own, devices appearing and
// going on simulated lines, the record read back.
#include "production_fixture.h"

#include <csignal>
#include <functional>
#include <unistd.h>

namespace {

// Asking the record starts braxel-cli: often enough to wait for it, seldom enough
// that the simulated lines, in this process, are not starved of the processor.
bool waitForRecords(const std::function<bool()>& done) { return waitUntil(done, 200); }

class Station : public Production {
protected:
    // Each simulated line under a stable name of its own, as /dev/serial/by-id gives.
    QStringList link(const std::vector<std::unique_ptr<DevSim>>& sims) {
        QStringList names;
        QDir().mkpath(home.file("by-id"));
        for (size_t i = 0; i < sims.size(); ++i) {
            names << home.file(QString("by-id/usb-Adapter_%1-if00-port0").arg(i + 1));
            EXPECT_TRUE(QFile::link(sims[i]->portPath(), names.last()));
        }
        return names;
    }
    void startStation(const QStringList& ports) {
        station.setProcessEnvironment(env());
        station.setProcessChannelMode(QProcess::SeparateChannels);
        station.start(QString(BRAXEL_BIN_DIR) + "/braxel-station",
                      {"--config", "Line 7", "--ports", ports.join(','), "--auto", "--label", "order 51"});
        ASSERT_TRUE(station.waitForStarted());
        started = true;
    }
    // The records of devices that have ended, one line each (no header).
    QStringList records() {
        QStringList lines = csv(env()), ended;
        if (!lines.isEmpty()) lines.removeFirst();
        for (const QString& l : lines)
            if (field(l, "outcome") != "In progress") ended << l;
        return ended;
    }
    // Whether the station has `terminal` open (a file it holds, seen from outside).
    bool holds(const QString& terminal) const {
        const QString fds = QString("/proc/%1/fd").arg(station.processId());
        for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(fds + "/" + fd).constData(), target, sizeof target - 1);
            const QString t = n > 0 ? QFile::decodeName(QByteArray(target, int(n))) : QString();
            if (t == terminal || t == terminal + " (deleted)") return true;
        }
        return false;
    }
    int recordsOf(const QString& port) {
        int n = 0;
        for (const QString& l : records()) n += field(l, "port") == port;
        return n;
    }
    QString lastOutcome(const QString& port) {
        QString outcome;
        for (const QString& l : records())
            if (field(l, "port") == port) outcome = field(l, "outcome");
        return outcome;
    }
    void TearDown() override {
        if (station.state() != QProcess::NotRunning) {
            station.terminate();
            station.waitForFinished(20000);
        }
        if (started) {
            EXPECT_EQ(station.readAllStandardError(), QByteArray()); // a clean stderr
        }
    }
    QProcess station;
    bool started = false;
};

} // namespace

// Plug-and-write on four lines: nothing before a device appears; each appearing
// device written once with the batch's label; one left connected not written
// again; a new device on the same port, and one swapped faster than a second,
// written again; a protected one and one unplugged mid-write shown red while the
// others go on; an adapter that vanishes and returns.
TEST_F(Station, PlugAndWrite) {
    DevSim::Options good, isProtected;
    isProtected.protectionWord = 0x12345678;
    auto sims = devices({good, isProtected, good, good});
    for (auto& s : sims) s->disconnectDevice();
    const QStringList ports = link(sims);
    startStation(ports);

    // Each empty line probed several times: the station looked, and found nothing.
    for (auto& s : sims) ASSERT_TRUE(waitUntil([&] { return s->framesUnheard >= 7; }));
    for (auto& s : sims) EXPECT_EQ(s->writeFrames, 0);
    EXPECT_TRUE(records().isEmpty());

    sims[2]->setUnplugAfter(sims[2]->framesReceived + 20); // in the firmware write
    for (int i : {0, 1, 2}) sims[size_t(i)]->connectDevice();
    ASSERT_TRUE(waitForRecords([&] { return records().size() == 3; })) << records().join('\n').toStdString();
    EXPECT_EQ(sims[0]->memory(0, 0x004000, 0x1000), firmware(0x1000));
    EXPECT_EQ(sims[0]->memory(0, 0x024000, 8).toHex(), "0900000900000303");
    EXPECT_EQ(lastOutcome(ports[0]), "OK");
    EXPECT_EQ(lastOutcome(ports[1]), "PROTECTION");
    EXPECT_EQ(sims[1]->writeFrames, 0);
    EXPECT_EQ(lastOutcome(ports[2]), "Unplugged");
    // The unplugged adapter's stable name goes with it, as the system removes it:
    // left behind, it could lead to the next terminal made under the same number.
    QFile::remove(ports[2]);
    for (const QString& l : records()) {
        EXPECT_EQ(field(l, "label"), "order 51");
        EXPECT_TRUE(field(l, "version").startsWith("braxel-station ")) << l.toStdString();
    }

    // Left connected: probed, never written again. Ten reads more of each are five
    // probes at least (the written one's read its configuration block too).
    const int written = sims[0]->writeFrames;
    const int read0 = sims[0]->readFrames, read1 = sims[1]->readFrames;
    ASSERT_TRUE(waitUntil([&] { return sims[0]->readFrames >= read0 + 10 && sims[1]->readFrames >= read1 + 10; }));
    EXPECT_EQ(sims[0]->writeFrames, written);
    EXPECT_EQ(recordsOf(ports[0]), 1);
    EXPECT_EQ(recordsOf(ports[1]), 1);

    // A new device on the same port, after the line was quiet for a second: seven
    // probes unanswered, four a second, the seventh sent once the sixth was taken.
    sims[0]->disconnectDevice();
    const int unheard = sims[0]->framesUnheard;
    ASSERT_TRUE(waitUntil([&] { return sims[0]->framesUnheard >= unheard + 7; }));
    sims[0]->connectDevice();
    ASSERT_TRUE(waitForRecords([&] { return recordsOf(ports[0]) == 2; }));
    // Swapped faster than a second: its configuration block tells it apart.
    ASSERT_TRUE(waitUntil([&] { return sims[0]->memory(0, 0x024000, 8).toHex() == "0900000900000303"; }));
    // Held as written: probed twice more (two reads each) before the swap.
    const int held = sims[0]->readFrames;
    ASSERT_TRUE(waitUntil([&] { return sims[0]->readFrames >= held + 4; }));
    sims[0]->connectDevice();
    ASSERT_TRUE(waitForRecords([&] { return recordsOf(ports[0]) == 3; }));
    EXPECT_EQ(lastOutcome(ports[0]), "OK");
    EXPECT_EQ(sims[0]->memory(0, 0x004000, 0x1000), firmware(0x1000));

    // The adapter of line 4 goes and comes back; its device is written then. The
    // station holds the line while it probes it, and lets go once it has gone.
    const QString gone = sims[3]->portPath();
    ASSERT_TRUE(waitUntil([&] { return holds(gone); }));
    sims[3]->removeAdapter();
    QFile::remove(ports[3]);
    ASSERT_TRUE(waitUntil([&] { return !holds(gone); }));
    ASSERT_TRUE(sims[3]->returnAdapter());
    ASSERT_TRUE(QFile::link(sims[3]->portPath(), ports[3]));
    // A device on the line when its adapter returns may be one written before: held.
    // This line is proven empty (several probes unanswered over a second), then a device is connected.
    const int quietBack = sims[3]->framesUnheard;
    ASSERT_TRUE(waitUntil([&] { return sims[3]->framesUnheard >= quietBack + 7; })); // proven empty
    sims[3]->connectDevice();
    ASSERT_TRUE(waitForRecords([&] { return recordsOf(ports[3]) == 1; }));
    EXPECT_EQ(lastOutcome(ports[3]), "OK") << records().join(QString("\n")).toStdString();
    EXPECT_EQ(sims[3]->memory(0, 0x004000, 0x1000), firmware(0x1000));
    EXPECT_EQ(recordsOf(ports[1]), 1); // the protected one, still connected, still once
}

// SIGTERM during a transfer: the write stops, the record says Cancelled, exit 143.
TEST_F(Station, SigtermCancelsAWrite) {
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x8000));
    DevSim::Options slow;
    slow.charUsec = 10e6 / 115200;
    auto sims = devices({slow});
    sims[0]->disconnectDevice();
    const QStringList ports = link(sims);
    startStation(ports);
    ASSERT_TRUE(waitUntil([&] { return sims[0]->framesUnheard >= 7; })); // the station probes the empty line
    sims[0]->connectDevice();
    ASSERT_TRUE(waitUntil([&] { return sims[0]->writeFrames > 10; }));
    ::kill(pid_t(station.processId()), SIGTERM);
    ASSERT_TRUE(station.waitForFinished(20000));
    EXPECT_EQ(station.exitCode(), 143);
    EXPECT_EQ(lastOutcome(ports[0]), "Cancelled");
    EXPECT_TRUE(noReadBackFiles());
}

// A mistyped configuration or port list, or a configuration that cannot be written,
// is one line and exit 2 before any window or port: nothing is chosen in its place.
TEST_F(Station, MistakesOnTheCommandLineTouchNothing) {
    auto sims = devices({DevSim::Options()});
    const QString port = sims[0]->portPath();
    QDir().mkpath(home.file("PROJECTS/Over Ethernet"));
    writeFile(home.file("PROJECTS/Over Ethernet/ParGen.xml"), "<ParGen><Hardware_Type>GW74390-B2</Hardware_Type></ParGen>");
    QDir().mkpath(home.file("PROJECTS/No firmware/bin"));
    QStringList seventeen;
    for (int i = 0; i < 17; ++i) seventeen << home.file(QString("tty%1").arg(i));
    const struct {
        const char* name;
        QStringList args;
        const char* says;
    } cases[] = {
        {"an unknown configuration", {"--config", "Nope", "--ports", port, "--auto"}, "--config 'Nope': no such configuration in"},
        {"another letter case", {"--config", "line 7", "--ports", port, "--auto"}, "did you mean 'Line 7'?"},
        {"Ethernet hardware", {"--config", "Over Ethernet", "--ports", port, "--auto"}, "is updated over Ethernet"},
        {"an empty port name", {"--config", "Line 7", "--ports", port + ",,x", "--auto"}, "an empty port name in --ports"},
        {"a port twice", {"--config", "Line 7", "--ports", port + "," + port, "--auto"}, "is given twice"},
        {"seventeen ports", {"--config", "Line 7", "--ports", seventeen.join(','), "--auto"}, "17 ports given; at most 16"},
    };
    for (const auto& c : cases) {
        QProcess p;
        p.setProcessEnvironment(env());
        p.start(QString(BRAXEL_BIN_DIR) + "/braxel-station", c.args);
        ASSERT_TRUE(p.waitForFinished(60000)) << c.name;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 2) << c.name << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(c.says)) << c.name << ": " << err.toStdString();
        EXPECT_EQ(err.count('\n'), 1) << c.name << ": " << err.toStdString();
    }
    // The firmware missing from MASTER.
    QFile::remove(home.file("MASTER/sim74390.sim"));
    QProcess p;
    p.setProcessEnvironment(env());
    p.start(QString(BRAXEL_BIN_DIR) + "/braxel-station", {"--config", "Line 7", "--ports", port, "--auto"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("the firmware file"));
    EXPECT_EQ(sims[0]->framesReceived, 0);
    EXPECT_FALSE(QFileInfo::exists(home.file("braxel-station.ini")));
    EXPECT_FALSE(QFileInfo::exists(home.file("records.sqlite")));
}

// A portable copy, started without BRAXEL_HOME: its options are checked in its own
// folder (the configurations beside the program), it writes there, and it makes
// nothing in the user's data folder.
TEST_F(Station, APortableCopyKeepsItsOwnFolder) {
    QTemporaryDir portableDir, userDir;
    const auto in = [](const QTemporaryDir& d) { return [&d](const QString& rel) { return d.path() + u'/' + rel; }; };
    const auto portable = in(portableDir), user = in(userDir);
    ASSERT_TRUE(QFile::copy(QString(BRAXEL_BIN_DIR) + "/braxel-station", portable("braxel-station")));
    writeFile(portable("MASTER/sim74390.sim"), firmware(0x1000));
    QDir().mkpath(portable("PROJECTS/Line 7/bin"));
    QProcessEnvironment e = env();
    e.remove("BRAXEL_HOME");
    e.insert("HOME", userDir.path());
    e.insert("XDG_DATA_HOME", user("data"));
    auto sims = devices({DevSim::Options()});
    sims[0]->disconnectDevice();
    QProcess refused;
    refused.setProcessEnvironment(e);
    refused.start(portable("braxel-station"), {"--config", "Nope", "--ports", sims[0]->portPath(), "--auto"});
    ASSERT_TRUE(refused.waitForFinished(60000));
    EXPECT_EQ(refused.exitCode(), 2);
    EXPECT_EQ(QString::fromUtf8(refused.readAllStandardError()),
              "braxel-station: --config 'Nope': no such configuration in " + portable("PROJECTS") + " (there: Line 7) (see 'braxel-station --help')\n");

    station.setProcessEnvironment(e);
    station.start(portable("braxel-station"), {"--config", "Line 7", "--ports", sims[0]->portPath(), "--auto"});
    ASSERT_TRUE(station.waitForStarted());
    started = true;
    ASSERT_TRUE(waitUntil([&] { return sims[0]->framesUnheard >= 7; }, 200)); // armed, its line proven empty
    sims[0]->connectDevice();
    QProcessEnvironment there = e;
    there.insert("BRAXEL_HOME", portableDir.path());
    ASSERT_TRUE(waitForRecords([&] {
        const QStringList lines = csv(there);
        return lines.size() == 2 && field(lines[1], "outcome") == "OK";
    }));
    EXPECT_FALSE(QFileInfo::exists(user("data/braxel")));
    EXPECT_FALSE(QFileInfo::exists(user(".local/share/braxel")));
}
