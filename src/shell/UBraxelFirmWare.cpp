/*
 * Runs the main window: it builds the widgets, restores the last session and sends each button to
 * its step. FormCreate does the start-up in a fixed order, since folders, settings, language and
 * project each rest on what was set before. The current project and the options live in the UComon
 * globals, which the steps change before the labels and file paths are refreshed. Dialogs are
 * handed in later through setForms, so the code that uses them checks for null. Closing the window
 * writes the settings back.
 */
#include "shell/UBraxelFirmWare.h"

#include "comm/ParGenFile.h"
#include "common/FormStyle.h"
#include "common/MessageSeam.h"
#include "common/Paths.h"
#include "common/XmlKeys.h"
#include "lang/ULanguage.h"
#include "options/USoftOptions.h"
#include "platform/OpenUrl.h"
#include "shell/UAbout.h"
#include "state/Settings.h"
#include "state/UComon.h"
#include "update/UBoot.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

using namespace UComon;
using ULanguage::L;

TFBraxelFirmWare::TFBraxelFirmWare(QWidget* parent) : QWidget(parent) {
    FormCreate();
}

void TFBraxelFirmWare::FormCreate() {
    ULanguage::Lang_Strings.clear();
    braxel::styleForm(this);
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                   Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    L_SW_Code = braxel::makeCodeLabel(this, 16, 8);
    L_SW_Desc = braxel::makeDescLabel(this, 16, 42);
    LL_Update = new QLabel(this);
    LL_Update->move(208, 19);
    LL_Update->setTextFormat(Qt::RichText);
    // With this off, a click on the link emits linkActivated instead of opening the address
    // directly, so LL_UpdateLinkClick decides what is opened.
    LL_Update->setOpenExternalLinks(false);
    connect(LL_Update, &QLabel::linkActivated, this, &TFBraxelFirmWare::LL_UpdateLinkClick);
    LL_Update->hide();

    auto headerButton = [this](int x, QStyle::StandardPixmap icon) {
        auto* b = new QPushButton(this);
        b->setGeometry(x, 8, 50, 50);
        b->setIcon(style()->standardIcon(icon));
        b->setIconSize(QSize(32, 32));
        return b;
    };
    Btn_Info = headerButton(516, QStyle::SP_MessageBoxInformation);
    Btn_Opz = headerButton(574, QStyle::SP_FileDialogDetailedView);
    Btn_Close = headerButton(632, QStyle::SP_DialogCloseButton);

    auto caption = [this](int y) {
        auto* l = braxel::makeDescLabel(this, 16, y);
        return l;
    };
    L_Begin = caption(84);
    // All eight labels exist, 44 pixels apart (128, 172, 216, ...), and Set_Lang fills them all,
    // but just the first three are shown.
    for (int i = 0; i < 8; ++i) {
        L_Step[i] = caption(128 + 44 * i);
        L_Step[i]->setVisible(i < 3);
    }

    Shape2 = new QFrame(this);
    Shape2->setGeometry(80, 70, 348, 36);
    Shape2->setFrameShape(QFrame::Box);
    Shape2->setStyleSheet(QStringLiteral("QFrame { border: 1px solid silver; }"));
    L_Name_Conf = new QLabel(this);
    L_Name_Conf->move(87, 75);
    L_Name_Conf_L2 = new QLabel(this);
    L_Name_Conf_L2->move(87, 88);
    for (QLabel* l : {L_Name_Conf, L_Name_Conf_L2}) l->setStyleSheet(QStringLiteral("color: grey"));

    auto stepButton = [this](int x, int y, QStyle::StandardPixmap icon) {
        auto* b = new QPushButton(this);
        b->setGeometry(x, y, 170, 36);
        b->setIcon(style()->standardIcon(icon));
        braxel::leftAlignCaption(b);
        return b;
    };
    Btn_New = stepButton(80, 112, QStyle::SP_FileIcon);
    Btn_Open = stepButton(258, 112, QStyle::SP_DirOpenIcon);
    Btn_Prm_Gen = stepButton(80, 156, QStyle::SP_FileDialogContentsView);
    Btn_CreateBin = stepButton(80, 200, QStyle::SP_ArrowDown);

    Shape1 = new QFrame(this);
    Shape1->setGeometry(10, Btn_CreateBin->y() + 51, 674, 1);
    Shape1->setFrameShape(QFrame::HLine);
    Shape1->setStyleSheet(QStringLiteral("color: silver"));

    L_Corvane = braxel::makeDescLabel(this, 565, 216);
    L_Corvane->setText(braxel::webHost());
    // The move below needs the final width: a 150-pixel name starts at 694 - 10 - 150 = 534, while
    // a 100-pixel one keeps 565.
    L_Corvane->adjustSize();
    // A long host name stays inside the window.
    L_Corvane->move(qMin(565, 694 - 10 - L_Corvane->width()), 216);
    L_Corvane->setCursor(Qt::PointingHandCursor);
    L_Corvane->installEventFilter(this);

    // One handler serves all seven buttons; the lambda passes on which one was pressed.
    for (QPushButton* b : {Btn_Info, Btn_Opz, Btn_Close, Btn_New, Btn_Open, Btn_Prm_Gen, Btn_CreateBin})
        connect(b, &QPushButton::clicked, this, [this, b] { Btn_Click(b); });

    Timer_Update = new QTimer(this);
    // The first version check comes one minute after the timer starts; Timer_UpdateTimer then
    // changes the interval to two hours.
    Timer_Update->setInterval(60000);
    connect(Timer_Update, &QTimer::timeout, this, &TFBraxelFirmWare::Timer_UpdateTimer);

    setFixedSize(694, Btn_CreateBin->y() + 152);

    // Must come first: the language seeding and the settings path below use the folders set here.
    Set_Folders(programFolder());
    Seed_Languages();
    Project_Name.clear();
    // This value is not part of the settings file, so each start sets it on.
    Last_Read_Back = true;
    Settings::Read_Settings();
    // Needs both the timer created above and the two internet options just read.
    Switch_Update_Timer();

    Main_Title = QStringLiteral(
        "Corvane - Configurator CF74390 - RS485 - Isolator - Repeater - Extende bus line ");
    Software_Code = Software_Code_Const;
    Software_Description = Software_Description_Const;
    setWindowTitle(Main_Title);
    L_SW_Code->setText(Software_Code);
    L_SW_Code->adjustSize();
    L_SW_Desc->setText(Software_Description);
    L_SW_Desc->adjustSize();

    // Runs after the language folder is seeded and Language_Name is read, and before Set_Lang puts
    // the strings on the widgets.
    ULanguage::Load_Language();

    // The last project is reopened only if its folder still exists.
    if (!Project_Name.isEmpty() && QDir(projectFolder(Project_Name)).exists())
        Project_Dir = projectFolder(Project_Name);
    else
        Project_Dir.clear(); // the remembered name stays, to be written back at exit

    Set_Lang();
    // Builds ParGen_File from Project_Dir, so it has to follow the choice above.
    Set_Files();
}

