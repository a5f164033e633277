#include "MessageSeam.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace braxel {

namespace {
class BoxMessages : public MessageSeam {
public:
    bool show(QWidget* parent, MsgKind kind, const QString& text) override {
        const QString title = QApplication::applicationDisplayName();
        switch (kind) {
        case MsgKind::Error: QMessageBox::critical(parent, title, text); return true;
        case MsgKind::Warning: QMessageBox::warning(parent, title, text); return true;
        case MsgKind::Information: QMessageBox::information(parent, title, text); return true;
        case MsgKind::Confirm:
            return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
                   QMessageBox::Yes;
        case MsgKind::Confirm_No:
            return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
                   QMessageBox::Yes;
        }
        return false;
    }
    Answer ask(QWidget* parent, MsgKind kind, const QString& text, const std::function<bool()>& meant) override {
        if (!meant()) return Answer::Withdrawn;
        QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setDefaultButton(kind == MsgKind::Confirm_No ? QMessageBox::No : QMessageBox::Yes);
        bool gone = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &box, [&] {
            if (meant()) return;
            gone = true;
            box.done(QMessageBox::No);
        });
        watch.start(100);
        const int answer = box.exec();
        if (gone) return Answer::Withdrawn;
        return answer == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
};
BoxMessages g_boxes;
MessageSeam* g_seam = nullptr;
} // namespace

Answer RecordingMessages::ask(QWidget*, MsgKind kind, const QString& text, const std::function<bool()>& meant) {
    if (!meant()) return Answer::Withdrawn;
    kinds.push_back(kind);
    texts << text;
    if (leaveOpen) {
        QElapsedTimer open;
        open.start();
        while (open.elapsed() < openLimitMs) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!meant()) {
                ++withdrawn;
                return Answer::Withdrawn;
            }
            QThread::msleep(5);
        }
    }
    return nextAnswer ? Answer::Yes : Answer::No;
}

MessageSeam& messages() { return g_seam ? *g_seam : g_boxes; }
void setMessageSeam(MessageSeam* seam) { g_seam = seam; }

} // namespace braxel
