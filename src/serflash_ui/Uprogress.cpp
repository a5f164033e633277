/*
 * Polls a worker every 100 ms and shows its percentage until its request goes idle. Completion and
 * Cancel share one way out: the request is idle, the next tick calls close(), and closeEvent()
 * stops the worker.
 */
#include "serflash_ui/Uprogress.h"

#include "serflash/Tarm_SER.h"
#include "serflash/TransferFigures.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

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
        // Only marks the request idle; Timer1Timer() closes the dialog.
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
    // Already limited to 100 by transferFigures(), so no cap is needed.
    ProgressBar1->setValue(transferFigures(*m_worker).percent);
    if (m_worker->Request.load() == Tarm_SER::Req_Idle) {
        Timer1->stop();
        close();
    }
}

void TFprogress::closeEvent(QCloseEvent* e) {
    // Stopped first, so no further tick polls the worker after closing.
    Timer1->stop();
    if (m_worker) m_worker->Stop_And_Close_File();
    e->accept();
}
