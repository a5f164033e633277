/*
 * Shows either the automatic sequence's statuses or the manual panel, chosen by whether parameters
 * were given. In automatic mode a timer starts Run_Auto_Sequence(), which runs on the window's
 * thread and keeps the window alive through its Pump hook. In manual mode Button2Click() creates
 * the worker, and transfers pass through the protection check and a file dialog before the
 * progress dialog follows them. Timers and status display reach the current worker through
 * worker(), which can return null.
 */
#include "serflash_ui/UUpdate.h"

#include "common/Version.h"
#include "serflash/Statuses.h"
#include "serflash/TransferFigures.h"
#include "serflash_ui/Uprogress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {
// The labels are placed by hand, without a layout, so adjustSize() is needed for a longer text not
// to be cut off.
void setLook(QLabel* l, const StatusLook& s) {
    l->setText(s.text);
    l->setStyleSheet(QStringLiteral("color: %1; font-weight: bold").arg(s.colour));
    l->adjustSize();
}
} // namespace

TFUpdate::TFUpdate(const QStringList& params, QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("CF74390 Serial Update"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("Verdana"));
    f.setPointSize(8);
    setFont(f);
    Args = SerflashArgs::parse(params);

    Panel_Auto = new QWidget(this);
    Panel_Auto->setGeometry(0, 0, 402, 162);
    // Makes one row: the fixed caption at x = 24 and, returned to the caller, the label at x = 130
    // that setLook() fills later.
    auto caption = [this](const QString& t, int y) {
        auto* l = new QLabel(t, Panel_Auto);
        l->move(24, y);
        auto* v = new QLabel(Panel_Auto);
        v->move(130, y);
        return v;
    };
    LInit = caption(QStringLiteral("INIT :"), 24);
    LFirm = caption(QStringLiteral("FIRMWARE :"), 52);
    LProj = caption(QStringLiteral("PROJECT :"), 80);
    auto* ver = new QLabel(QStringLiteral("Ver. ") + QString::fromLatin1(braxel::kSerflashVersion), Panel_Auto);
    ver->move(330, 6);
    GPB = new QProgressBar(Panel_Auto);
    GPB->setGeometry(24, 116, 354, 20);
    GPB->setRange(0, 100);
    // At the start the three labels share the waiting look of Init_Status, before the sequence
    // reports any status.
    for (QLabel* l : {LInit, LFirm, LProj}) setLook(l, look(Init_Status::Waiting));

    Panel_Button = new QWidget(this);
    Panel_Button->setGeometry(0, 0, 442, 237);
    Panel_Button->setAutoFillBackground(true);
    QPalette yellow = Panel_Button->palette();
    yellow.setColor(QPalette::Window, Qt::yellow);
    Panel_Button->setPalette(yellow);
    CB_ComPort = new QComboBox(Panel_Button);
    for (int i = 1; i <= 10; ++i) CB_ComPort->addItem(QStringLiteral("Com%1").arg(i));
    CB_ComPort->hide();
    L_Init_Result = new QLabel(Panel_Button);
    L_Protection = new QLabel(Panel_Button);
    L_Diag = new QLabel(Panel_Button);
    for (QLabel* l : {L_Init_Result, L_Protection, L_Diag}) l->hide();
    // The manual controls exist but stay hidden: the panel is a service hatch.
    struct Manual { const char* caption; std::function<void()> action; bool enabled; };
    // Each entry pairs a caption with its action. The last argument of manualTransfer() picks the
    // dialog: true asks where to save what is read from the device, false asks for an existing
    // file to send. Entries that use the worker directly check it first.
    const Manual manual[] = {
        {"Init", [this] { Button2Click(); }, true},
        {"Read Protection", [this] { Button12Click(); }, true},
        {"Read program memory", [this] { manualTransfer([](Tarm_SER& w) { return w.Start_Read_Program_Memory(0, 0); }, true); }, true},
        {"Write program memory", [this] { manualTransfer([](Tarm_SER& w) { return w.Start_Write_Program_Memory(0, nullptr); }, false); }, true},
        {"Del ext memory", [this] { if (Button12Click() && worker()) worker()->Start_Erase_Ext_Memory(); }, true},
        {"Read ext mem PG", [this] { manualTransfer([](Tarm_SER& w) { return w.Start_Read_Ext_Memory(0, 0); }, true); }, true},
        {"Write ext mem PG", [this] { manualTransfer([](Tarm_SER& w) { return w.Start_Write_Ext_Memory(0, nullptr); }, false); }, true},
        {"Read ext mem Var", [this] { manualTransfer([](Tarm_SER& w) { return w.Start_Read_Ext_Memory(1, 0); }, true); }, true},
        {"Write ext mem Var", [this] { manualTransfer([](Tarm_SER& w) { return w.Start_Write_Ext_Memory(1, nullptr); }, false); }, true},
        {"Read ext mem Page", [] {}, false},
        {"Write ext mem Page", [] {}, false},
        {"Reset", [this] { if (Button12Click() && worker()) worker()->Request_Reset(); }, true},
        {"Button4", [this] { if (worker()) worker()->Send_Test_Read(); }, true},
    };
    for (const Manual& m : manual) {
        auto* b = new QPushButton(QString::fromLatin1(m.caption), Panel_Button);
        b->setEnabled(m.enabled);
        b->hide();
        // connect() keeps its own copy of the action, so the local table may go away when the
        // constructor returns.
        connect(b, &QPushButton::clicked, this, m.action);
    }
    Fprogress = new TFprogress(this);

    T_Avvio_Auto = new QTimer(this);
    // Single shot: the run starts from the event loop 300 ms later, not inside the constructor.
    // Run_Auto_Sequence() starts the timer again while the record is not ready.
    T_Avvio_Auto->setInterval(300);
    T_Avvio_Auto->setSingleShot(true);
    connect(T_Avvio_Auto, &QTimer::timeout, this, &TFUpdate::Run_Auto_Sequence);
    T_Auto = new QTimer(this);
    T_Auto->setInterval(100);
    // Runs from the first Transfer_Started until the sequence returns, and reads the worker's
    // addresses on each tick.
    connect(T_Auto, &QTimer::timeout, this, [this] {
        if (Tarm_SER* w = worker()) GPB->setValue(transferFigures(*w).percent);
    });
    T_Diag = new QTimer(this);
    T_Diag->setInterval(1000);
    connect(T_Diag, &QTimer::timeout, this, [this] {
        if (Tarm_SER* w = worker())
            L_Diag->setText(QStringLiteral("%1  %2  %3").arg(w->Request.load()).arg(w->Block_Count.load()).arg(w->Error_Flag.load()));
    });
    T_Diag->start();

    // No parameters means the manual panel, and the start timer is left alone; otherwise the
    // automatic panel is shown and the timer is started.
    if (Args.Param_Count == 0) {
        Panel_Auto->hide();
        setFixedSize(442, 237);
    } else {
        Panel_Button->hide();
        setFixedSize(402, 162);
        GPB->setValue(0);
        T_Avvio_Auto->start();
    }
}

