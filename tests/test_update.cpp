/*
 * Checks the device update from its pure helpers up to whole runs. The first tests feed tables to
 * the flag, address, port-order and job builders, with no window involved. The GUI tests drive
 * real dialogs: a timer queued before a click does its work inside the dialog that the click
 * opens. Results are then read from recorded messages, files in a temporary home and a simulated
 * device. Choices are remembered in process-wide Last_ variables, so several tests set them before
 * FormShow and compare them after the update click. Two tests first ask the system for what they
 * need and skip if it is lacking.
 */
#include "DevSim.h"
#include "comm/UParGen.h"
#include "common/MessageSeam.h"
#include "helpers.h"
#include "lang/ULanguage.h"
#include "projects/UNew_Project.h"
#include "shell/UBraxelFirmWare.h"
#include "update/LanFlashJob.h"
#include "update/UBoot.h"
#include "update/UpdateLogic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pugixml.hpp>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace UComon;

namespace {
// What this machine lacks for an echo on loopback, asked of the system itself (an
// ICMP socket for this user, echo answered), never of the program under test.
QString noEchoHere() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    // A raw ICMP socket needs extra privilege, so it is tried only after the datagram kind was
    // refused.
    if (fd < 0) fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return "no ICMP socket for this user";
    ::close(fd);
    // The kernel ends the value with a newline, hence the trim before comparing.
    if (readFile("/proc/sys/net/ipv4/icmp_echo_ignore_all").trimmed() == "1") return "this system answers no ICMP echo";
    // An empty string means that nothing is lacking; the caller skips its test on any other text.
    return {};
}
} // namespace

TEST(UpdateLogic, FlagWordsAddressesAndPortOrder) {
    struct Flags { int option; bool readBack; QStringList words; };
    // Each word has a fixed slot, and a slot that is switched off holds NO instead of closing up:
    // option 2 without read-back gives NO NO PW NO. Option -1 gives no words at all.
    const Flags flags[] = {
        {0, true, {"FW", "FR", "PW", "PR"}}, {0, false, {"FW", "NO", "PW", "NO"}}, {1, true, {"FW", "FR", "NO", "NO"}},
        {1, false, {"FW", "NO", "NO", "NO"}}, {2, true, {"NO", "NO", "PW", "PR"}}, {2, false, {"NO", "NO", "PW", "NO"}},
        {-1, true, {}},
    };
    for (const Flags& f : flags) EXPECT_EQ(UpdateLogic::Update_Options(f.option, f.readBack), f.words) << f.option;

    // Names with blanks and quotes stay single arguments; both files always passed.
    const QStringList args = UpdateLogic::serflashArguments("/dev/ttyUSB0", 2, false, "/x/MAS TER", "/x/P/my \"conf\"");
    // Fatal, because the next lines index the list up to 6.
    ASSERT_EQ(args.size(), 7);
    EXPECT_EQ(args[5], QDir::toNativeSeparators("/x/MAS TER/sim74390.sim"));
    EXPECT_EQ(args[6], QDir::toNativeSeparators("/x/P/my \"conf\"/bin/bank2.bin"));

    struct Address { const char* text; bool ok; std::array<QString, 4> parts; };
    const Address addresses[] = {
        {"192.168.2.205", true, {"192", "168", "2", "205"}},
        {" 10 . 1 . 2 . 3 ", true, {"10", "1", "2", "3"}},
        {"10.0.0.256", false, {"10", "0", "0", "256"}},
        {"10.0.0", false, {}},
        {"", false, {}},
        {"1.2.3.4.5", false, {"1", "2", "3", "4.5"}},
        {"a.b.c.d", false, {"a", "b", "c", "d"}},
        {"-1.0.0.0", false, {"-1", "0", "0", "0"}},
    };
    for (const Address& a : addresses) {
        std::array<QString, 4> parts;
        EXPECT_EQ(UpdateLogic::Split_IP_Address(a.text, parts), a.ok) << a.text;
        // Rows without expected parts check the return value alone; what the array holds then is
        // left open.
        if (!a.parts[0].isEmpty()) {
            EXPECT_EQ(parts, a.parts) << a.text;
        }
    }

    QStringList ports = {"ttyUSB10", "COM7", "ttyS1", "COM1", "ttyUSB2", "COM4", "ttyS0"};
    // Numbers at the end count as numbers: plain text order would put ttyUSB10 before ttyUSB2.
    std::sort(ports.begin(), ports.end(), UpdateLogic::portLess);
    EXPECT_EQ(ports, QStringList({"COM1", "COM4", "COM7", "ttyS0", "ttyS1", "ttyUSB2", "ttyUSB10"}));
}

