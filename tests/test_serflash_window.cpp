/*
 * Drives the update window TFUpdate against a simulated device and reads the results from its
 * labels. With arguments the window runs the sequence by itself once events are handled; without
 * them it shows the manual panel. Sequence may still be null before a run has begun, so every wait
 * tests it before asking whether it is running.
 */
#include "DevSim.h"
#include "helpers.h"
#include "serflash_ui/UUpdate.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

TEST(SerflashWindow, AutomaticRunShowsTheStatusesAndManualPanelSendsNothing) {
    DevSim sim;
    ASSERT_TRUE(sim.start());
    {
        TFUpdate manual({});
        manual.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&manual));
        EXPECT_FALSE(manual.Panel_Auto->isVisible());
        EXPECT_TRUE(manual.Panel_Button->isVisible());
        EXPECT_EQ(manual.size(), QSize(442, 237));
    }
    QTemporaryDir dir;
    writeFile(dir.path() + "/fw.sim", QByteArray(1000, '\x11'));
    writeFile(dir.path() + "/bank2.bin", QByteArray::fromHex("0900000900000303"));
    TFUpdate w({sim.portPath(), "FW", "FR", "PW", "PR", dir.path() + "/fw.sim", dir.path() + "/bank2.bin"});
    w.show();
    // Showing the window must not run the sequence yet; it begins only when waitUntil lets events
    // through.
    EXPECT_EQ(w.LInit->text(), "Waiting...");
    ASSERT_TRUE(waitUntil([&] { return w.Sequence && !w.Sequence->running() && w.LProj->text() == "OK"; }));
    EXPECT_EQ(w.LInit->text(), "OK");
    EXPECT_EQ(w.LFirm->text(), "OK");
    EXPECT_TRUE(w.LFirm->styleSheet().contains("lime"));
    EXPECT_EQ(sim.memory(0, 0x004000, 1000), QByteArray(1000, '\x11'));
}

TEST(SerflashWindow, ClosingDuringTheReadBackCancelsAndRemovesTheReadBackFile) {
    DevSim::Options o;
    // At 115200 baud a character of 10 bits takes about 86.8 microseconds. This pace stretches the
    // read-back of 0x8000 / 128 = 256 blocks enough for the 50 ms timer to catch it.
    o.charUsec = 10e6 / 115200;
    DevSim sim(o);
    ASSERT_TRUE(sim.start());
    QTemporaryDir dir;
    writeFile(dir.path() + "/fw.sim", QByteArray(0x8000, '\x22'));
    writeFile(dir.path() + "/bank2.bin", QByteArray::fromHex("0900000900000303"));
    TFUpdate w({sim.portPath(), "FW", "FR", "PW", "PR", dir.path() + "/fw.sim", dir.path() + "/bank2.bin"});
    // The sequence runs inside the window's own event handling: watch it from a timer.
    QElapsedTimer closedAt; // valid once the window was closed
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // isValid() turns true at the first close, so the window is closed once even though the
        // timer keeps firing.
        if (w.LFirm->text() == "Read in Progress..." && !closedAt.isValid()) {
            closedAt.start();
            w.close();
        }
    });
    watch.start();
    w.show();
    ASSERT_TRUE(waitUntil([&] { return w.Sequence && !w.Sequence->running(); }));
    ASSERT_TRUE(closedAt.isValid());
    // Cancelled mid-read-back: the rest of the firmware was never asked for.
    EXPECT_LT(sim.readFrames, 1 + 0x8000 / 128);
    // The worker must be idle before the search, or it could still be busy with the read-back
    // file.
    EXPECT_TRUE(w.worker()->waitIdle(2000));
    QDirIterator it(dir.path(), {"*.b79"}, QDir::Files);
    EXPECT_FALSE(it.hasNext());
    EXPECT_EQ(sim.memory(0, 0x024000, 1), QByteArray(1, '\xFF')); // the project phase never ran
}

// Nothing on the line: the window says Device Not Found and nothing is written.
TEST(SerflashWindow, ASilentLineIsNoDevice) {
    DevSim::Options quiet;
    quiet.silent = true;
    DevSim sim(quiet);
    ASSERT_TRUE(sim.start());
    QTemporaryDir dir;
    writeFile(dir.path() + "/fw.sim", QByteArray(1000, '\x11'));
    writeFile(dir.path() + "/bank2.bin", QByteArray::fromHex("0900000900000303"));
    TFUpdate w({sim.portPath(), "FW", "FR", "PW", "PR", dir.path() + "/fw.sim", dir.path() + "/bank2.bin"});
    w.show();
    ASSERT_TRUE(waitUntil([&] { return w.Sequence && !w.Sequence->running(); }));
    EXPECT_EQ(w.LInit->text(), "Device Not Found");
    EXPECT_EQ(w.LFirm->text(), "Waiting...");
    // Erase frames are counted as well: a device that did not answer must not lose its contents
    // either.
    EXPECT_EQ(sim.writeFrames + sim.eraseFrames, 0);
    EXPECT_EQ(sim.framesReceived, 1); // the protection read alone
}
