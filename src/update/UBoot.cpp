/*
 * Runs the update dialog and starts an external updater over a serial port or over Ethernet.
 * Form_Type has to be set before the dialog is shown, because showing it picks and stacks the
 * panels from that value and restores the remembered choices. A click on Update goes straight to
 * the launcher on the serial face; on the Ethernet face it first pings the typed address, then
 * writes the job file, and only then launches. The Last_ values shared through UComon carry the
 * choices from one opening to the next.
 */
#include "update/UBoot.h"

#include "common/FormStyle.h"
#include "common/MessageSeam.h"
#include "common/Paths.h"
#include "lang/ULanguage.h"
#include "platform/Icmp.h"
#include "state/UComon.h"
#include "update/LanFlashJob.h"
#include "update/UpdateLogic.h"

#include <QShowEvent>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTreeWidget>

using ULanguage::L;
using namespace UComon;

QString updaterPath(const QString& base, bool programFolderOnly) {
    const QString inFolder = braxel::joinPath(Exe_Dir, braxel::exeName(base));
    // With programFolderOnly set, the short circuit skips the existence test, so the returned path
    // may name a file that is not there. The fallback below is not tested either.
    if (programFolderOnly || QFileInfo::exists(inFolder)) return inFolder;
    return braxel::joinPath(QCoreApplication::applicationDirPath(), braxel::exeName(base));
}

