// The line's rules without a window: arming, holding a device that was there, the
// batch fixed while armed, Stop, and the batch's files changed on disk, on simulated
// devices behind pseudo-terminals and a record read back by braxel-cli.
#include "production_fixture.h"

#include "production/Job.h"
#include "production/Line.h"
#include "records/Session.h"
#include "state/UComon.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using State = production::StationPort::State;

class LineTest : public Production {
protected:
    void SetUp() override {
        Production::SetUp();
        UComon::Set_Folders(home.path()); // as the station sets them
        session = std::make_unique<records::Session>("braxel-station test");
        ASSERT_EQ(session->open(), records::Session::Opened::Ready) << session->problem().toStdString();
    }
    // The batch as the station makes it: the configuration prepared, each device's record.
    std::shared_ptr<const production::StationJob> batch(const QString& label) {
        auto job = std::make_shared<production::StationJob>();
        job->job = production::prepareJob({config(), Update_What::Both, true});
        EXPECT_TRUE(job->job->ready());
        records::Session* s = session.get();
        job->journal = [s, label] { return s->journal({label, "Line 7", QString()}); };
        return job;
    }
    // The records that ended (braxel-cli asked: waits poll it a few times a second), per port; of the batches whose label begins with `label`
    // (a terminal's name comes again for another simulated line).
    QMap<QString, QStringList> outcomes(const QString& label = QString()) {
        QMap<QString, QStringList> by;
        QStringList lines = csv(env());
        if (!lines.isEmpty()) lines.removeFirst();
        for (const QString& l : lines)
            if (field(l, "outcome") != "In progress" && field(l, "label").startsWith(label))
                by[field(l, "port")] << field(l, "outcome");
        return by;
    }
    // Probed again and again (each probe sends a frame at least): whatever the port
    // would do with the device on the line, it has done it.
    static void probedAgain(const DevSim& sim, int frames = 8) {
        const int from = sim.framesReceived;
        ASSERT_TRUE(waitUntil([&] { return sim.framesReceived >= from + frames; }));
    }
    // The lines empty for longer than a second: seven probes unanswered on each.
    static void leave(const std::vector<std::unique_ptr<DevSim>>& sims) {
        std::vector<int> from;
        for (auto& s : sims) s->disconnectDevice(), from.push_back(s->framesUnheard);
        for (size_t i = 0; i < sims.size(); ++i) ASSERT_TRUE(waitUntil([&] { return sims[i]->framesUnheard >= from[i] + 7; }));
    }
    // One line at 115200 8N1 with firmware of `size` bytes, armed with a batch labelled
    // `label`, proven empty: the next device connected is written.
    std::vector<std::unique_ptr<DevSim>> oneSlowLine(production::Line& line, const QString& label, int size) {
        writeFile(home.file("MASTER/sim74390.sim"), firmware(size));
        DevSim::Options slow;
        slow.charUsec = 86.8;
        auto sims = devices({slow});
        sims[0]->disconnectDevice();
        EXPECT_TRUE(line.setPorts({sims[0]->portPath()}));
        EXPECT_TRUE(line.setBatch(batch(label)));
        EXPECT_TRUE(line.arm());
        EXPECT_TRUE(waitUntil([&] { return line.port(0).view().state == State::Waiting; }));
        return sims;
    }
    std::unique_ptr<records::Session> session;
};

DevSim::Options damaged(int replies) {
    DevSim::Options o;
    o.badChecksumReplies = replies;
    return o;
}

} // namespace