namespace {
// Keeps document order, so comparing the result pins the order of the elements as well as their
// presence.
QStringList childNames(pugi::xml_node n) {
    QStringList names;
    for (pugi::xml_node c : n.children()) names << c.name();
    return names;
}
} // namespace

TEST(LanFlashJob, OperationsPerOption) {
    struct Case { int option; QStringList files; QStringList backToApp; };
    // Only the last operation of a job carries the 1 for going back to the application. With
    // option 0 the firmware gets 0 and the bank file 1; with a single operation that one gets 1.
    const Case cases[] = {
        {0, {"/m/Sim74390B2.sim", "/p/bin/bank1.bin"}, {"0", "1"}},
        {1, {"/m/Sim74390B2.sim"}, {"1"}},
        {2, {"/p/bin/bank1.bin"}, {"1"}},
        {-1, {}, {}},
    };
    for (const Case& c : cases) {
        // The leading blank in the address is deliberate input: it has to reach IP_Address_Dev
        // unchanged.
        const QByteArray job = LanFlashJob::Compile_XML_Parameter_New_Boot(" 192.168.2.205", c.option, false, "/m", "/p");
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_buffer(job.constData(), size_t(job.size())));
        // By default pugixml drops the XML declaration while parsing, so the first child is the
        // root element.
        const pugi::xml_node root = doc.first_child();
        EXPECT_STREQ(root.name(), "Lan_Flash");
        EXPECT_EQ(childNames(root), QStringList({"Version", "Title", "IP_Address_Dev", "Application_Port", "Boot_Port",
                                                 "Boot_Port_Sec", "Address_Protection", "Protections", "Operations"}));
        EXPECT_STREQ(root.child("IP_Address_Dev").text().get(), " 192.168.2.205");
        EXPECT_STREQ(root.child("Title").text().get(), "Corvane - CF74390 Ethernet Update");
        // Only the shape is checked: 0x and then exactly five or three hex digits, upper case, so
        // 0x1a2b3 would fail.
        QRegularExpression five("^0x[0-9A-F]{5}$"), three("^0x[0-9A-F]{3}$");
        EXPECT_TRUE(five.match(root.child("Address_Protection").text().get()).hasMatch());
        EXPECT_TRUE(three.match(root.child("Protections").child("Protection").text().get()).hasMatch());
        QStringList files, back;
        for (pugi::xml_node op : root.child("Operations").children("Operation")) {
            EXPECT_EQ(childNames(op).size(), 20);
            EXPECT_EQ(childNames(op).first(), "Ope_Protection_Enabled");
            EXPECT_EQ(childNames(op).last(), "Ope_GoToApp_After");
            // The file's ending tells the two kinds of operation apart and selects the start
            // address, bank type and CSS flag expected below.
            const bool fw = QString(op.child("Ope_FileName").text().get()).endsWith("sim");
            EXPECT_STREQ(op.child("Ope_Start_Address").text().get(), fw ? "0x8000" : "0x07000");
            EXPECT_STREQ(op.child("Ope_Bank_Type").text().get(), fw ? "1" : "2");
            EXPECT_STREQ(op.child("Ope_Write_CSS").text().get(), fw ? "1" : "0");
            EXPECT_STREQ(op.child("Ope_Read_Back").text().get(), "0");
            EXPECT_STREQ(op.child("Ope_WID_Data").text().get(), "0x00, 0x00, 0x00, 0x01");
            files << QDir::fromNativeSeparators(op.child("Ope_FileName").text().get());
            back << op.child("Ope_GoToApp_After").text().get();
        }
        EXPECT_EQ(files, c.files) << c.option;
        EXPECT_EQ(back, c.backToApp) << c.option;
    }
}

