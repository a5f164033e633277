/*
 * Shows a worker's progress in a dialog that polls it every 100 ms. follow() sets the worker and
 * starts the timer; once a tick finds the request idle, the dialog closes, and closeEvent() tells
 * the worker to stop.
 */
#include "serflash/Uprogress.h"

#include "serflash/Tarm_SER.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

int transferPercent(const Tarm_SER& w) {
    const qint64 span = qint64(w.End_Address.load()) - qint64(w.Start_Address.load());
    const qint64 done = qint64(w.Current_Address.load()) - qint64(w.Start_Address.load());
    // Start 0, End 200 and Current 50 give 25. Nothing is capped here; Timer1Timer() limits the
    // value to 100.
    if (done == 0 || span == 0) return 0;
    return int(double(done) / double(span) * 100);
}

TFprogress::TFprogress(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Progress"));
    auto* layout = new QVBoxLayout(this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    Btn_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Btn_Cancel);
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TFprogress::Timer1Timer);
    connect(Btn_Cancel, &QPushButton::clicked, this, [this] {
        // The dialog stays open for now: the next tick sees Req_Idle and closes it.
        if (m_worker) m_worker->Request.store(Tarm_SER::Req_Idle);
    });
}

void TFprogress::follow(Tarm_SER* worker) {
    m_worker = worker;
    ProgressBar1->setValue(0);
    show();
    Timer1->start();
}

void TFprogress::Timer1Timer() {
    if (!m_worker) return;
    ProgressBar1->setValue(qMin(100, transferPercent(*m_worker)));
    if (m_worker->Request.load() == Tarm_SER::Req_Idle) {
        Timer1->stop();
        close();
    }
}

void TFprogress::closeEvent(QCloseEvent* e) {
    Timer1->stop();
    if (m_worker) m_worker->Stop_And_Close_File();
    e->accept();
}
