#pragma once

#include "serflash/AutoSequence.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TFprogress;

// serflash's window: the automatic sequence's three statuses, or the manual panel.
class TFUpdate : public QWidget {
    Q_OBJECT
public:
    explicit TFUpdate(const QStringList& params, QWidget* parent = nullptr);
    ~TFUpdate() override;

    void Show_Status(Init_Status init, Firmware_Status firmware, Project_Status project);
    void Run_Auto_Sequence();
    // Manual panel.
    void Button2Click(); // Init
    bool Button12Click(); // protection check

    SerflashArgs Args;
    bool Protection_OK = false;
    // Where the automatic run is recorded (the program opens it before the window; not owned).
    RunJournal* Record = nullptr;
    // False while the record is still being opened: the run waits for it.
    std::function<bool()> Record_Ready;
    std::unique_ptr<TAutoSequence> Sequence;
    std::unique_ptr<Tarm_SER> Ser_Thread; // manual panel's worker
    Tarm_SER* worker() const;

    QWidget *Panel_Auto, *Panel_Button;
    QLabel *LInit, *LFirm, *LProj, *L_Init_Result, *L_Protection, *L_Diag;
    QProgressBar* GPB;
    QComboBox* CB_ComPort;
    QTimer *T_Avvio_Auto, *T_Auto, *T_Diag;
    TFprogress* Fprogress;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void manualTransfer(const std::function<int(Tarm_SER&)>& start, bool save);
};