// A device on a line when the port is armed may have been written before: it is
// held, whatever its first replies are, until the line is seen empty; a damaged
// reply is never a new device. Then the next device there is written once, and
// counted once.
TEST_F(LineTest, ADevicePresentAtArmingIsHeldUntilTheLineIsEmpty) {
    DevSim::Options silent, isProtected;
    silent.silent = true;
    isProtected.protectionWord = 0x12345678;
    const struct Row {
        const char* name;
        DevSim::Options device;
        State atArming;     // what the tile shows once the first probe is in
        const char* after;  // the record of the device connected once the line was empty
        int lateReplies = 0; // its first replies come after the probe's wait (a slow adapter)
    } rows[] = {
        {"clean", DevSim::Options(), State::Held, "OK"},
        {"damaged once", damaged(1), State::Held, "OK"},
        {"damaged three times", damaged(3), State::Held, "OK"}, // was written at the next clean probe
        {"silent", silent, State::Waiting, nullptr},
        {"protected", isProtected, State::Held, "PROTECTION"},
        {"two replies late", DevSim::Options(), State::Held, "OK", 2}, // was written at once
        {"three replies late", DevSim::Options(), State::Held, "OK", 3},
    };
    std::vector<DevSim::Options> options;
    for (const Row& r : rows) options.push_back(r.device);
    auto sims = devices(options); // every device on its line from the start
    for (size_t i = 0; i < sims.size(); ++i)
        if (rows[i].lateReplies) sims[i]->delayReadReplies(250, rows[i].lateReplies);
    production::Line line;
    QStringList ports;
    for (auto& s : sims) ports << s->portPath();
    ASSERT_TRUE(line.setPorts(ports));
    ASSERT_TRUE(line.setBatch(batch("order 1")));
    ASSERT_TRUE(line.arm());
    for (size_t i = 0; i < sims.size(); ++i)
        ASSERT_TRUE(waitUntil([&] { return line.port(int(i)).view().state == rows[i].atArming; })) << rows[i].name;
    for (auto& s : sims) probedAgain(*s);
    for (size_t i = 0; i < sims.size(); ++i) {
        EXPECT_EQ(sims[i]->writeFrames + sims[i]->eraseFrames, 0) << rows[i].name;
        EXPECT_EQ(line.port(int(i)).view().state, rows[i].atArming) << rows[i].name;
    }
    EXPECT_TRUE(outcomes().isEmpty());
    const production::Line::Counts none = line.counts();
    EXPECT_EQ(none.ok + none.failed + none.cancelled + none.noDevice, 0);

    // The line seen empty, then a device: written (or refused) once.
    leave(sims);
    for (auto& s : sims) s->connectDevice();
    ASSERT_TRUE(waitUntil([&] { return outcomes().size() == 6; }, 200)) << outcomes().size();
    for (auto& s : sims) probedAgain(*s); // left connected: probed, not written again
    const auto by = outcomes();
    for (size_t i = 0; i < sims.size(); ++i) {
        const QStringList expected = rows[i].after ? QStringList{rows[i].after} : QStringList{};
        EXPECT_EQ(by.value(ports[int(i)]), expected) << rows[i].name;
    }
    EXPECT_EQ(sims[2]->memory(0, 0x004000, 0x1000), firmware(0x1000));
    const production::Line::Counts c = line.counts();
    EXPECT_EQ(c.ok, 5);
    EXPECT_EQ(c.failed, 1);
    EXPECT_EQ(c.cancelled + c.noDevice, 0);
    line.stop("cancelled by the user");
}

// A device held since arming, swapped for another faster than a second: what it
// holds tells it apart, and the new one is written; the one held stays unwritten.
TEST_F(LineTest, ASwapFasterThanASecondIsANewDevice) {
    auto sims = devices({DevSim::Options(), DevSim::Options()});
    const QByteArray configured = QByteArray::fromHex("0900000900000303");
    for (auto& s : sims) s->setMemory(0, 0x024000, configured); // written by an earlier batch
    production::Line line;
    ASSERT_TRUE(line.setPorts({sims[0]->portPath(), sims[1]->portPath()}));
    ASSERT_TRUE(line.setBatch(batch("order 2")));
    ASSERT_TRUE(line.arm());
    for (int i : {0, 1}) ASSERT_TRUE(waitUntil([&] { return line.port(i).view().state == State::Held; }));
    sims[0]->connectDevice(); // another device, at once: blank
    ASSERT_TRUE(waitUntil([&] { return outcomes().value(sims[0]->portPath()) == QStringList{"OK"}; }, 200));
    probedAgain(*sims[1]);
    EXPECT_EQ(sims[1]->writeFrames, 0);
    EXPECT_EQ(outcomes().size(), 1);
    line.stop("cancelled by the user");
}

