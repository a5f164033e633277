/*
 * Drives the configuration dialogs and the main window as a user would, by setting widgets and
 * calling click handlers, then checks the messages, the shared project state and the files left
 * behind. Messages go to a recorder instead of the screen and the folders point into a temporary
 * home, so exact texts and bytes can be compared. The dialogs share the UComon globals, such as
 * Project_Dir and ParGen_File, so a test sets these before it shows a form. The last test runs the
 * same dialogs modally from the main window and answers them with timers queued beforehand.
 */
#include "comm/UParGen.h"
#include "common/MessageSeam.h"
#include "helpers.h"
#include "lang/ULanguage.h"
#include "projects/UNew_Project.h"
#include "projects/UOpenConf.h"
#include "shell/UBraxelFirmWare.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace UComon;

// gtest builds a new fixture object for every test, so each one starts with its own home folder
// and an empty list of messages.
class ConfigGui : public ::testing::Test {
protected:
    void SetUp() override {
        braxel::setMessageSeam(&msgs);
        Set_Folders(home.path());
        Software_Code = "CF74390";
        // The tests compare message texts word for word, so the language is loaded before any
        // dialog is built.
        ULanguage::Load_Default_Language();
    }
    // The recorder dies with the fixture right after this, so the seam must let go of it first or
    // keep a dangling pointer.
    void TearDown() override { braxel::setMessageSeam(nullptr); }
    TempHome home;
    braxel::RecordingMessages msgs;
};

