/*
 * Runs the real main window and about box against files in a temporary home folder. Each Shell
 * test writes its settings or language files first, because the window takes them up while it is
 * constructed; the test then checks labels, UComon's globals and the Braxel.xml left after
 * closing. Those globals outlive a window, so a test that opens a second one calls resetState() in
 * between. The last test stands apart and compares pictures of a button with and without keyboard
 * focus.
 */
#include "common/FocusCues.h"
#include "common/MessageSeam.h"
#include "helpers.h"
#include "lang/ULanguage.h"
#include "platform/OpenUrl.h"
#include "shell/UAbout.h"
#include "shell/UBraxelFirmWare.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace UComon;

class Shell : public ::testing::Test {
protected:
    void SetUp() override { braxel::setMessageSeam(&msgs); }
    // The seam was given the address of a fixture member, so it is cleared before the fixture is
    // destroyed.
    void TearDown() override { braxel::setMessageSeam(nullptr); }
    TempHome home;
    braxel::RecordingMessages msgs;
};

TEST_F(Shell, FirstStartInAnEmptyFolder) {
    TFBraxelFirmWare w;
    for (const char* d : {"MASTER", "PROJECTS", "LANGUAGE"}) EXPECT_TRUE(QDir(home.file(d)).exists()) << d;
    EXPECT_FALSE(projectActive());
    EXPECT_EQ(w.L_Name_Conf->text(), "None Configuration Opened ");
    EXPECT_EQ(w.L_Name_Conf_L2->text(), "Use Step1 to open or create new configuration");
    EXPECT_EQ(w.Btn_New->text(), "New Configuration");
    EXPECT_EQ(w.Btn_Close->toolTip(), "Close Configurator");
    EXPECT_FALSE(w.Timer_Update->isActive());
    EXPECT_EQ(w.size(), QSize(694, 352));
    EXPECT_EQ(Software_Code, "CF74390");
    EXPECT_EQ(w.windowTitle(),
              "Corvane - Configurator CF74390 - RS485 - Isolator - Repeater - Extende bus line ");
    EXPECT_TRUE(Last_Read_Back);

    // The steps that need a configuration refuse with text 18.
    w.Btn_Click(w.Btn_Prm_Gen);
    w.Btn_Click(w.Btn_CreateBin);
    // One text for each click, in order. Comparing the whole list also proves that starting the
    // window raised no message.
    EXPECT_EQ(msgs.texts, QStringList({"Error! Project not Valid", "Error! Project not Valid"}));

    // Closing by the close box writes the defaults.
    w.close();
    // Compared as one string, so the order of the elements, the missing whitespace and the
    // self-closed empty projectname are all fixed here.
    EXPECT_EQ(home.read("Braxel.xml"),
              "<Conf_Settings><lastproj><projectname/></lastproj><lastipadd><ipaddress>192.168.2.205"
              "</ipaddress></lastipadd><lastlang><language>English</language></lastlang><lastinternet>"
              "<enable_internet>0</enable_internet><enable_update>0</enable_update>"
              "<enable_jump_field_tables>0</enable_jump_field_tables><Double_Click_Auto_Size>0"
              "</Double_Click_Auto_Size></lastinternet></Conf_Settings>");
}

TEST_F(Shell, RemembersAnExistingConfigurationAndKeepsAGoneOne) {
    home.write("Braxel.xml", "<C><lastproj><projectname>Line A</projectname></lastproj><lastinternet>"
                             "<enable_internet>1</enable_internet><enable_update>1</enable_update>"
                             "</lastinternet></C>");
    {
        // The folder is enough to make the project active: no ParGen.xml exists, yet ParGen_File
        // gets its path.
        QDir().mkpath(home.file("PROJECTS/Line A/bin"));
        TFBraxelFirmWare w;
        EXPECT_TRUE(projectActive());
        EXPECT_EQ(Project_Dir, home.path() + "/PROJECTS/Line A");
        EXPECT_EQ(ParGen_File, home.path() + "/PROJECTS/Line A/ParGen.xml");
        EXPECT_EQ(w.L_Name_Conf->text(), "Opened Configuration of the Converter : ");
        EXPECT_EQ(w.L_Name_Conf_L2->text(), "Line A");
        // Both flags are 1 in this file. The first-start test, whose defaults are 0, finds the
        // timer stopped. The interval is in milliseconds, so 60000 is one minute.
        EXPECT_TRUE(w.Timer_Update->isActive());
        EXPECT_EQ(w.Timer_Update->interval(), 60000);
    }
    QDir(home.file("PROJECTS/Line A")).removeRecursively();
    resetState();
    TFBraxelFirmWare w;
    EXPECT_FALSE(projectActive());
    EXPECT_EQ(Project_Name, "Line A");
    EXPECT_EQ(w.L_Name_Conf->text(), "None Configuration Opened ");
    w.Btn_Click(w.Btn_Prm_Gen);
    EXPECT_EQ(msgs.texts, QStringList({"Error! Project not Valid"}));
    w.Btn_Click(w.Btn_Close);
    // Closing keeps the name although its folder is gone; an inactive project is not saved as an
    // empty one.
    EXPECT_TRUE(home.read("Braxel.xml").contains("<projectname>Line A</projectname>"));
}