// Stores the dialog pointers and gives two of the dialogs callbacks into this window. The
// callbacks capture this, so they must not be called once the window is gone.
void TFBraxelFirmWare::setForms(const Forms& f) {
    m_forms = f;
    if (m_forms.SoftOptions) {
        m_forms.SoftOptions->Change_Language = [this] { Change_Language(); };
        m_forms.SoftOptions->Switch_Update_Timer = [this] { Switch_Update_Timer(); };
    }
    if (m_forms.Boot)
        m_forms.Boot->Start_Program = [this](const QString& program, const QStringList& args, bool hidden) {
            Start_Program(program, args, hidden);
        };
}

void TFBraxelFirmWare::Show_Name_Lines() {
    if (projectActive()) {
        L_Name_Conf->setText(L(11));
        L_Name_Conf_L2->setText(Project_Name);
    } else {
        L_Name_Conf->setText(L(9));
        L_Name_Conf_L2->setText(L(10));
    }
    L_Name_Conf->adjustSize();
    L_Name_Conf_L2->adjustSize();
}

// Puts the loaded strings on the widgets; the numbers are positions in the language table, with 1
// to 8 for the step labels. It runs at start-up and again on a language change, and ends with the
// name lines because their captions are translated too.
void TFBraxelFirmWare::Set_Lang() {
    L_Begin->setText(L(0));
    for (int i = 0; i < 8; ++i) L_Step[i]->setText(L(1 + i));
    for (QLabel* l : {L_Begin, L_Step[0], L_Step[1], L_Step[2], L_Step[3], L_Step[4], L_Step[5], L_Step[6],
                      L_Step[7]})
        l->adjustSize();
    Btn_Info->setToolTip(L(12));
    Btn_Opz->setToolTip(L(13));
    Btn_Close->setToolTip(L(14));
    Btn_New->setText(L(15));
    Btn_New->setToolTip(L(22));
    Btn_Open->setText(L(16));
    Btn_Open->setToolTip(L(23));
    Btn_CreateBin->setText(L(17));
    Btn_CreateBin->setToolTip(L(26));
    Btn_Prm_Gen->setText(L(20));
    Btn_Prm_Gen->setToolTip(L(24));
    Show_Name_Lines();
}

