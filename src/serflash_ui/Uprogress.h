/*
 * Declares the progress dialog, which polls a worker by timer.
 */
#pragma once

#include <QDialog>

class QProgressBar;
class QPushButton;
class QTimer;
class Tarm_SER;

// Follows a manual transfer; Cancel stops it.
class TFprogress : public QDialog {
    Q_OBJECT
public:
    explicit TFprogress(QWidget* parent = nullptr);
    void follow(Tarm_SER* worker);

    QProgressBar* ProgressBar1;
    QPushButton* Btn_Cancel;
    QTimer* Timer1;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void Timer1Timer();
    // Not owned; null until follow() is called, so users check it first.
    Tarm_SER* m_worker = nullptr;
};
