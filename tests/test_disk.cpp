// Disk faults: every write reports its failure and leaves the previous file whole.
#include "DevSim.h"
#include "comm/UParGen.h"
#include "common/MessageSeam.h"
#include "helpers.h"
#include "lang/ULanguage.h"
#include "projects/UNew_Project.h"
#include "projects/UOpenConf.h"
#include "serflash/AutoSequence.h"
#include "shell/UBraxelFirmWare.h"
#include "update/UBoot.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace UComon;

namespace {
// Builds the main window with all its dialogs, which it owns as their parent. bootOpened turns
// true when the updater dialog closes, so it tells that the updater was offered. It is held by
// reference and must outlive the window; callers declare it first.
std::unique_ptr<TFBraxelFirmWare> mainWindow(bool& bootOpened) {
    auto w = std::make_unique<TFBraxelFirmWare>();
    TFBraxelFirmWare::Forms f;
    f.New_Project = new TFNew_Project(w.get());
    f.OpenConf = new TFOpenConf(w.get());
    f.ParGen = new TFParGen(w.get());
    f.Boot = new TFBoot(w.get());
    w->setForms(f);
    QObject::connect(f.Boot, &QDialog::finished, [&bootOpened] { bootOpened = true; });
    return w;
}

// Runs the shell command `command` (its $0 and on: `args`) inside a mount namespace
// of its own with a small tmpfs at /tmp/braxel-small; false if it did not end.
bool runInTmpfs(QProcess& p, const QString& command, const QStringList& args = {}) {
    // Tells the test binary started inside the namespace to run the real test instead of starting
    // itself once more.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRAXEL_IN_MOUNTNS", "1");
    p.setProcessEnvironment(env);
    const QString script = QStringLiteral("mkdir -p /tmp/braxel-small && mount -t tmpfs -o size=256k tmpfs "
                                          "/tmp/braxel-small && ") + command;
    // sh takes the first item of args as $0. With private propagation the mount stays out of the
    // machine's own mount table and goes away with the namespace's last process.
    p.start("unshare", QStringList{"-m", "--propagation", "private", "sh", "-c", script} + args);
    return p.waitForFinished(60000);
}

// Takes up all space left in the folder's file system. Appending lets a later call extend the same
// filler over blocks freed since, and without buffering a failed write shows at once and ends the
// loop.
void fillDisk(const QString& folder) {
    QFile f(folder + "/filler");
    f.open(QIODevice::Append | QIODevice::Unbuffered);
    const QByteArray chunk(4096, 'x');
    while (f.write(chunk) > 0) {
    }
}
} // namespace