void TFBraxelFirmWare::Set_Files() { UComon::Set_Files(); }

void TFBraxelFirmWare::Switch_Update_Timer() {
    if (Enable_Internet && Enable_Update) {
        // Starting a running QTimer begins its interval anew, so without this test each accepted
        // options dialog would push the next check back.
        if (!Timer_Update->isActive()) Timer_Update->start();
    } else {
        Timer_Update->stop();
    }
}

// Errors are turned into a message here because Qt does not support exceptions leaving a slot or
// event handler. XmlError has its own branch since its message is in the text member. Anything
// else that is not a std::exception still passes through.
void TFBraxelFirmWare::runReported(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const braxel::XmlError& e) {
        braxel::showError(this, e.text);
    } catch (const std::exception& e) {
        braxel::showError(this, QString::fromUtf8(e.what()));
    }
}

// The order of the branches matters: the buttons that work without a project are tested first,
// then projectActive() stops the rest with message 18. A new action that needs an open project
// belongs after that test.
void TFBraxelFirmWare::Btn_Click(QPushButton* sender) {
    if (sender == Btn_New) {
        Create_New_Project();
    } else if (sender == Btn_Open) {
        Open_Project();
    } else if (sender == Btn_Close) {
        close();
    } else if (sender == Btn_Info) {
        if (m_forms.About) m_forms.About->exec();
    } else if (sender == Btn_Opz) {
        if (!m_forms.SoftOptions) return;
        // A cancelled dialog neither saves nor touches the timer here.
        if (execSoftOptions()) {
            Save_Setting();
            Switch_Update_Timer();
        }
    } else if (!projectActive()) {
        braxel::showError(this, L(18));
    } else if (sender == Btn_Prm_Gen) {
        execParGen();
    } else if (sender == Btn_CreateBin) {
        Update_Device();
    }
}

void TFBraxelFirmWare::Create_New_Project() {
    if (execNewProject()) Show_Name_Lines();
}

// Cancelling leaves the current project as it was. An accepted empty name clears Project_Dir, so
// no project folder is set.
void TFBraxelFirmWare::Open_Project() {
    QString name;
    if (!execOpenConf(name)) return;
    Project_Name = name;
    Project_Dir = Project_Name.isEmpty() ? QString() : projectFolder(Project_Name);
    Show_Name_Lines();
    // Without this, ParGen_File would still point into the previous project, and Update_Device
    // would compile that one.
    Set_Files();
}

int TFBraxelFirmWare::Get_Type_Hardware() { return ParGen::hardwareType(ParGen_File); }

// Compiles the project and saves its images before the update dialog opens. A failed save returns
// early, and an exception from any of the calls, reading the hardware type included, is shown by
// runReported; in both cases the dialog stays shut.
void TFBraxelFirmWare::Update_Device() {
    runReported([this] {
        if (!compileAndSave()) return;
        execBoot(Get_Type_Hardware());
    });
}

void TFBraxelFirmWare::Save_Setting() {
    const QString failure = Settings::Save_Setting();
    if (!failure.isEmpty()) braxel::showWarning(this, failure);
}

void TFBraxelFirmWare::Change_Language() {
    Set_Lang();
    changeDialogLanguages();
}

void TFBraxelFirmWare::L_CorvaneClick() { platform::openUrl(platform::makerHomePage()); }

// The window closes even when saving fails; the user then sees the warning first. Btn_Close comes
// through here as well, by way of close().
void TFBraxelFirmWare::closeEvent(QCloseEvent* e) {
    Save_Setting();
    e->accept();
}

bool TFBraxelFirmWare::eventFilter(QObject* o, QEvent* e) {
    if (o == L_Corvane && braxel::endsLeftClick(L_Corvane, e)) {
        L_CorvaneClick();
        return true;
    }
    return QWidget::eventFilter(o, e);
}