class UpdateGui : public ::testing::Test {
protected:
    void SetUp() override {
        // The seam holds a plain pointer to this fixture's recorder, so TearDown has to clear it
        // before the fixture is destroyed.
        braxel::setMessageSeam(&msgs);
    }
    void TearDown() override {
        braxel::setMessageSeam(nullptr);
        // The environment belongs to the whole process; a port left in it would show up in later
        // tests.
        qunsetenv("BRAXEL_EXTRA_PORTS");
    }
    // A configuration made through the dialogs, with its settings saved.
    void makeConfiguration(TFBraxelFirmWare& w, const QString& hardware) {
        // Queued before the click, since the click does not return while the dialog is open. The
        // lambda captures by reference, which holds because it runs before this function leaves.
        QTimer::singleShot(0, [&] {
            w.forms().New_Project->E_New_Proj->setText("Road 1 'a'");
            w.forms().New_Project->Btn_OKClick();
            // If OK was refused the dialog is still open and would block the click for ever;
            // rejecting it lets the run reach the file check below.
            if (w.forms().New_Project->isVisible()) w.forms().New_Project->reject();
        });
        w.Btn_Click(w.Btn_New);
        QTimer::singleShot(0, [&] {
            TFParGen* d = w.forms().ParGen;
            d->CB_Hardware_Type->setCurrentText(hardware);
            d->Serial[0].CB_Baudrate->setCurrentText("9600");
            d->Btn_OKClick();
            if (d->isVisible()) d->reject();
        });
        w.Btn_Click(w.Btn_Prm_Gen);
        ASSERT_TRUE(QFile::exists(ParGen_File));
    }
    // The dialogs are given the window's address, so it lives on the heap and returning it does
    // not move it.
    std::unique_ptr<TFBraxelFirmWare> mainWindow() {
        auto w = std::make_unique<TFBraxelFirmWare>();
        TFBraxelFirmWare::Forms f;
        f.New_Project = new TFNew_Project(w.get());
        f.ParGen = new TFParGen(w.get());
        f.Boot = new TFBoot(w.get());
        w->setForms(f);
        return w;
    }
    TempHome home;
    braxel::RecordingMessages msgs;
};

TEST_F(UpdateGui, AddressKeysAndRememberedChoices) {
    ULanguage::Load_Default_Language();
    Last_Read_Back = true;
    TFBoot boot;
    boot.Form_Type = 1;
    for (const char* stored : {"10.0.0.256", "10.0.0", ""}) {
        Last_IP_Address = stored;
        boot.FormShow();
        EXPECT_EQ(boot.typedAddress(), "0.0.0.0") << stored;
    }
    Last_IP_Address = "10 . 1 . 2 . 3";
    Last_Update_Option = 2;
    // Read-back was true for the earlier FormShow calls, so the box has to follow the new value to
    // end up unchecked.
    Last_Read_Back = false;
    boot.FormShow();
    EXPECT_EQ(boot.typedAddress(), "10.1.2.3");
    EXPECT_EQ(boot.CB_Update_Options->currentIndex(), 2);
    EXPECT_FALSE(boot.CB_Update_Option_Read_Back->isChecked());
    EXPECT_EQ(boot.windowTitle(), "Update Device by Ethernet (UDP)");
    // The dialog is not on screen yet, so isVisible would be false for both panels; isVisibleTo
    // asks what would show once it is.
    EXPECT_TRUE(boot.P_IP_Address->isVisibleTo(&boot));
    EXPECT_FALSE(boot.P_Serial->isVisibleTo(&boot));

    boot.show();
    boot.activateWindow();
    // Keyboard focus can only be checked in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&boot));
    boot.E_IP[1]->setFocus();
    // A dot moves on to the next field and is not typed. In the last field there is nowhere to go,
    // and the dot is still swallowed.
    QTest::keyClick(boot.E_IP[1], '.');
    EXPECT_EQ(QApplication::focusWidget(), boot.E_IP[2]);
    EXPECT_EQ(boot.E_IP[1]->text(), "1");
    QTest::keyClick(boot.E_IP[3], '.');
    EXPECT_EQ(boot.E_IP[3]->text(), "3");

    boot.Form_Type = 0;
    // The extra port is read when FormShow fills the list, so it must be set first; it is expected
    // as the last entry.
    qputenv("BRAXEL_EXTRA_PORTS", "/tmp/sim-a");
    boot.FormShow();
    EXPECT_EQ(boot.windowTitle(), "Update Device by Serial");
    EXPECT_EQ(boot.CB_COM_Port->itemData(boot.CB_COM_Port->count() - 1).toString(), "/tmp/sim-a");
    boot.hide();
}

