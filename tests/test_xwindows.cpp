// The windows in a real X server with a window manager (tests/with_xvfb.sh): what
// offscreen cannot show. Keys and the wheel are real X input (xdotool); titles and
// placement are read back from the X server.
#include "comm/UParGen.h"
#include "common/MessageSeam.h"
#include "helpers.h"
#include "lang/ULanguage.h"
#include "options/USoftOptions.h"
#include "projects/UNew_Project.h"
#include "projects/UOpenConf.h"
#include "shell/UAbout.h"
#include "update/UBoot.h"

#include <QComboBox>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace UComon;

namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;

QString tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000)) return {};
    // The application keeps answering the X server while the tool works.
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, 5);
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (out.endsWith('\n')) out.chop(1);
    return out;
}

QString xdo(const QStringList& args) { return tool("xdotool", args); }

// X input reaches the application in the order it was sent: once a Shift press
// sent after some keys or clicks has arrived, those were handled before it.
class InputMarker : public QObject {
public:
    InputMarker() { qApp->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Shift &&
            !static_cast<QKeyEvent*>(e)->isAutoRepeat())
            ++seen;
        return false;
    }
    int seen = 0;
};

// Returns once the application has handled every input sent so far.
void inputHandled() {
    static InputMarker* marker = new InputMarker;
    const int before = marker->seen;
    xdo({"key", "shift"});
    ASSERT_TRUE(waitUntil([&] { return marker->seen > before; })) << "the application took no input";
}
QString wid(const QWidget* w) { return QString::number(w->winId()); }

struct XGeometry {
    int x = 0, y = 0, w = 0, h = 0;
};
// Where the X server has the window (its client area, in screen coordinates).
XGeometry xGeometry(const QString& id) {
    XGeometry g;
    for (const QString& line : xdo({"getwindowgeometry", "--shell", id}).split('\n')) {
        const QString v = line.section('=', 1);
        if (line.startsWith("X=")) g.x = v.toInt();
        if (line.startsWith("Y=")) g.y = v.toInt();
        if (line.startsWith("WIDTH=")) g.w = v.toInt();
        if (line.startsWith("HEIGHT=")) g.h = v.toInt();
    }
    return g;
}

// Centred: the middle of the window at the middle of the screen (the title bar
// above it shifts it down by half its height).
bool isCentred(const QString& id) {
    const XGeometry g = xGeometry(id);
    return g.w > 0 && std::abs(g.x + g.w / 2 - kScreenW / 2) <= 4 && std::abs(g.y + g.h / 2 - kScreenH / 2) <= 40;
}
void expectCentred(const QString& id, const char* what) {
    const XGeometry g = xGeometry(id);
    EXPECT_GT(g.w, 0) << what;
    EXPECT_NEAR(g.x + g.w / 2, kScreenW / 2, 4) << what;
    EXPECT_NEAR(g.y + g.h / 2, kScreenH / 2, 40) << what;
}

void showActive(QWidget* w) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    xdo({"windowactivate", "--sync", wid(w)});
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

QStringList snapshot(const TFParGen& d) {
    const ParGenValues v = d.values();
    QStringList s{v.Hardware_Type};
    for (const auto& p : v.RS485) s << p.Baudrate << p.Parity << p.StopBits << p.DataBits;
    for (int i = 0; i < 4; ++i) s << v.IP[i] << v.SM[i] << v.GAT[i];
    return s;
}

class XWindows : public ::testing::Test {
protected:
    void SetUp() override {
        braxel::setMessageSeam(&msgs);
        Set_Folders(home.path());
        Software_Code = "CF74390";
        ULanguage::Load_Default_Language();
        QDir().mkpath(home.file("PROJECTS/Line A"));
        QDir().mkpath(home.file("PROJECTS/Line B"));
        Project_Dir = home.file("PROJECTS/Line A");
        Set_Files();
    }
    void TearDown() override {
        braxel::setMessageSeam(nullptr);
        qunsetenv("BRAXEL_EXTRA_PORTS");
    }
    TempHome home;
    braxel::RecordingMessages msgs;
};

} // namespace

