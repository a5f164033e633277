/*
 * Shows messages in modal boxes or, for tests, records them. Callers go through messages(), which
 * gives the installed seam or else the box one. A question given to ask() is a function read
 * repeatedly while it is open: new words reword it, empty words withdraw it. The installed seam is
 * a plain pointer, not owned here, so it must be reset before its object is destroyed.
 */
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
    Answer ask(QWidget* parent, MsgKind kind, const std::function<QString()>& question) override {
        const QString text = question();
        if (text.isEmpty()) return Answer::Withdrawn;
        QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setDefaultButton(kind == MsgKind::Confirm_No ? QMessageBox::No : QMessageBox::Yes);
        // done(No) below ends exec() with the same result as a click on No; this flag tells the
        // two apart.
        bool gone = false;
        QTimer watch;
        // Runs from the event loop inside exec(), while the locals it captures by reference are
        // still alive.
        QObject::connect(&watch, &QTimer::timeout, &box, [&] {
            const QString now = question();
            if (now.isEmpty()) {
                gone = true;
                box.done(QMessageBox::No);
            } else if (now != box.text()) {
                box.setText(now);
            }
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

Answer RecordingMessages::ask(QWidget*, MsgKind kind, const std::function<QString()>& question) {
    QString text = question();
    // A question already over is not recorded at all, nor counted in `withdrawn`.
    if (text.isEmpty()) return Answer::Withdrawn;
    kinds.push_back(kind);
    texts << text;
    if (leaveOpen) {
        QElapsedTimer open;
        open.start();
        while (open.elapsed() < openLimitMs) {
            // Lets timers and other events run, as they would behind an open box; they may be what
            // changes or ends the question. Past the limit the loop falls through to nextAnswer.
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            const QString now = question();
            if (now.isEmpty()) {
                ++withdrawn;
                return Answer::Withdrawn;
            }
            // `text` moves along with the words, so only changes are recorded: A, B, B, A leaves
            // B, A here and the first A in `texts`.
            if (now != text) rewordings << (text = now);
            QThread::msleep(5);
        }
    }
    return nextAnswer ? Answer::Yes : Answer::No;
}

MessageSeam& messages() { return g_seam ? *g_seam : g_boxes; }
void setMessageSeam(MessageSeam* seam) { g_seam = seam; }

} // namespace braxel