TEST_F(Shell, LanguageFileRelabelsAndMissingLanguageFallsBack) {
    home.write("Braxel.xml", "<C><lastlang><language>Deutsch</language></lastlang></C>");
    // C2 B6 is the UTF-8 form of the pilcrow sign. The pair encloses the value and is stripped,
    // which is how the blank at the end of "Keine Konfiguration " survives.
    home.write("LANGUAGE/Deutsch.lng", "STR15 = Neue Konfiguration\nSTR9 = \xC2\xB6Keine Konfiguration \xC2\xB6");
    {
        TFBraxelFirmWare w;
        EXPECT_EQ(w.Btn_New->text(), "Neue Konfiguration");
        EXPECT_EQ(w.L_Name_Conf->text(), "Keine Konfiguration ");
        // Index 15 is the file's STR15. Changing the table does not touch the widgets;
        // Change_Language() copies the texts into them again.
        ULanguage::Lang_Strings[15] = "Changed";
        w.Change_Language();
        EXPECT_EQ(w.Btn_New->text(), "Changed");
    }
    QFile::remove(home.file("LANGUAGE/Deutsch.lng"));
    resetState();
    TFBraxelFirmWare w;
    EXPECT_EQ(Language_Name, "English");
    EXPECT_EQ(w.Btn_New->text(), "New Configuration");
    w.close();
    // Unlike a missing project's name, the missing language is not kept: the fallback is what gets
    // saved.
    EXPECT_TRUE(home.read("Braxel.xml").contains("<language>English</language>"));
}

TEST_F(Shell, DamagedSettingsFileStartsWithDefaultsAndIsRewritten) {
    // The length is given because the data ends in two zero bytes; without it QByteArray would
    // stop after the first 8.
    home.write("Braxel.xml", QByteArray("\x89PNG\r\n\x1a\n\x00\x00", 10));
    TFBraxelFirmWare w;
    EXPECT_EQ(Language_Name, "English");
    EXPECT_EQ(Last_IP_Address, "192.168.2.205");
    w.close();
    EXPECT_TRUE(home.read("Braxel.xml").startsWith("<Conf_Settings>"));
    EXPECT_TRUE(msgs.texts.isEmpty());
}

TEST_F(Shell, WebLinksOpenTheMakerPageOnTheConfiguredHost) {
    qputenv("BRAXEL_WEB_HOST", "127.0.0.1:8080");
    QStringList opened;
    platform::setUrlOpener([&](const QString& u) { opened << u; });
    TFBraxelFirmWare w;
    w.L_CorvaneClick();
    TFAbout about;
    about.Label4Click();
    EXPECT_EQ(about.Label10->text(), braxel::kVersion);
    EXPECT_EQ(about.Label12->text(), "DM74390");
    EXPECT_EQ(about.size(), QSize(425, 148));
    // Two equal entries, one from the main window's link and one from the about box's.
    EXPECT_EQ(opened, QStringList(2, "http://127.0.0.1:8080/HOME/default.asp?frompg=CF74390"));

    // Only a left click opens a link: not another button, not a press dragged off it.
    struct Click {
        const char* name;
        Qt::MouseButton button;
        QPoint releaseAt; // relative to the link's top-left; (-1, -1): its middle
        bool opens;
    };
    const Click clicks[] = {
        {"left click", Qt::LeftButton, {-1, -1}, true},
        {"right click", Qt::RightButton, {-1, -1}, false},
        {"middle click", Qt::MiddleButton, {-1, -1}, false},
        {"left press dragged off", Qt::LeftButton, {-40, 60}, false},
    };
    for (QLabel* link : {w.L_Corvane, about.Label4}) {
        for (const Click& c : clicks) {
            opened.clear();
            const QPoint middle = link->rect().center();
            QTest::mousePress(link, c.button, {}, middle);
            // Both coordinates must be negative to mean the middle. {-40, 60} has only a negative
            // x, so it is used as it stands and the release falls left of the link.
            QTest::mouseRelease(link, c.button, {}, c.releaseAt.x() < 0 && c.releaseAt.y() < 0 ? middle : c.releaseAt);
            EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.name;
        }
    }
    // The opener holds a reference to the local list, so it is removed before the list goes out of
    // scope.
    platform::setUrlOpener({});

    // The about box's link fits, however long the host's name.
    for (const char* host : {"www.corvane.example", "downloads.service.corvane-industrial.example"}) {
        qputenv("BRAXEL_WEB_HOST", host);
        // A new box for each host, built after the variable is set, since the label's text and
        // place are checked right after construction.
        TFAbout box;
        EXPECT_EQ(box.Label4->text(), host);
        EXPECT_TRUE(box.rect().contains(box.Label4->geometry())) << host;
    }
    qunsetenv("BRAXEL_WEB_HOST");
}

// No focus frame until the user moves the focus from the keyboard; then it shows.
TEST(FocusCues, FrameOnlyAfterAKeyMovesTheFocus) {
    // The cues are installed on the application, which outlives this test; the flag prevents a
    // second installation if the test is repeated in one process.
    static bool installed = false;
    if (!installed) braxel::installFocusCues(*qApp);
    installed = true;
    QWidget w;
    auto* a = new QPushButton("A", &w);
    auto* b = new QPushButton("B", &w);
    a->setGeometry(10, 10, 80, 30);
    b->setGeometry(100, 10, 80, 30);
    w.resize(200, 50);
    w.show();
    w.activateWindow();
    // A widget reports hasFocus() only in the active window, so the checks below depend on this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    b->setFocus();
    const QImage plain = a->grab().toImage();
    a->setFocus();
    ASSERT_TRUE(a->hasFocus());
    EXPECT_EQ(a->grab().toImage(), plain); // focused, and drawn as if not
    // Tab goes from a to b and Backtab returns, so the same button is focused again, this time by
    // key, and can be compared with the same picture.
    QTest::keyClick(a, Qt::Key_Tab);
    QTest::keyClick(b, Qt::Key_Backtab);
    ASSERT_TRUE(a->hasFocus());
    EXPECT_NE(a->grab().toImage(), plain);
}