// The programs' own windows: the title the X server holds is the caption as it
// stands (no application name after it), and the window opens in the middle.
TEST_F(XWindows, ProgramsOpenCentredWithTheirOwnTitles) {
    struct Case {
        const char* program;
        const char* title;
    };
    const Case cases[] = {
        {"braxel", "Corvane - Configurator CF74390 - RS485 - Isolator - Repeater - Extende bus line "},
        {"serflash", "CF74390 Serial Update"},
    };
    for (const Case& c : cases) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BRAXEL_HOME", home.path());
        p.setProcessEnvironment(env);
        p.start(QString(BRAXEL_BIN_DIR) + "/" + c.program, {});
        ASSERT_TRUE(p.waitForStarted()) << c.program;
        const QString ids = xdo({"search", "--sync", "--onlyvisible", "--pid", QString::number(p.processId())});
        ASSERT_FALSE(ids.isEmpty()) << c.program;
        const QString id = ids.split('\n').first();
        // The window manager places and names the window after it is mapped.
        waitUntil([&] { return xdo({"getwindowname", id}) == c.title && isCentred(id); });
        EXPECT_EQ(xdo({"getwindowname", id}), c.title) << c.program;
        expectCentred(id, c.program);
        p.terminate();
        p.waitForFinished(5000);
        EXPECT_EQ(p.readAllStandardError(), QByteArray()) << c.program;
    }
}

TEST_F(XWindows, DialogsOpenCentredWithTheirOwnTitles) {
    struct Case {
        const char* name;
        std::function<QDialog*()> make;
        QString title;
    };
    const Case cases[] = {
        {"about", [] { return new TFAbout; }, "About..."},
        {"new configuration", [] { return new TFNew_Project; }, ULanguage::L(100)},
        {"open configuration", [] { return new TFOpenConf; }, ULanguage::L(200)},
        {"communication", [] { return new TFParGen; }, ULanguage::L(400)},
        {"update by serial", [] { return new TFBoot; }, ULanguage::L(600)},
        {"update by Ethernet",
         [] {
             auto* b = new TFBoot;
             b->Form_Type = 1;
             return b;
         },
         ULanguage::L(602)},
        {"software options", [] { return new TFSoftOptions; }, ULanguage::L(300)},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QDialog> d(c.make());
        showActive(d.get());
        waitUntil([&] { return isCentred(wid(d.get())); });
        EXPECT_EQ(xdo({"getwindowname", wid(d.get())}), c.title) << c.name;
        expectCentred(wid(d.get()), c.name);
        d->hide();
    }
}

// Two notches of the wheel over a list of the settings group scroll the group and
// change no setting.
TEST_F(XWindows, WheelOverTheSettingsScrollsTheGroupOnly) {
    TFParGen d;
    d.setValues(ParGenValues());
    d.CB_Hardware_Type->setCurrentIndex(1); // all four panels: room to scroll
    d.resize(460, 360);
    showActive(&d);
    const QStringList before = snapshot(d);
    QComboBox* baud = d.Serial[0].CB_Baudrate;
    d.CPG->ensureWidgetVisible(baud);
    const int scrolled = d.CPG->verticalScrollBar()->value();
    ASSERT_LT(scrolled, d.CPG->verticalScrollBar()->maximum());
    const QPoint at = baud->mapToGlobal(baud->rect().center());
    xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    xdo({"click", "5"});
    xdo({"click", "5"});
    inputHandled();
    EXPECT_EQ(baud->currentText(), "115200");
    EXPECT_EQ(snapshot(d), before);
    EXPECT_GT(d.CPG->verticalScrollBar()->value(), scrolled);
    d.hide();
}

