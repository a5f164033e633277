/*
 * Runs the options dialog with its tabs for language, connection and software settings. The
 * constructor builds the widgets, FormShow() fills them from the shared UComon settings, and
 * Btn_OKClick() writes the choices back. A language picked from the list changes the texts at once
 * through ULanguage, but is held in Language_In_Use until OK. The list shows six languages to a
 * page, and SL_Languages together with Show_Page decides which file a clicked slot stands for.
 */
#include "options/USoftOptions.h"

#include "common/FormStyle.h"
#include "common/MessageSeam.h"
#include "common/Paths.h"
#include "lang/ULanguage.h"
#include "options/VersionCheck.h"
#include "platform/OpenUrl.h"
#include "state/UComon.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QShowEvent>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>

using ULanguage::L;
using namespace UComon;

// Returns file names with their extension. The pattern guarantees four characters at the end,
// which the callers cut off with chopped(4).
QStringList SoftOptions::languageFiles(const QString& folder) {
    QStringList names;
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral("*.lng")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& f : entries) {
        const auto p = f.permissions();
        // A file is left out only when owner, group and others all lack write permission; one
        // write bit is enough to list it.
        if (!(p & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther))) continue; // read-only
        names << f.fileName();
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

TFSoftOptions::TFSoftOptions(QWidget* parent) : QDialog(parent) {
    braxel::styleForm(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    L_SW_Code = braxel::makeCodeLabel(this, 16, 8, Software_Code);
    L_SW_Desc = braxel::makeDescLabel(this, 16, 42);

    PC_Options = new QTabWidget(this);
    PC_Options->setGeometry(0, 69, 509, 373 - 69 - 40);
    TS_Language = new QWidget;
    TS_Con_Options = new QWidget;
    TS_Soft_Settings = new QWidget;
    // The tabs start without a title. Set_Lang() names them by position, so the order here must
    // match the indexes 0 to 2 there.
    PC_Options->addTab(TS_Language, QString());
    PC_Options->addTab(TS_Con_Options, QString());
    PC_Options->addTab(TS_Soft_Settings, QString());

    L_Sel_Lang = new QLabel(TS_Language);
    L_Sel_Lang->move(16, 10);
    for (int k = 0; k < 6; ++k) {
        // Two columns of three, filled downwards: slot 4 is in the second column, second row, at x
        // = 256 and y = 36 + 58 = 94.
        const int x = k < 3 ? 16 : 256, y = 36 + (k % 3) * 58;
        I_L[k] = new QLabel(TS_Language);
        I_L[k]->setGeometry(x, y, 48, 48);
        I_L[k]->setScaledContents(true);
        L_L[k] = new QLabel(TS_Language);
        L_L[k]->setGeometry(x + 56, y + 16, 170, 17);
        // A QLabel has no clicked signal, so flag and name both report their mouse events to
        // eventFilter().
        for (QLabel* l : {I_L[k], L_L[k]}) {
            l->setCursor(Qt::PointingHandCursor);
            l->installEventFilter(this);
        }
    }
    Btn_Prev = new QPushButton(TS_Language);
    Btn_Prev->setGeometry(16, 214, 90, 24);
    Btn_Next = new QPushButton(TS_Language);
    Btn_Next->setGeometry(395, 214, 90, 24);
    L_Page_Lang = new QLabel(TS_Language);
    L_Page_Lang->setGeometry(120, 218, 260, 17);
    L_Page_Lang->setAlignment(Qt::AlignCenter);
    connect(Btn_Prev, &QPushButton::clicked, this, [this] { Btn_NextClick(Btn_Prev); });
    connect(Btn_Next, &QPushButton::clicked, this, [this] { Btn_NextClick(Btn_Next); });

    CB_En_Con = new QCheckBox(TS_Con_Options);
    CB_En_Con->setGeometry(16, 16, 460, 17);
    CB_Update = new QCheckBox(TS_Con_Options);
    CB_Update->setGeometry(40, 42, 436, 17);
    Btn_Check_Update = new QPushButton(TS_Con_Options);
    Btn_Check_Update->setGeometry(40, 72, 200, 26);
    LL_Check_Update = new QLabel(TS_Con_Options);
    LL_Check_Update->setGeometry(40, 108, 440, 17);
    // Without rich text the link set by Btn_Check_UpdateClick() would show as plain markup and
    // could not be clicked.
    LL_Check_Update->setTextFormat(Qt::RichText);
    connect(LL_Check_Update, &QLabel::linkActivated, this, &TFSoftOptions::LL_Check_UpdateLinkClick);
    connect(Btn_Check_Update, &QPushButton::clicked, this, &TFSoftOptions::Btn_Check_UpdateClick);

    CB_Soft_Set_Jump_Table = new QCheckBox(TS_Soft_Settings);
    CB_Soft_Set_Jump_Table->setGeometry(16, 16, 470, 17);
    CB_DoubleClick_Auto_Size = new QCheckBox(TS_Soft_Settings);
    CB_DoubleClick_Auto_Size->setGeometry(16, 42, 470, 17);
    for (QCheckBox* c : {CB_En_Con, CB_Update, CB_Soft_Set_Jump_Table, CB_DoubleClick_Auto_Size})
        connect(c, &QCheckBox::toggled, this, &TFSoftOptions::Update_CheckBox);

    Btn_OK = braxel::makeButton(this, QStyle::SP_DialogOkButton);
    Btn_OK->setGeometry(509 - 236, 373 - 34, 110, 28);
    Btn_Cancel = braxel::makeButton(this, QStyle::SP_DialogCancelButton);
    Btn_Cancel->setGeometry(509 - 118, 373 - 34, 110, 28);
    connect(Btn_OK, &QPushButton::clicked, this, &TFSoftOptions::Btn_OKClick);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(509, 373);
    // Has to come last, because it sets texts on widgets from all parts of the constructor.
    Set_Lang();
}

// Can be called again after a change of language. It puts the page line back to page 1 of 1 and
// drops the language name from the heading, so a caller with the list on screen must call
// Update_Lang_Page() afterwards.
void TFSoftOptions::Set_Lang() {
    setWindowTitle(L(300));
    L_SW_Desc->setText(L(301));
    L_SW_Desc->adjustSize();
    PC_Options->setTabText(0, L(302));
    PC_Options->setTabText(1, L(303));
    PC_Options->setTabText(2, L(319));
    L_Sel_Lang->setText(L(304));
    L_Sel_Lang->adjustSize();
    L_Page_Lang->setText(L(305) + "1" + L(306) + "1");
    Btn_Prev->setText(L(307));
    Btn_Next->setText(L(308));
    CB_En_Con->setText(L(309));
    CB_Update->setText(L(310));
    Btn_Check_Update->setText(L(311));
    Btn_OK->setText(L(312));
    Btn_Cancel->setText(L(313));
    CB_Soft_Set_Jump_Table->setText(L(320));
    CB_DoubleClick_Auto_Size->setText(L(321));
}

void TFSoftOptions::FormShow() {
    // Starts from the remembered language, which drops a choice left over from an earlier use that
    // was not confirmed.
    Language_In_Use = Language_Name;
    Create_Lang_List();
    Update_CheckBox();
    LL_Check_Update->hide();
    PC_Options->setCurrentWidget(TS_Language);
    CB_En_Con->setChecked(Enable_Internet);
    CB_Update->setChecked(Enable_Update);
    CB_Soft_Set_Jump_Table->setChecked(Enable_Jump_Field_Tables);
    CB_DoubleClick_Auto_Size->setChecked(Double_Click_Auto_Size);
    // setChecked() emits toggled only when the state changes. If the settings match what the boxes
    // already show, no signal comes, so the dependent controls are updated here explicitly.
    Update_CheckBox();
}

void TFSoftOptions::showEvent(QShowEvent* e) {
    FormShow();
    // Opened, not restored: a window coming back from the task bar stays where it was.
    if (!e->spontaneous()) braxel::centreOnScreen(this);
    QDialog::showEvent(e);
}

// Reads the folder again and returns to page 1, since the old page number may not exist in the new
// list.
void TFSoftOptions::Create_Lang_List() {
    SL_Languages = SoftOptions::languageFiles(Language_Dir);
    Show_Page = 1;
    Update_Lang_Page(1);
}

// Draws page p, counted from 1, but does not store it; callers keep Show_Page in step.
void TFSoftOptions::Update_Lang_Page(int p) {
    const int N = int(SL_Languages.size());
    const int P = pageCount();
    L_Sel_Lang->setText(L(304) + Language_In_Use);
    L_Sel_Lang->adjustSize();
    // An empty folder still offers the built-in English texts on one page.
    L_Page_Lang->setText(L(305) + QString::number(p) + L(306) + QString::number(qMax(P, 1)));
    Btn_Prev->setVisible(p != 1);
    Btn_Next->setVisible(p < P);
    // The last page may be partly filled: with 14 files, page 3 has 14 - 12 = 2 slots. An empty
    // folder still gets one slot for the built-in English.
    const int n = N == 0 ? 1 : qMin(6, N - (p - 1) * 6);
    for (int k = 0; k < 6; ++k) {
        const bool shown = k == 0 || k < n;
        I_L[k]->setVisible(shown);
        L_L[k]->setVisible(shown);
    }
    for (int k = 0; k < n; ++k) {
        const QString name = N == 0 ? QStringLiteral("English") : SL_Languages[(p - 1) * 6 + k].chopped(4);
        L_L[k]->setText(name);
        QPixmap flag;
        const QString own = braxel::joinPath(Language_Dir, name + QStringLiteral(".bmp"));
        const QString fallback = braxel::joinPath(Language_Dir, QStringLiteral("DefaultFlag.bmp"));
        // The language's own flag comes first. DefaultFlag.bmp is used when that file is missing
        // and also when it exists but does not load.
        if (!(QFileInfo::exists(own) && flag.load(own)) && QFileInfo::exists(fallback)) flag.load(fallback);
        I_L[k]->setPixmap(flag);
        // Overrides the visibility set above. With no usable picture only the flag is hidden; the
        // name stays and can still be clicked.
        I_L[k]->setVisible(!flag.isNull());
    }
}

// Both directions are checked against the page range, so Show_Page stays valid even if a click
// arrives at the first or last page.
void TFSoftOptions::Btn_NextClick(QPushButton* sender) {
    if (sender == Btn_Next && pageCount() >= Show_Page + 1) ++Show_Page;
    if (sender == Btn_Prev && Show_Page >= 2) --Show_Page;
    Update_Lang_Page(Show_Page);
}

// Slots count from 1 within the page: slot 3 on page 2 is index 6 + 3 - 1 = 8. A slot beyond the
// list is ignored, except that slot 1 means English when no files were found.
void TFSoftOptions::LangClick(int slot) {
    const int index = (Show_Page - 1) * 6 + slot - 1;
    QString name;
    if (SL_Languages.isEmpty() && slot == 1) name = QStringLiteral("English");
    else if (index >= 0 && index < SL_Languages.size()) name = SL_Languages[index].chopped(4);
    else return;
    if (!braxel::askYesNo(this, L(316) + Language_In_Use + L(317) + name + L(318))) return;
    Language_In_Use = name;
    // The texts change now; the remembered language only on OK.
    const QString previous = Language_Name;
    // Load_Language() takes its language from Language_Name, so the new name is put there for the
    // call only. Restoring it afterwards also undoes the change to "English" that Load_Language()
    // makes when the file is missing.
    Language_Name = name;
    ULanguage::Load_Language();
    Language_Name = previous;
    // When the hook is set, it takes over refreshing the texts; otherwise the dialog renews just
    // its own.
    if (Change_Language) Change_Language();
    else Set_Lang();
    // Brings back the language name and page number that Set_Lang() overwrites.
    Update_Lang_Page(Show_Page);
}

// The update box depends on the internet box, and the check button on both. Turning internet off
// disables the update box but keeps its tick, so the choice is there again when internet is turned
// back on.
void TFSoftOptions::Update_CheckBox() {
    if (CB_En_Con->isChecked()) {
        CB_Update->setEnabled(true);
    } else {
        CB_Update->setEnabled(false);
        Btn_Check_Update->setEnabled(false);
    }
    // Must follow the lines above, because it reads the enabled state they have just set.
    Btn_Check_Update->setEnabled(CB_Update->isEnabled() && CB_Update->isChecked());
}

void TFSoftOptions::Btn_OKClick() {
    Language_Name = Language_In_Use;
    Enable_Internet = CB_En_Con->isChecked();
    Enable_Update = CB_Update->isChecked();
    // Called after both connection settings are stored, so the hook sees the new values.
    if (Switch_Update_Timer) Switch_Update_Timer();
    Enable_Jump_Field_Tables = CB_Soft_Set_Jump_Table->isChecked();
    Double_Click_Auto_Size = CB_DoubleClick_Auto_Size->isChecked();
    accept();
}

bool TFSoftOptions::Check_Version() { return VersionCheck::Check_Version(braxel::webHost()); }

void TFSoftOptions::Btn_Check_UpdateClick() {
    if (Check_Version()) {
        // The caption comes from a language file and is escaped, so characters such as "<" or "&"
        // in a translation appear as text and do not break the link.
        LL_Check_Update->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                                     .arg(VersionCheck::downloadPage(braxel::webHost()), L(314).toHtmlEscaped()));
    } else {
        LL_Check_Update->setText(L(315).toHtmlEscaped());
    }
    LL_Check_Update->show();
}

void TFSoftOptions::LL_Check_UpdateLinkClick(const QString&) {
    // Only ever the download page on the configured host.
    platform::openUrl(VersionCheck::downloadPage(braxel::webHost()));
}

// Acts on release, for whichever mouse button it was. k + 1 turns the array index into the slot
// number LangClick() expects, and returning true stops the label from handling the event as well.
bool TFSoftOptions::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::MouseButtonRelease)
        for (int k = 0; k < 6; ++k)
            if (o == I_L[k] || o == L_L[k]) {
                LangClick(k + 1);
                return true;
            }
    return QDialog::eventFilter(o, e);
}