TFBoot::TFBoot(QWidget* parent) : QDialog(parent) {
    braxel::styleForm(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    auto panel = [this](int h) {
        auto* p = new QWidget(this);
        p->setFixedSize(449, h);
        return p;
    };
    P_Title = panel(69);
    L_SW_Code = braxel::makeCodeLabel(P_Title, 16, 8);
    L_SW_Desc = braxel::makeDescLabel(P_Title, 16, 42);

    P_IP_Address = panel(49);
    L_IP_Address = new QLabel(P_IP_Address);
    L_IP_Address->move(16, 4);
    for (int i = 0; i < 4; ++i) {
        E_IP[i] = new QLineEdit(QStringLiteral("0"), P_IP_Address);
        // Boxes start every 61 pixels and are 55 wide, which leaves a gap of 6 for the dot: box 0
        // covers 16 to 71, its dot label sits at 73, and box 1 starts at 77.
        E_IP[i]->setGeometry(16 + 61 * i, 22, 55, 21);
        E_IP[i]->installEventFilter(this);
        if (i < 3) (new QLabel(QStringLiteral("."), P_IP_Address))->move(16 + 61 * i + 57, 25);
    }

    P_Serial = panel(51);
    L_COM_Port = new QLabel(QStringLiteral("Select the COM port for the Update"), P_Serial);
    L_COM_Port->move(16, 4);
    CB_COM_Port = new QComboBox(P_Serial);
    CB_COM_Port->setGeometry(16, 22, 238, 22);
    Btn_COM_List = new QPushButton(P_Serial);
    Btn_COM_List->setGeometry(260, 22, 24, 22);
    Btn_COM_List->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    Btn_COM_List->setToolTip(QStringLiteral("Update COM Ports List"));
    connect(Btn_COM_List, &QPushButton::clicked, this, &TFBoot::update_ComPort);

    P_Options = panel(72);
    L_Update_Option = new QLabel(P_Options);
    L_Update_Option->move(16, 4);
    CB_Update_Options = new QComboBox(P_Options);
    CB_Update_Options->setGeometry(16, 22, 238, 22);
    CB_Update_Option_Read_Back = new QCheckBox(P_Options);
    CB_Update_Option_Read_Back->setGeometry(16, 50, 300, 17);
    CB_Update_Option_Read_Back->setChecked(true);

    // The device search panel is never shown; its controls only carry texts.
    P_Eth_Search = panel(184);
    L_List_Device = new QLabel(P_Eth_Search);
    ACG_List_Devices = new QTreeWidget(P_Eth_Search);
    ACG_List_Devices->setColumnCount(2);
    ACG_List_Devices->header()->resizeSection(0, 180);
    Btn_Search = new QPushButton(P_Eth_Search);
    CB_Find_All_CVN = new QCheckBox(P_Eth_Search);
    CB_Find_All_CVN->setChecked(true);

    P_Button = panel(40);
    Btn_Update = braxel::makeButton(P_Button, QStyle::SP_ArrowDown);
    Btn_Update->setGeometry(449 - 118 - 190, 6, 182, 28); // wide enough for its caption
    Btn_Cancel = braxel::makeButton(P_Button, QStyle::SP_DialogCancelButton);
    Btn_Cancel->setGeometry(449 - 118, 6, 110, 28);
    connect(Btn_Update, &QPushButton::clicked, this, &TFBoot::Btn_UpdateClick);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    // An empty launcher keeps Btn_UpdateClick() callable until the owner assigns a real one;
    // calling an unset std::function would throw std::bad_function_call.
    Start_Program = [](const QString&, const QStringList&, bool) {};
    braxel::noEnterButtons(this); // Enter in an address box starts no update
    // Has to come after all the controls exist, since it sets texts on nearly every one of them.
    Set_Lang();
}

void TFBoot::Set_Lang() {
    setWindowTitle(L(Form_Type == 1 ? 602 : 600));
    L_SW_Desc->setText(L(Form_Type == 1 ? 603 : 601));
    L_SW_Desc->adjustSize();
    L_IP_Address->setText(L(606));
    L_List_Device->setText(L(609));
    Btn_Search->setText(L(610));
    ACG_List_Devices->setHeaderLabels({L(611), L(612)});
    CB_Find_All_CVN->setText(L(613));
    L_Update_Option->setText(L(614));
    // Clearing first keeps repeated calls from adding the options again. Their order is their
    // meaning: the index is passed on as the option number (0 both, 1 firmware, 2 configuration),
    // so entries must not be reordered.
    CB_Update_Options->clear();
    CB_Update_Options->addItems({L(615), L(616), L(617)});
    CB_Update_Options->setCurrentIndex(0);
    CB_Update_Option_Read_Back->setText(L(618));
    Btn_Cancel->setText(L(619));
    Btn_Update->setText(L(620));
    for (int i = 0; i < 4; ++i) E_IP[i]->setToolTip(L(621 + i));
    Btn_Search->setToolTip(L(629));
    ACG_List_Devices->setToolTip(L(630));
    CB_Find_All_CVN->setToolTip(L(631));
    CB_Update_Options->setToolTip(L(632));
    CB_Update_Option_Read_Back->setToolTip(L(633));
    Btn_Cancel->setToolTip(L(634));
    Btn_Update->setToolTip(L(635));
    // No layout manages these labels, so each must be resized by hand or a longer translation
    // would be cut off at the old width.
    for (QLabel* l : {L_IP_Address, L_Update_Option, L_List_Device}) l->adjustSize();
}

// Places the panels below one another without gaps and fits the window to them. The serial face
// has heights 69, 51, 72 and 40, so its panels start at 0, 69, 120 and 192 and the window is 232
// high. Hidden panels take no room because the caller leaves them out.
void TFBoot::stack(const QList<QWidget*>& panels) {
    int y = 0;
    QWidget* previous = nullptr;
    for (QWidget* p : panels) {
        p->move(0, y);
        y += p->height();
        if (previous) setTabOrder(previous, p);
        previous = p;
    }
    setFixedSize(449, y);
}

void TFBoot::FormShow() {
    Set_Lang(); // refills the option list, so the remembered option comes after
    L_SW_Code->setText(Software_Code);
    L_SW_Code->adjustSize();
    // Everything optional is hidden first, so a dialog reopened with another Form_Type keeps no
    // panel of the former face.
    for (QWidget* p : {P_IP_Address, P_Eth_Search, P_Options, P_Serial}) p->hide();
    P_Options->show();
    if (Form_Type == 0) {
        P_Serial->show();
        stack({P_Title, P_Serial, P_Options, P_Button});
        CB_Update_Options->setCurrentIndex(Last_Update_Option);
        CB_Update_Option_Read_Back->setChecked(Last_Read_Back);
        update_ComPort();
        CB_COM_Port->setFocus();
    } else {
        P_IP_Address->show();
        stack({P_Title, P_IP_Address, P_Options, P_Button});
        std::array<QString, 4> parts;
        // The split fills parts even when it fails, so its result decides whether they may be
        // used. An empty or invalid remembered address leaves the boxes as they are.
        if (!Last_IP_Address.isEmpty() && UpdateLogic::Split_IP_Address(Last_IP_Address, parts))
            for (int i = 0; i < 4; ++i) E_IP[i]->setText(parts[i]);
        CB_Update_Options->setCurrentIndex(Last_Update_Option);
        CB_Update_Option_Read_Back->setChecked(Last_Read_Back);
        braxel::focusAndSelect(E_IP[0]); // entered as from the keyboard: typing replaces it
    }
}

void TFBoot::showEvent(QShowEvent* e) {
    // Opened, not restored: the window system's own show events (a minimised
    // window coming back) leave what the user typed as it is.
    if (!e->spontaneous()) {
        FormShow();
        braxel::centreOnScreen(this);
    }
    QDialog::showEvent(e);
}

void TFBoot::update_ComPort() {
    CB_COM_Port->clear();
    // The label is what the user sees; the path travels as item data and is what Btn_UpdateClick()
    // reads back for serflash.
    for (const UpdateLogic::PortEntry& p : UpdateLogic::List_COM_Ports()) CB_COM_Port->addItem(p.label, p.path);
    if (CB_COM_Port->count() > 0) CB_COM_Port->setCurrentIndex(0);
}

QStringList TFBoot::Update_Options() const {
    return UpdateLogic::Update_Options(CB_Update_Options->currentIndex(), CB_Update_Option_Read_Back->isChecked());
}

QString TFBoot::typedAddress() const {
    return E_IP[0]->text() + u'.' + E_IP[1]->text() + u'.' + E_IP[2]->text() + u'.' + E_IP[3]->text();
}

void TFBoot::PingReply(bool answered) { ping_res = answered ? 1 : 2; }

// Two answers end the check early, and they need not be consecutive: answered, silent, answered is
// enough. Otherwise echoes repeat until the limit has passed and the last outcome decides, so a
// single answer followed by silence counts as unreachable. The limit is tested only after an echo,
// so at least one is sent and the last may end past the limit.
bool TFBoot::Send_Ping() {
    ping_res = 0;
    const QString host = typedAddress();
    QElapsedTimer start;
    start.start();
    int answers = 0;
    auto pump = [] { QApplication::processEvents(); };
    do {
        const platform::EchoResult r = platform::icmpEcho(host, host.toLatin1(), Ping_Timeout_Ms, pump);
        // Btn_UpdateClick() reads ping_res after a false result. An error on the first echo leaves
        // 0 and leads to the error message; one after an unanswered echo leaves 2 and leads to the
        // warning instead.
        if (r == platform::EchoResult::Error) return false; // ping_res keeps what it had
        PingReply(r == platform::EchoResult::Answered);
        if (ping_res == 1 && ++answers == 2) break;
    } while (start.elapsed() <= Ping_Limit_Ms);
    return ping_res == 1;
}

void TFBoot::Compile_XML_Parameter_New_Boot() {
    const QByteArray job = LanFlashJob::Compile_XML_Parameter_New_Boot(
        typedAddress(), CB_Update_Options->currentIndex(), CB_Update_Option_Read_Back->isChecked(), Master_Dir,
        Project_Dir);
    const QString failure = LanFlashJob::write(Exe_Dir, job);
    // Throwing lets Btn_UpdateClick() show the reason and stop before the updater starts on a job
    // file left from an earlier run.
    if (!failure.isEmpty()) throw std::runtime_error(failure.toStdString());
}

void TFBoot::Btn_UpdateClick() {
    if (Form_Type == 0) {
        Last_Update_Option = CB_Update_Options->currentIndex();
        Last_Read_Back = CB_Update_Option_Read_Back->isChecked();
        const QString port = CB_COM_Port->currentData().toString();
        // An argument list: names with blanks or quotes stay one argument each.
        Start_Program(updaterPath(QStringLiteral("serflash"), false),
                      UpdateLogic::serflashArguments(port, Last_Update_Option, Last_Read_Back, Master_Dir, Project_Dir),
                      false);
        return;
    }
    if (Send_Ping()) {
        // Remembered only once the device has answered, so an unreachable address does not replace
        // the last good one. The serial face has no such check and stores its choices at once.
        Last_IP_Address = typedAddress();
        Last_Update_Option = CB_Update_Options->currentIndex();
        Last_Read_Back = CB_Update_Option_Read_Back->isChecked();
        try {
            Compile_XML_Parameter_New_Boot();
        } catch (const std::exception& e) {
            braxel::showError(this, QString::fromStdString(e.what()));
            return;
        }
        // No arguments are passed because the job travels in Lan_Flash.xml. The updater is taken
        // from Exe_Dir only, the folder where that file was just written.
        Start_Program(updaterPath(QStringLiteral("Lan_Flash"), true), {}, false);
    } else if (ping_res == 2) {
        braxel::showWarning(this, L(636));
    } else {
        braxel::showError(this, L(637));
    }
}

bool TFBoot::eventFilter(QObject* o, QEvent* e) {
    // Compares the typed text rather than a key code, so the main keyboard and the numeric pad are
    // treated alike when they produce a full stop.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->text() == QStringLiteral(".")) {
        for (int i = 0; i < 4; ++i) {
            if (o != E_IP[i]) continue;
            // In the last box there is nowhere to go, so the key is swallowed without moving the
            // focus.
            if (i < 3 && E_IP[i + 1]->isVisibleTo(this) && E_IP[i + 1]->isEnabled())
                braxel::focusAndSelect(E_IP[i + 1]);
            return true; // the full stop never enters the text
        }
    }
    return QDialog::eventFilter(o, e);
}