TEST_F(UpdateGui, SerialRoadEndToEnd) {
    DevSim sim;
    ASSERT_TRUE(sim.start());
    qputenv("BRAXEL_EXTRA_PORTS", sim.portPath().toUtf8());
    auto w = mainWindow();
    w->Start_Program_Limit_Ms = 500; // serflash keeps its window open; the test ends it
    makeConfiguration(*w, "GW74390-A1");
    // 0x3003 bytes, 12291 in decimal, so the image does not end on a 128-byte boundary and its
    // tail has to arrive as well.
    const QByteArray firmware = QByteArray(0x3000, '\x5A') + "end";
    writeFile(home.file("MASTER/sim74390.sim"), firmware);
    QTimer::singleShot(0, [&] {
        TFBoot* b = w->forms().Boot;
        EXPECT_EQ(b->Form_Type, 0);
        b->CB_COM_Port->setCurrentIndex(b->CB_COM_Port->findData(sim.portPath()));
        b->CB_Update_Options->setCurrentIndex(0);
        b->CB_Update_Option_Read_Back->setChecked(true);
        b->Btn_UpdateClick();
        // Closes the dialog so that the click on Btn_CreateBin returns.
        b->reject();
    });
    w->Btn_Click(w->Btn_CreateBin);
    const QByteArray bank2 = readFile(Project_Dir + "/bin/bank2.bin");
    EXPECT_EQ(bank2.toHex(), "0500000900000303");
    // serflash runs on its own; its last read-back frame is the sign that it is through.
    EXPECT_TRUE(waitUntil([&] { return sim.readFrames >= 1 + (0x3003 + 127) / 128 + 1; }));
    EXPECT_EQ(sim.memory(0, 0x004000, firmware.size()), firmware);
    EXPECT_EQ(sim.memory(0, 0x024000, 8), bank2);
    EXPECT_EQ(Last_Update_Option, 0);
    EXPECT_TRUE(Last_Read_Back);
    // Ended by its pid, and seen gone: a detached program is no child of ours to wait for.
    const pid_t serflash = pid_t(w->Started_Pid);
    // Must be fatal: kill with pid 0 signals the test's own process group, and with -1 every
    // process it may signal.
    ASSERT_GT(serflash, 0);
    ::kill(serflash, SIGTERM);
    EXPECT_TRUE(waitUntil([&] {
        QFile stat(QString("/proc/%1/stat").arg(serflash));
        if (!stat.open(QIODevice::ReadOnly)) return true;
        const QByteArray s = stat.readAll();
        // The state letter follows the program name in parentheses. The name may itself hold
        // blanks or brackets, so the search starts from the last ")" and skips it and one blank.
        return s.mid(s.lastIndexOf(')') + 2, 1) == "Z"; // ended, its parent yet to reap it
    }));
}

TEST_F(UpdateGui, EthernetRoadWritesTheJobAndStartsTheUpdater) {
    if (const QString lacks = noEchoHere(); !lacks.isEmpty()) GTEST_SKIP() << lacks.toStdString();
    ASSERT_TRUE(QFile::copy(QString(BRAXEL_BIN_DIR) + "/fake-lanflash", home.file("Lan_Flash")));
    auto w = mainWindow();
    makeConfiguration(*w, "GW74390-B2");
    for (int option : {0, 1, 2}) {
        // Without this, a recording from the previous option could be taken for this round's.
        QFile::remove(home.file("Lan_Flash.recorded.xml"));
        QTimer::singleShot(0, [&] {
            TFBoot* b = w->forms().Boot;
            EXPECT_EQ(b->Form_Type, 1);
            const char* ip[] = {"127", "0", "0", "1"};
            for (int i = 0; i < 4; ++i) b->E_IP[i]->setText(ip[i]);
            b->CB_Update_Options->setCurrentIndex(option);
            b->Btn_UpdateClick();
            b->reject();
        });
        w->Btn_Click(w->Btn_CreateBin);
        EXPECT_TRUE(msgs.texts.isEmpty()) << msgs.texts.join('|').toStdString();
        // Compared byte for byte with the builder's own output; the content itself is pinned in
        // OperationsPerOption.
        EXPECT_EQ(readFile(home.file("Lan_Flash.recorded.xml")),
                  LanFlashJob::Compile_XML_Parameter_New_Boot("127.0.0.1", option, true, Master_Dir, Project_Dir));
        // The updater gets no arguments; the job reaches it as a file.
        EXPECT_EQ(readFile(home.file("Lan_Flash.args")), "");
        EXPECT_EQ(Last_IP_Address, "127.0.0.1");
    }
    EXPECT_EQ(readFile(Project_Dir + "/bin/bank1.bin").size(), 2048);
}