TFUpdate::~TFUpdate() = default;

Tarm_SER* TFUpdate::worker() const {
    // The manual worker comes first, then the sequence's; with neither the result is null, and
    // callers have to check for it.
    if (Ser_Thread) return Ser_Thread.get();
    return Sequence ? Sequence->worker() : nullptr;
}

void TFUpdate::Show_Status(Init_Status init, Firmware_Status firmware, Project_Status project) {
    setLook(LInit, look(init));
    // The status stays as it is; the reason and its remedy are one hover away.
    const Tarm_SER* w = worker();
    // Any other status sets an empty tooltip, which clears an earlier reason.
    LInit->setToolTip(init == Init_Status::Device_Not_Found && w ? openProblemAdvice(w->openProblem(), w->Port_Name, w->openErrorText()) : QString());
    setLook(LFirm, look(firmware));
    setLook(LProj, look(project));
    // The sequence occupies the window's thread, so the labels are repainted only when events are
    // processed, here or in Pump.
    QApplication::processEvents();
}

void TFUpdate::Run_Auto_Sequence() {
    // Without a Record_Ready function the run starts at once. Otherwise false means not yet, or
    // never: the function may have closed the window itself, and then the timer must not be
    // started again, hence the isVisible() test.
    if (Record_Ready && !Record_Ready()) {
        if (isVisible()) T_Avvio_Auto->start(); // asked again shortly
        return;
    }
    Sequence = std::make_unique<TAutoSequence>(Args);
    Sequence->Show_Status = [this](Init_Status i, Firmware_Status f, Project_Status p) { Show_Status(i, f, p); };
    // Closing the window mid-run is a cancel: that run is recorded too.
    Sequence->Journal = Record;
    // Handles events for up to 5 ms a call. This is how the timers, painting and a click on the
    // close button get through while the sequence runs.
    Sequence->Pump = [] { QApplication::processEvents(QEventLoop::AllEvents, 5); };
    Sequence->Transfer_Started = [this] {
        GPB->setValue(0);
        T_Auto->start();
    };
    // Returns only when the run has ended; the hooks above must be set before it.
    Sequence->Run_Auto_Sequence();
    T_Auto->stop();
    // Sequence lives on after the run as a member, so it must not keep a pointer to a record that
    // the window does not own.
    Sequence->Journal = nullptr;
    // T_Auto has stopped and its last tick may have shown less than the end, so the bar is filled
    // here, provided the worker is idle and the firmware status is OK.
    if (Tarm_SER* w = worker(); w && w->Request.load() == Tarm_SER::Req_Idle && Sequence->F == Firmware_Status::OK)
        GPB->setValue(100);
    Protection_OK = Sequence->Protection_OK;
}

