#include "MessageSeam.h"

#include <QApplication>
#include <QMessageBox>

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
};
BoxMessages g_boxes;
MessageSeam* g_seam = nullptr;
} // namespace

MessageSeam& messages() { return g_seam ? *g_seam : g_boxes; }
void setMessageSeam(MessageSeam* seam) { g_seam = seam; }

} // namespace braxel