// Enter in a list or a box of the communication and open dialogs saves and opens
// nothing: only the OK button does.
TEST_F(XWindows, EnterInABoxSavesNothing) {
    struct Case {
        const char* name;
        std::function<QDialog*()> make;
        std::function<QWidget*(QDialog*)> focus;
    };
    const Case cases[] = {
        {"hardware type list", [] { return new TFParGen; },
         [](QDialog* d) { return static_cast<TFParGen*>(d)->CB_Hardware_Type; }},
        {"address box",
         [] {
             auto* p = new TFParGen;
             p->CB_Hardware_Type->setCurrentIndex(1);
             return p;
         },
         [](QDialog* d) { return static_cast<TFParGen*>(d)->E_Ethernet_IP[2]; }},
        {"configuration list", [] { return new TFOpenConf; },
         [](QDialog* d) { return static_cast<TFOpenConf*>(d)->ListBox1; }},
    };
    for (const Case& c : cases) {
        const QString projectBefore = Project_Dir;
        std::unique_ptr<QDialog> d(c.make());
        if (auto* p = qobject_cast<TFParGen*>(d.get())) p->setValues(ParGenValues());
        showActive(d.get());
        if (auto* o = qobject_cast<TFOpenConf*>(d.get())) o->ListBox1->setCurrentRow(1); // "Line B"
        c.focus(d.get())->setFocus();
        xdo({"key", "Return"});
        inputHandled();
        EXPECT_TRUE(d->isVisible()) << c.name;
        EXPECT_EQ(d->result(), 0) << c.name;
        EXPECT_FALSE(QFile::exists(ParGen_File)) << c.name;
        EXPECT_EQ(Project_Dir, projectBefore) << c.name;
        d->hide();
    }
}

// An address typed straight through: "." moves on and the next box's old text is
// replaced, as on entering a box from the keyboard.
TEST_F(XWindows, AddressTypedStraightThrough) {
    {
        Last_IP_Address = "127.0.0.1";
        TFBoot boot;
        boot.Form_Type = 1;
        showActive(&boot);
        xdo({"type", "--delay", "30", "10.0.0.20"});
        inputHandled();
        EXPECT_EQ(boot.typedAddress(), "10.0.0.20");
        boot.hide();
    }
    {
        TFParGen d;
        ParGenValues v;
        v.Hardware_Type = d.CB_Hardware_Type->itemText(1);
        d.setValues(v);
        for (int i = 0; i < 4; ++i) d.E_Ethernet_IP[i]->setText(QStringList{"127", "0", "0", "1"}[i]);
        showActive(&d);
        d.E_Ethernet_IP[0]->setFocus(Qt::TabFocusReason);
        xdo({"type", "--delay", "30", "10.0.0.20.255"});
        inputHandled();
        QStringList got;
        for (QLineEdit* e : d.E_Ethernet_IP) got << e->text();
        EXPECT_EQ(got, (QStringList{"10", "0", "0", "20"}));
        EXPECT_EQ(d.E_Ethernet_SM[0]->text(), "255"); // "." after the last octet goes on to the subnet
        d.hide();
    }
}

// Minimised and restored, the update dialog keeps what the user set.
TEST_F(XWindows, RestoredUpdateDialogKeepsWhatWasTyped) {
    Last_IP_Address = "127.0.0.1";
    Last_Update_Option = 0;
    Last_Read_Back = true;
    qputenv("BRAXEL_EXTRA_PORTS", "/tmp/x-port-a:/tmp/x-port-b");
    for (int face : {1, 0}) {
        TFBoot boot;
        boot.Form_Type = face;
        showActive(&boot);
        if (face == 1) xdo({"type", "--delay", "30", "10.0.0.20"});
        else boot.CB_COM_Port->setCurrentIndex(boot.CB_COM_Port->count() - 1);
        boot.CB_Update_Options->setCurrentIndex(2);
        boot.CB_Update_Option_Read_Back->setChecked(false);
        const QString port = boot.CB_COM_Port->currentText();
        if (face == 1) inputHandled();
        xdo({"windowminimize", "--sync", wid(&boot)});
        EXPECT_TRUE(waitUntil([&] { return boot.isMinimized(); })) << face;
        xdo({"windowactivate", "--sync", wid(&boot)});
        EXPECT_TRUE(waitUntil([&] { return !boot.isMinimized() && boot.isActiveWindow(); })) << face;
        if (face == 1) EXPECT_EQ(boot.typedAddress(), "10.0.0.20");
        else EXPECT_EQ(boot.CB_COM_Port->currentText(), port);
        EXPECT_EQ(boot.CB_Update_Options->currentIndex(), 2) << face;
        EXPECT_FALSE(boot.CB_Update_Option_Read_Back->isChecked()) << face;
        boot.hide();
    }
}