TEST_F(ConfigGui, NewConfigurationNamesAreCheckedAndOnlyGoodOnesCreated) {
    // "PLANT" below must clash with this folder, although a case-sensitive file system would let
    // both exist.
    QDir().mkpath(home.file("PROJECTS/Plant"));
    TFNew_Project dlg;
    struct Case { QString name; QString message; };
    const Case refused[] = {
        {"", "Error! Name Project is not valid"},
        {"PLANT", "Error! Name project is not valid because directory already exists"},
        {"a:b", "Error! Name project is not valid"},
        {"a*b", "Error! Name project is not valid"},
        {"../outside", "Error! Name project is not valid"},
        {"..", "Error! Name project is not valid"},
        {"sub\\dir", "Error! Name project is not valid"},
        // Folders Windows refuses or renames: a configuration made here opens there.
        {"Line 7 ", "Error! Name project is not valid"},
        {"trail.", "Error! Name project is not valid"},
        {"CON", "Error! Name project is not valid"},
        {"nul.txt", "Error! Name project is not valid"},
        {"Com1", "Error! Name project is not valid"},
    };
    for (const Case& c : refused) {
        // Cleared for each name, so the comparison below proves exactly one message per refusal.
        msgs.texts.clear();
        dlg.FormShow();
        dlg.E_New_Proj->setText(c.name);
        dlg.Btn_OKClick();
        EXPECT_EQ(msgs.texts, QStringList{c.message}) << c.name.toStdString();
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_FALSE(projectActive());
    }
    // Where "../outside" would have landed, seen from the PROJECTS folder.
    EXPECT_FALSE(QDir(home.file("outside")).exists());

    // A file of that name in the projects folder cannot become a folder.
    home.write("PROJECTS/afile", "x");
    msgs.texts.clear();
    dlg.E_New_Proj->setText("afile");
    dlg.Btn_OKClick();
    EXPECT_EQ(msgs.texts, QStringList{"Error! Name project is not valid"});

    // Enter acts as OK; the name is taken exactly as typed (a leading space is a name's own).
    msgs.texts.clear();
    // Key clicks add to what the box holds, so the form is shown afresh first; a leftover "afile"
    // would become part of the name.
    dlg.FormShow();
    QTest::keyClicks(dlg.E_New_Proj, " Line 2");
    QTest::keyClick(dlg.E_New_Proj, Qt::Key_Return);
    EXPECT_TRUE(msgs.texts.isEmpty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(Project_Name, " Line 2");
    EXPECT_EQ(Project_Dir, home.file("PROJECTS/ Line 2"));
    EXPECT_EQ(ParGen_File, home.file("PROJECTS/ Line 2/ParGen.xml"));
    // Hidden entries are listed too, so a stray temporary file would show. ParGen.xml has a path
    // by now but does not exist until the communication dialog writes it.
    EXPECT_EQ(QDir(Project_Dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"bin"});
}

TEST_F(ConfigGui, OpenDialogListsFoldersAndSelectsTheActiveOne) {
    TFOpenConf dlg;
    dlg.FormShow();
    EXPECT_EQ(dlg.ListBox1->count(), 0);
    EXPECT_EQ(dlg.Name_Conf, "");

    // The hidden folder here and the plain file below must both stay out of the list.
    for (const char* d : {"beta", "Alpha", ".hidden", "gamma"}) QDir().mkpath(home.file(QString("PROJECTS/") + d));
    home.write("PROJECTS/file.txt", "x");
    dlg.FormShow();
    EXPECT_EQ(dlg.SL, QStringList({"Alpha", "beta", "gamma"}));
    EXPECT_EQ(dlg.Name_Conf, "Alpha"); // no configuration active: the first

    Project_Dir = home.file("PROJECTS/BETA"); // letter case is ignored in the search
    dlg.FormShow();
    EXPECT_EQ(dlg.ListBox1->currentRow(), 1);
    EXPECT_EQ(dlg.Name_Conf, "beta");
    // Moving the selection alone updates Name_Conf, with no new FormShow.
    dlg.ListBox1->setCurrentRow(2);
    EXPECT_EQ(dlg.Name_Conf, "gamma");
}

TEST_F(ConfigGui, CommunicationDialogValidatesLaysOutAndWrites) {
    QDir().mkpath(home.file("PROJECTS/P/bin"));
    Project_Name = "P";
    Project_Dir = home.file("PROJECTS/P");
    Set_Files();
    TFParGen dlg;
    // There is no ParGen.xml yet, so the form shows the built-in defaults, and filling its
    // controls must not count as a change by the user.
    dlg.FormShow();
    EXPECT_EQ(dlg.values().IP[0], "192");
    EXPECT_FALSE(dlg.Is_Change);
    EXPECT_EQ(dlg.width(), 460);

    // Layout per hardware type.
    struct Layout { int type; bool ethernet; bool resistor; };
    // Type 0 shows neither group, type 1 adds Ethernet and type 2 adds the end-line resistor as
    // well. isVisibleTo answers for a dialog that is not on screen yet, where isVisible would be
    // false throughout.
    for (const Layout& l : {Layout{0, false, false}, Layout{1, true, false}, Layout{2, true, true}}) {
        dlg.CB_Hardware_Type->setCurrentIndex(l.type);
        EXPECT_EQ(dlg.CP_Ethernet->isVisibleTo(&dlg), l.ethernet) << l.type;
        EXPECT_EQ(dlg.CB_Serial_RS485_1_EndLineRes->isVisibleTo(&dlg), l.resistor) << l.type;
        EXPECT_FALSE(dlg.E_Ethernet_DNS[0]->isVisibleTo(&dlg));
        EXPECT_FALSE(dlg.E_Ethernet_TCP_Port->isVisibleTo(&dlg));
    }
    EXPECT_TRUE(dlg.Is_Change);

    // A failing rule shows its message and writes nothing.
    dlg.CB_Hardware_Type->setCurrentIndex(1);
    dlg.Serial[0].CB_StopBits->setCurrentText("2 Stop Bits");
    dlg.Serial[0].CB_Parity->setCurrentText("EVEN");
    dlg.Btn_OKClick();
    EXPECT_EQ(msgs.texts, QStringList{"Error Serial - RS485 - 0!! Two Stop Bits can be selected only with None Parity"});
    EXPECT_FALSE(QFile::exists(ParGen_File));
    dlg.Serial[0].CB_Parity->setCurrentText("NONE");
    // 10000 lies inside the range but is excluded by name, so this reaches the second half of the
    // rule. The parity is put back first, since its own message would otherwise come up again.
    dlg.E_Ethernet_UDP_Port->setText("10000");
    msgs.texts.clear();
    dlg.Btn_OKClick();
    EXPECT_EQ(msgs.texts,
              QStringList{"Error Ethernet!! UDP Port must be between 0 and 65535 and different from 10000"});

    // "." moves along the octet boxes and is never typed; from gateway 4 it stays.
    dlg.show();
    dlg.activateWindow();
    // Without an active window focusWidget() returns null, and the focus checks below would fail
    // for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.E_Ethernet_IP[3]->setFocus();
    QTest::keyClick(dlg.E_Ethernet_IP[3], '.');
    EXPECT_EQ(QApplication::focusWidget(), dlg.E_Ethernet_SM[0]);
    EXPECT_EQ(dlg.E_Ethernet_IP[3]->text(), "5");
    dlg.E_Ethernet_GAT[3]->setFocus();
    QTest::keyClick(dlg.E_Ethernet_GAT[3], '.');
    EXPECT_EQ(QApplication::focusWidget(), dlg.E_Ethernet_GAT[3]);
    EXPECT_EQ(dlg.E_Ethernet_GAT[3]->text(), "1");

    // Hidden controls keep their values and are written; a written file reads back equal.
    dlg.CB_Hardware_Type->setCurrentIndex(2);
    dlg.CB_Serial_RS485_1_EndLineRes->setChecked(true);
    // Type 0 hides the Ethernet boxes, and their rules are then skipped: port 70000 and gateway
    // octet 999 are out of range, yet OK accepts them.
    dlg.CB_Hardware_Type->setCurrentIndex(0);
    dlg.E_Ethernet_UDP_Port->setText("70000");
    dlg.E_Ethernet_GAT[0]->setText("999");
    msgs.texts.clear();
    dlg.Btn_OKClick();
    EXPECT_TRUE(msgs.texts.isEmpty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const QByteArray written = readFile(ParGen_File);
    EXPECT_TRUE(written.contains("<SERIAL_RS485_1_END_LINE_RES>1</SERIAL_RS485_1_END_LINE_RES>"));
    TFParGen again;
    again.FormShow();
    // Comparing the regenerated XML with the file's bytes covers every value written, hidden ones
    // included.
    EXPECT_EQ(ParGen::toXml(again.values()), written);

    // Wider snaps back; shorter scrolls.
    dlg.resize(900, 300);
    EXPECT_EQ(dlg.width(), 460);
}

TEST_F(ConfigGui, MainWindowStepsRunTheDialogsAndUpdateCompiles) {
    TFBraxelFirmWare w;
    TFBraxelFirmWare::Forms forms;
    forms.New_Project = new TFNew_Project(&w);
    forms.OpenConf = new TFOpenConf(&w);
    forms.ParGen = new TFParGen(&w);
    w.setForms(forms);
    // Btn_Click blocks while the modal dialog is open. The timer is queued before it and fires
    // inside the dialog's own event loop, which is the only place the dialog can be answered from.
    QTimer::singleShot(0, [&] {
        forms.New_Project->E_New_Proj->setText("Road");
        forms.New_Project->Btn_OKClick();
    });
    w.Btn_Click(w.Btn_New);
    EXPECT_EQ(w.L_Name_Conf_L2->text(), "Road");
    EXPECT_TRUE(projectActive());

    w.Btn_Click(w.Btn_CreateBin); // no ParGen.xml: images of the built-in defaults
    EXPECT_EQ(readFile(home.file("PROJECTS/Road/bin/bank1.bin")).right(4).toHex(), "820d0000");
    EXPECT_EQ(readFile(home.file("PROJECTS/Road/bin/bank2.bin")).toHex(), "0900000900000303");

    // A malformed ParGen.xml: the reader's message, nothing written.
    writeFile(ParGen_File, "<Par_Gen><x>");
    // A marker in place of the real image, so any rewrite shows, even one with the same bytes as
    // before.
    writeFile(home.file("PROJECTS/Road/bin/bank2.bin"), "keep");
    w.Btn_Click(w.Btn_CreateBin);
    ASSERT_EQ(msgs.texts.size(), 1);
    EXPECT_TRUE(msgs.texts[0].contains("ParGen.xml"));
    EXPECT_EQ(readFile(home.file("PROJECTS/Road/bin/bank2.bin")), "keep");
    msgs.texts.clear();
    // No timer is queued here: the step must return after its message, because an opened dialog
    // would wait for ever.
    w.Btn_Click(w.Btn_Prm_Gen);
    EXPECT_EQ(msgs.texts.size(), 1);

    // Open with an empty list result leaves no configuration active.
    QDir(home.file("PROJECTS/Road")).removeRecursively();
    QTimer::singleShot(0, [&] { forms.OpenConf->accept(); });
    w.Btn_Click(w.Btn_Open);
    EXPECT_FALSE(projectActive());
    EXPECT_EQ(w.L_Name_Conf->text(), "None Configuration Opened ");
}