void TFUpdate::Button2Click() {
    // The new worker is held in Ser_Thread, so worker() prefers it from here on.
    Ser_Thread = std::make_unique<Tarm_SER>(CB_ComPort->currentText());
    Ser_Thread->start();
    Ser_Thread->waitOpened(1200);
    L_Init_Result->setText(Ser_Thread->Port_Open == 1 ? QStringLiteral("Initialized") : QStringLiteral("Error in init"));
}

// Reads the protection afresh on each call and leaves the verdict in Protection_OK. Without a
// worker it returns false silently; a verdict that forbids writing also brings up a warning.
bool TFUpdate::Button12Click() {
    Tarm_SER* w = worker();
    if (!w) return false;
    Protection_OK = readProtection(*w, 1000).verdict.writable();
    L_Protection->setText(Protection_OK ? QStringLiteral("OK") : QStringLiteral("NO"));
    if (!Protection_OK) QMessageBox::warning(this, QStringLiteral("Protection"), QStringLiteral("Protection"));
    return Protection_OK;
}

void TFUpdate::manualTransfer(const std::function<int(Tarm_SER&)>& start, bool save) {
    if (!Button12Click()) return;
    const QString file = save ? QFileDialog::getSaveFileName(this, QString(), QCoreApplication::applicationDirPath(),
                                                             QStringLiteral("*.bin"))
                              : QFileDialog::getOpenFileName(this, QString(), QCoreApplication::applicationDirPath());
    // An empty name means that the dialog was cancelled.
    if (file.isEmpty()) return;
    // Set before start(), which is given no file name. When saving, dump becomes dump.bin while
    // dump.hex stays; a file chosen for opening is left as it is.
    worker()->File_Name = save && !file.contains(u'.') ? file + QStringLiteral(".bin") : file;
    // Only a result of 1 opens the progress dialog.
    if (start(*worker()) == 1) Fprogress->follow(worker());
}

// During an automatic run this is called from within Pump, with Run_Auto_Sequence() still on the
// stack: Abort() asks the sequence to end, and the run then returns through its normal path.
void TFUpdate::closeEvent(QCloseEvent* e) {
    // A running sequence is cancelled; its read-back file is removed.
    if (Sequence && Sequence->running()) Sequence->Abort();
    if (Ser_Thread) Ser_Thread->Stop_And_Close_File();
    e->accept();
}