// A machine too busy to hear the replies in time: for longer than the silence that
// empties a line they come, only late. The device held since arming and the one
// written are both still there, and neither is written (again).
TEST_F(LineTest, RepliesThatComeLateAreNoEmptyLine) {
    auto sims = devices({DevSim::Options(), DevSim::Options()});
    sims[1]->disconnectDevice();
    production::Line line;
    ASSERT_TRUE(line.setPorts({sims[0]->portPath(), sims[1]->portPath()}));
    ASSERT_TRUE(line.setBatch(batch("order 5")));
    ASSERT_TRUE(line.arm());
    ASSERT_TRUE(waitUntil([&] { return line.port(0).view().state == State::Held && line.port(1).view().state == State::Waiting; }));
    sims[1]->connectDevice();
    ASSERT_TRUE(waitUntil([&] { return outcomes().value(sims[1]->portPath()) == QStringList{"OK"}; }, 200));
    const int written = sims[1]->writeFrames;
    std::vector<int> from;
    for (auto& s : sims) from.push_back(s->readFrames), s->delayReadReplies(200, 10); // past the probe's wait
    for (size_t i = 0; i < sims.size(); ++i) ASSERT_TRUE(waitUntil([&] { return sims[i]->readFrames >= from[i] + 10; }));
    for (auto& s : sims) probedAgain(*s);
    EXPECT_EQ(sims[0]->writeFrames + sims[0]->eraseFrames, 0);
    EXPECT_EQ(sims[1]->writeFrames, written);
    EXPECT_EQ(outcomes().size(), 1);
    line.stop("cancelled by the user");
}

// Stop at each moment of a port's day: on an empty line, with a device held, and
// while one is written. Nothing is sent after it (but the frame in flight), a write
// cut short says Cancelled, and a device connected after Stop is not written.
TEST_F(LineTest, StopAtEveryMomentWritesNothingMore) {
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x8000));
    DevSim::Options slow;
    slow.charUsec = 86.8; // 115200 8N1
    const struct {
        const char* name;
        bool presentAtArming, connectAfterArming;
        const char* record;
    } rows[] = {
        {"an empty line", false, false, nullptr},
        {"a device held", true, false, nullptr},
        {"a device written", false, true, "Cancelled"},
    };
    for (const auto& r : rows) {
        auto sims = devices({slow});
        DevSim& sim = *sims[0];
        if (!r.presentAtArming) sim.disconnectDevice();
        production::Line line;
        ASSERT_TRUE(line.setPorts({sim.portPath()}));
        ASSERT_TRUE(line.setBatch(batch(r.name)));
        ASSERT_TRUE(line.arm());
        const State before = r.presentAtArming ? State::Held : State::Waiting;
        ASSERT_TRUE(waitUntil([&] { return line.port(0).view().state == before; })) << r.name;
        if (r.connectAfterArming) {
            sim.connectDevice();
            ASSERT_TRUE(waitUntil([&] { return sim.writeFrames > 4; })) << r.name;
        }
        EXPECT_FALSE(line.setBatch(batch("another"))) << r.name; // fixed while armed
        line.stop("cancelled by the user");
        const int atStop = sim.writeFrames + sim.eraseFrames;
        ASSERT_TRUE(waitUntil([&] { return line.busyCount() == 0 && line.port(0).view().state != State::Writing; })) << r.name;
        EXPECT_FALSE(line.port(0).holdsPort()) << r.name;
        EXPECT_LE(sim.writeFrames + sim.eraseFrames - atStop, 1) << r.name;
        EXPECT_TRUE(line.setBatch(batch("after"))) << r.name; // free again once stopped
        const auto by = outcomes(r.name);
        EXPECT_EQ(by.value(sim.portPath()), r.record ? QStringList{r.record} : QStringList{}) << r.name;
    }
}