TEST_F(UpdateGui, UnsendableEchoIsAnError) {
    ULanguage::Load_Default_Language();
    TFBoot boot;
    boot.Form_Type = 1;
    boot.FormShow();
    boot.E_IP[0]->setText("not an address");
    // Set after FormShow, so it differs from what the fields show and any overwriting by the
    // failed update would be seen.
    Last_IP_Address = "1.2.3.4";
    boot.Btn_UpdateClick();
    EXPECT_EQ(msgs.texts, QStringList{"Error!!! Check the Ip Address"});
    EXPECT_EQ(Last_IP_Address, "1.2.3.4");
    EXPECT_FALSE(QFile::exists(home.file("Lan_Flash.xml")));
}

// Runs inside a network namespace of its own where echo requests go unanswered.
TEST(UpdateSilent, SilentDeviceIsNotFoundAfterFiveSeconds) {
    // The test runs twice: the outer run lacks this variable and starts the same binary in a new
    // namespace, and the inner run finds it set and goes on to the real check below.
    if (qEnvironmentVariableIsEmpty("BRAXEL_IN_NETNS")) {
        const QString silentLoopback = "ip link set lo up && echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all";
        // Whether this machine gives such a namespace is asked with nothing of ours in it.
        QProcess probe;
        probe.start("unshare", {"-n", "sh", "-c", silentLoopback});
        // A failure here is the machine's and skips the test; the same setup failing in the second
        // process counts as a test failure.
        if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            GTEST_SKIP() << "no network namespace here: " << probe.readAllStandardError().left(300).toStdString();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BRAXEL_IN_NETNS", "1");
        p.setProcessEnvironment(env);
        // The argument after the script becomes $0, so the binary's path needs no escaping in the
        // script. With exec the shell is replaced, and the exit code is the test's own.
        p.start("unshare", {"-n", "sh", "-c", silentLoopback + " && exec \"$0\" --gtest_filter=UpdateSilent.*",
                            QCoreApplication::applicationFilePath()});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            FAIL() << "namespace run did not finish";
        const QByteArray out = p.readAllStandardOutput() + p.readAllStandardError();
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        // A skipped test also exits with 0, so the output must name one passed test.
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }
    TempHome home;
    braxel::RecordingMessages msgs;
    // There is no fixture here, so the seam is set and cleared by hand.
    braxel::setMessageSeam(&msgs);
    ULanguage::Load_Default_Language();
    Exe_Dir = home.path();
    // The remembered address and option differ from those entered below, so a search that fails
    // but still saves them would show.
    Last_IP_Address = "10.9.8.7";
    Last_Update_Option = 1;
    Last_Read_Back = true;
    TFBoot boot;
    boot.Form_Type = 1;
    boot.FormShow();
    const char* ip[] = {"127", "0", "0", "1"};
    for (int i = 0; i < 4; ++i) boot.E_IP[i]->setText(ip[i]);
    boot.CB_Update_Options->setCurrentIndex(0);
    bool started = false;
    // Replaces the launch, so no program is started and an attempt only sets the flag.
    boot.Start_Program = [&](const QString&, const QStringList&, bool) { started = true; };
    QElapsedTimer t;
    t.start();
    boot.Btn_UpdateClick();
    const qint64 ms = t.elapsed();
    braxel::setMessageSeam(nullptr);
    EXPECT_GE(ms, 4500); // the echo was waited for
    EXPECT_LE(ms, 30000); // and only that: more is a hang
    EXPECT_EQ(msgs.texts, QStringList{"Device Not Found!"});
    EXPECT_FALSE(started);
    EXPECT_FALSE(QFile::exists(home.file("Lan_Flash.xml")));
    EXPECT_EQ(Last_IP_Address, "10.9.8.7");
    EXPECT_EQ(Last_Update_Option, 1);
    EXPECT_TRUE(Last_Read_Back);
}