// Runs in two passes: the outer one starts this same binary with only this test inside a small
// tmpfs and judges its output; the inner one does the work below. The inner steps build on each
// other, from a good baseline on a disk with room, through the full disk, to the read-only one.
TEST(Disk, FullAndReadOnlyFileSystem) {
    if (qEnvironmentVariableIsEmpty("BRAXEL_IN_MOUNTNS")) {
        // Whether this machine gives a mount namespace is asked with nothing of ours in it.
        QProcess probe, run;
        // A machine that refuses the namespace skips the test, while a failure of the second run
        // is a real one.
        if (!runInTmpfs(probe, "true") || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            GTEST_SKIP() << "no mount namespace here: " << probe.readAllStandardError().toStdString();
        const bool ended = runInTmpfs(run, "exec \"$0\" --gtest_filter=Disk.FullAndReadOnlyFileSystem",
                                      {QCoreApplication::applicationFilePath()});
        const QString out = QString::fromUtf8(run.readAllStandardOutput() + run.readAllStandardError());
        ASSERT_TRUE(ended) << out.toStdString();
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << out.toStdString();
        EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
        // The exit code is not enough: gtest also returns 0 when its filter matches nothing or the
        // test is skipped.
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }
    const QString home = "/tmp/braxel-small";
    qputenv("BRAXEL_HOME", home.toUtf8());
    resetState();
    braxel::RecordingMessages msgs;
    braxel::setMessageSeam(&msgs);
    bool bootOpened = false;
    auto w = mainWindow(bootOpened);
    QTimer::singleShot(0, [&] {
        w->forms().New_Project->E_New_Proj->setText("Full");
        w->forms().New_Project->Btn_OKClick();
    });
    w->Btn_Click(w->Btn_New);
    ASSERT_TRUE(projectActive());
    // The baseline: settings, ParGen.xml and both images are written while there is room, without
    // a message. Their bytes are then kept to compare with after each failure.
    w->Save_Setting();
    QTimer::singleShot(0, [&] { w->forms().ParGen->Btn_OKClick(); });
    w->Btn_Click(w->Btn_Prm_Gen);
    // A successful compile opens the updater, which has to be closed for Btn_Click to return.
    QTimer::singleShot(0, [&] { w->forms().Boot->reject(); });
    w->Btn_Click(w->Btn_CreateBin);
    ASSERT_TRUE(msgs.texts.isEmpty()) << msgs.texts.join('|').toStdString();
    const QByteArray settings = readFile(home + "/Braxel.xml"), pargen = readFile(ParGen_File),
                     bank1 = readFile(Project_Dir + "/bin/bank1.bin");
    ASSERT_EQ(bank1.size(), 2048);

    fillDisk(home);
    // A changed value, so that a file which was written after all would differ from the saved
    // copy.
    Last_IP_Address = "10.0.0.1";
    w->Save_Setting();
    ASSERT_EQ(msgs.texts.size(), 1);
    EXPECT_TRUE(msgs.texts[0].contains("Braxel.xml"));
    EXPECT_EQ(readFile(home + "/Braxel.xml"), settings);

    msgs.texts.clear();
    QTimer::singleShot(0, [&] {
        TFParGen* d = w->forms().ParGen;
        d->Serial[0].CB_Baudrate->setCurrentText("300");
        d->Btn_OKClick();
        EXPECT_TRUE(d->isVisible()); // the dialog stays open
        // OK failed and left the dialog open, so it must be closed here or Btn_Click would not
        // return.
        d->reject();
    });
    w->Btn_Click(w->Btn_Prm_Gen);
    ASSERT_EQ(msgs.texts.size(), 1);
    EXPECT_TRUE(msgs.texts[0].contains("ParGen.xml"));
    EXPECT_EQ(readFile(ParGen_File), pargen);

    // Images that cannot be written: reported, and no updater is offered.
    msgs.texts.clear();
    // The baseline run set this to true when its updater closed.
    bootOpened = false;
    // Removing the image frees its space, so the disk is filled again afterwards; in the other
    // order the new image could fit.
    QFile::remove(Project_Dir + "/bin/bank2.bin");
    fillDisk(home);
    w->Btn_Click(w->Btn_CreateBin);
    EXPECT_FALSE(bootOpened);
    ASSERT_EQ(msgs.texts.size(), 1);
    EXPECT_TRUE(msgs.texts[0].contains("bank")) << msgs.texts[0].toStdString();
    EXPECT_EQ(readFile(Project_Dir + "/bin/bank1.bin"), bank1);

    // A read-back into the full disk ends as an error in the system's words, and the
    // worker takes the next request; one kept in memory (as flash and the station
    // keep it) is not touched by the disk at all.
    QFile::remove(home + "/filler");
    const QString firmware = Master_Dir + "/sim74390.sim";
    QByteArray fw(0x2000, Qt::Uninitialized); // more than a stdio buffer
    // The second term tells one 256-byte block from the next: offset 1 gives 7 and offset 257
    // gives 1799 + 1 = 1800, which is 8 as a byte. With i * 7 alone both would be 7, and a block
    // written to the wrong place could pass.
    for (int i = 0; i < fw.size(); ++i) fw[i] = char(i * 7 + (i >> 8));
    writeFile(firmware, fw);
    fillDisk(home);
    struct ReadBack {
        const char* name;
        bool toMemory;
        Firmware_Status F;
        const char* says;
    };
    for (const ReadBack& c : {ReadBack{"into a file", false, Firmware_Status::Error, "No space left on device"},
                              ReadBack{"into memory", true, Firmware_Status::OK, ""}}) {
        DevSim sim;
        ASSERT_TRUE(sim.start());
        TAutoSequence seq(SerflashArgs::parse({sim.portPath(), "FW", "FR", "NO", "NO", firmware, QString()}));
        seq.Pause_Ms = 0;
        seq.Read_Back_To_Memory = c.toMemory;
        // Set by the thread and polled by this one, so it has to be atomic.
        std::atomic<bool> done{false};
        // The sequence runs on a thread of its own so that a hang can be noticed; called directly,
        // it would block the test with no result.
        std::thread run([&] {
            seq.Run_Auto_Sequence();
            done = true;
        });
        if (!waitUntil([&] { return done.load(); })) {
            // A worker that locked itself cannot be joined: say so and end here.
            std::printf("the read-back %s hangs\n", c.name);
            std::fflush(stdout);
            // Destroying a thread that is still joinable would end the program through
            // std::terminate. _exit runs no destructors and flushes no stdio buffers, hence the
            // fflush above, and the outer pass sees code 1.
            _exit(1);
        }
        run.join();
        EXPECT_EQ(seq.F, c.F) << c.name;
        EXPECT_TRUE(seq.report().reason.contains(c.says)) << c.name << ": " << seq.report().reason.toStdString();
        // The device holds the whole firmware in both cases: only the read-back meets the full
        // disk, after the writing.
        EXPECT_EQ(sim.memory(0, 0x004000, fw.size()), fw) << c.name;
        // The partly written read-back file must not stay behind.
        EXPECT_TRUE(QDir(Master_Dir).entryList({"*.b79"}).isEmpty()) << c.name;
        // A return of 1 means the request was taken, so the failure has not left the worker busy.
        EXPECT_EQ(seq.worker()->Start_Read_Protection(), 1) << c.name;
        EXPECT_TRUE(seq.worker()->waitIdle(5000)) << c.name;
    }

    // The disk fills while flash writes a device: the device is written and verified
    // (its read-back in memory), but without its record it is not counted OK.
    QFile::remove(home + "/filler");
    DevSim::Options slow;
    // Ten bits a character at 115200 baud, about 87 microseconds. The 8192 firmware bytes alone
    // then take some 0.7 seconds, long enough to fill the disk while they are being written.
    slow.charUsec = 10e6 / 115200;
    DevSim device(slow);
    ASSERT_TRUE(device.start());
    QProcess flash;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRAXEL_HOME", home);
    // An inherited setting could place the records outside the disk that is about to fill.
    env.remove("BRAXEL_RECORDS");
    flash.setProcessEnvironment(env);
    flash.start(QString(BRAXEL_BIN_DIR) + "/braxel-cli", {"flash", Project_Dir, "--ports", device.portPath()});
    ASSERT_TRUE(flash.waitForStarted());
    // Three frames prove that writing has begun. A flash that ends early also stops the wait, and
    // the checks below then show what it said.
    ASSERT_TRUE(waitUntil([&] { return device.writeFrames >= 3 || flash.state() == QProcess::NotRunning; }));
    fillDisk(home);
    ASSERT_TRUE(flash.waitForFinished(120000));
    const QString said = flash.readAllStandardOutput() + flash.readAllStandardError();
    EXPECT_EQ(flash.exitCode(), 8) << said.toStdString();
    EXPECT_TRUE(said.contains("1 device(s), 0 OK")) << said.toStdString();
    EXPECT_TRUE(said.contains("written, but not recorded")) << said.toStdString();
    EXPECT_EQ(device.memory(0, 0x004000, fw.size()), fw);

    // A read-only program folder: the settings are not saved, the program still closes.
    QFile::remove(home + "/filler");
    ASSERT_EQ(QProcess::execute("mount", {"-o", "remount,ro", home}), 0);
    msgs.texts.clear();
    // close() returns true only if the window accepted it, so a failed save must not hold the
    // window open.
    EXPECT_TRUE(w->close());
    ASSERT_EQ(msgs.texts.size(), 1);
    EXPECT_TRUE(msgs.texts[0].contains("Braxel.xml"));
    EXPECT_EQ(readFile(home + "/Braxel.xml"), settings);
    braxel::setMessageSeam(nullptr);
}

TEST(Disk, ProjectsIsAFileAndAFolderRemovedWhileItsDialogIsOpen) {
    TempHome home;
    home.write("PROJECTS", "not a folder");
    braxel::RecordingMessages msgs;
    braxel::setMessageSeam(&msgs);
    {
        // This block destroys the first window before the folders and the state are set up anew
        // for the second.
        bool bootOpened = false;
        auto w = mainWindow(bootOpened);
        QTimer::singleShot(0, [&] {
            w->forms().New_Project->E_New_Proj->setText("A");
            w->forms().New_Project->Btn_OKClick();
            // The refused name leaves the dialog open, so the timer also has to cancel it.
            w->forms().New_Project->reject();
        });
        w->Btn_Click(w->Btn_New);
        EXPECT_EQ(msgs.texts, QStringList{"Error! Name project is not valid"});
        EXPECT_FALSE(projectActive());
        QTimer::singleShot(0, [&] {
            EXPECT_EQ(w->forms().OpenConf->ListBox1->count(), 0);
            w->forms().OpenConf->accept();
        });
        w->Btn_Click(w->Btn_Open);
        EXPECT_FALSE(projectActive());
        // Neither dialog may replace or alter the file that stands where the folder belongs.
        EXPECT_EQ(readFile(home.file("PROJECTS")), "not a folder");
    }
    QFile::remove(home.file("PROJECTS"));
    resetState();
    msgs.texts.clear();
    bool bootOpened = false;
    auto w = mainWindow(bootOpened);
    QTimer::singleShot(0, [&] {
        w->forms().New_Project->E_New_Proj->setText("Gone");
        w->forms().New_Project->Btn_OKClick();
    });
    w->Btn_Click(w->Btn_New);
    // The folder is removed after the dialog has opened, so the fault first shows when OK writes
    // the file. The dialog must then stay open with its values and is closed by hand.
    QTimer::singleShot(0, [&] {
        QDir(Project_Dir).removeRecursively();
        w->forms().ParGen->Btn_OKClick();
        EXPECT_TRUE(w->forms().ParGen->isVisible());
        w->forms().ParGen->reject();
    });
    w->Btn_Click(w->Btn_Prm_Gen);
    ASSERT_EQ(msgs.texts.size(), 1);
    EXPECT_TRUE(msgs.texts[0].contains("ParGen.xml"));
    EXPECT_FALSE(QDir(Project_Dir).exists()); // nothing was made in its place
    braxel::setMessageSeam(nullptr);
}