// A file of the armed batch changed on disk while devices are written: the line
// disarms itself without a question, the writes in progress end with the batch
// they began with (or are cancelled, if the operator answers Stop), the batch is
// outdated only once nothing is written, and armed again with the new batch the
// devices still on the line are held: none is written twice.
TEST_F(LineTest, AFileChangedDuringAWriteWritesNothingTwice) {
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x8000));
    DevSim::Options slow;
    slow.charUsec = 86.8; // 115200 8N1
    for (const bool stopAnswered : {false, true}) {
        const QString name = stopAnswered ? "Stop answered Yes" : "Stop answered No";
        writeFile(home.file("MASTER/sim74390.sim"), firmware(0x8000));
        auto sims = devices({slow, slow});
        for (auto& s : sims) s->disconnectDevice();
        production::Line line;
        line.setFileCheckPeriod(50);
        QSignalSpy disarmed(&line, &production::Line::disarmedByChange);
        QSignalSpy outdated(&line, &production::Line::batchOutdated);
        ASSERT_TRUE(line.setPorts({sims[0]->portPath(), sims[1]->portPath()}));
        ASSERT_TRUE(line.setBatch(batch(name)));
        ASSERT_TRUE(line.arm());
        for (auto& s : sims) ASSERT_TRUE(waitUntil([&] { return s->framesUnheard >= 7; }));
        for (auto& s : sims) s->connectDevice();
        ASSERT_TRUE(waitUntil([&] { return line.busyCount() == 2 && sims[0]->writeFrames > 4 && sims[1]->writeFrames > 4; }));
        writeFile(home.file("MASTER/sim74390.sim"), firmware(0x2000)); // another firmware, saved mid-write
        ASSERT_TRUE(waitUntil([&] { return disarmed.size() == 1; })) << name.toStdString();
        EXPECT_FALSE(line.armed());
        EXPECT_EQ(line.changedWhileArmed(), QStringList{home.file("MASTER/sim74390.sim")});
        if (line.busyCount() == 2) {
            EXPECT_TRUE(outdated.isEmpty()); // a write in progress keeps its batch
        }
        if (stopAnswered) line.stop("cancelled by the user");
        ASSERT_TRUE(waitUntil([&] { return line.busyCount() == 0; }));
        ASSERT_TRUE(waitUntil([&] { return outdated.size() == 1; }));
        const QString result = stopAnswered ? "Cancelled" : "OK";
        for (auto& s : sims) EXPECT_EQ(outcomes(name).value(s->portPath()), QStringList{result}) << name.toStdString();
        if (!stopAnswered) {
            for (auto& s : sims) EXPECT_EQ(s->memory(0, 0x004000, 0x8000), firmware(0x8000)); // the armed batch's
        }
        EXPECT_EQ(line.changedWhileArmed().isEmpty(), stopAnswered) << name.toStdString(); // said until Stop

        // The operator arms the new batch: the devices on the line are held.
        ASSERT_TRUE(line.setBatch(batch(name + " again")));
        ASSERT_TRUE(line.arm());
        EXPECT_TRUE(line.changedWhileArmed().isEmpty());
        const int writes = sims[0]->writeFrames + sims[1]->writeFrames;
        for (auto& s : sims) probedAgain(*s);
        EXPECT_EQ(sims[0]->writeFrames + sims[1]->writeFrames, writes) << name.toStdString();
        for (auto& s : sims) EXPECT_EQ(outcomes(name).value(s->portPath()).size(), 1) << name.toStdString();
        EXPECT_EQ(outdated.size(), 1); // prepared once: nothing asks again while nothing changes
        line.stop("cancelled by the user");
    }
}

// A batch that cannot be written (its firmware missing) is not outdated again and
// again while nothing changes on disk; its firmware appearing outdates it once.
TEST_F(LineTest, ABatchIsOutdatedOnlyWhenItsFilesChange) {
    QFile::remove(home.file("MASTER/sim74390.sim"));
    production::Line line;
    line.setFileCheckPeriod(20);
    QSignalSpy outdated(&line, &production::Line::batchOutdated);
    auto job = std::make_shared<production::StationJob>();
    job->job = production::prepareJob({config(), Update_What::Both, true});
    ASSERT_FALSE(job->job->ready());
    ASSERT_TRUE(line.setBatch(job));
    EXPECT_FALSE(line.arm());
    // Twenty checks at least, and none found a change.
    for (int i = 0; i < 20; ++i) {
        line.checkFiles();
        ASSERT_TRUE(waitUntil([&] { return !line.hashing(); }));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(outdated.size(), 0);
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x1000));
    ASSERT_TRUE(waitUntil([&] { return outdated.size() == 1; }));
    // Touched but the same bytes: no change.
    ASSERT_TRUE(line.setBatch(batch("ready")));
    writeFile(home.file("MASTER/sim74390.sim"), firmware(0x1000));
    for (int i = 0; i < 20; ++i) {
        line.checkFiles();
        ASSERT_TRUE(waitUntil([&] { return !line.hashing(); }));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(outdated.size(), 1);
}

// No device is written without its record: a batch whose records cannot be kept is
// neither armed nor started, and a port given one all the same sends no frame of a
// write and says why on its tile.
TEST_F(LineTest, NoDeviceIsWrittenWithoutItsRecord) {
    auto sims = devices({DevSim::Options()});
    sims[0]->disconnectDevice();
    auto unrecorded = std::make_shared<production::StationJob>();
    unrecorded->job = production::prepareJob({config(), Update_What::Both, true});
    ASSERT_TRUE(unrecorded->job->ready());
    production::Line line;
    ASSERT_TRUE(line.setPorts({sims[0]->portPath()}));
    ASSERT_TRUE(line.setBatch(unrecorded));
    production::Line::Refusal why = production::Line::Refusal::None;
    EXPECT_FALSE(line.arm(&why));
    EXPECT_EQ(why, production::Line::Refusal::NoRecord);
    EXPECT_FALSE(line.writeAll(&why));
    EXPECT_EQ(why, production::Line::Refusal::NoRecord);
    EXPECT_FALSE(line.armed());

    production::StationPort port(sims[0]->portPath());
    port.arm(1, unrecorded);
    ASSERT_TRUE(waitUntil([&] { return port.view().state == State::Waiting; }));
    sims[0]->connectDevice();
    ASSERT_TRUE(waitUntil([&] { return port.view().state == State::Done; }));
    EXPECT_EQ(port.view().reason, "not written: no record can be kept");
    probedAgain(*sims[0]); // still there: not tried again
    EXPECT_EQ(sims[0]->writeFrames + sims[0]->eraseFrames, 0);
    EXPECT_TRUE(outcomes().isEmpty());
    port.cancel("cancelled by the user");
}

// A device pulled in the middle of its write: once the line has been silent longer
// than a live device ever is, its record ends cut short, and the device put in its
// place is written from the start with a record of its own.
TEST_F(LineTest, ADevicePulledMidWriteHasARecordOfItsOwn) {
    production::Line line;
    auto sims = oneSlowLine(line, "pulled", 0x8000);
    DevSim& sim = *sims[0];
    sim.connectDevice();
    ASSERT_TRUE(waitUntil([&] { return sim.writeFrames > 20; }));
    sim.disconnectDevice(); // pulled half-written
    ASSERT_TRUE(waitUntil([&] { return outcomes("pulled").value(sim.portPath()) == QStringList{"Unplugged"}; }, 200));
    sim.setMemory(0, 0x004000, QByteArray(0x8000, char(0xFF))); // another device, blank, well within the acknowledgment limit
    sim.connectDevice();
    ASSERT_TRUE(waitUntil([&] { return outcomes("pulled").value(sim.portPath()).size() == 2; }, 300));
    EXPECT_EQ(outcomes("pulled").value(sim.portPath()), (QStringList{"Unplugged", "OK"}));
    EXPECT_EQ(sim.memory(0, 0x004000, 0x8000), firmware(0x8000));
    line.stop("cancelled by the user");
}

// A device pulled during its read-back and another put in within a second: the read-back
// goes on against the other one and fails, and the device now on the line is written
// from the start with a record of its own (it is not taken for the failed one).
TEST_F(LineTest, ADeviceSwappedDuringTheReadBackIsWrittenWithItsOwnRecord) {
    production::Line line;
    auto sims = oneSlowLine(line, "swapped", 0x4000);
    DevSim& sim = *sims[0];
    sim.connectDevice();
    // The firmware written (128 blocks), its read-back begun.
    ASSERT_TRUE(waitUntil([&] { return sim.writeFrames >= 128; }));
    const int readsBefore = sim.readFrames;
    ASSERT_TRUE(waitUntil([&] { return sim.readFrames >= readsBefore + 20; }));
    sim.disconnectDevice();
    QTest::qWait(300); // a hand is not faster
    sim.connectDevice();
    ASSERT_TRUE(waitUntil([&] { return outcomes("swapped").value(sim.portPath()).size() == 2; }, 300))
        << outcomes("swapped").value(sim.portPath()).join(", ").toStdString();
    EXPECT_EQ(outcomes("swapped").value(sim.portPath()), (QStringList{"Error After Read", "OK"}));
    EXPECT_EQ(sim.memory(0, 0x004000, 0x4000), firmware(0x4000));
    line.stop("cancelled by the user");
}
