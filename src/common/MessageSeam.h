#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace braxel {

// Every message box of the configurator goes through here, so tests can record
// what was shown and answer confirmations without a modal box.
enum class MsgKind {
    Error,
    Warning,
    Information,
    Confirm,   // Yes and No, Yes the default
    Confirm_No // Yes and No, No the default: a question whose Yes undoes work (Enter must not)
};

class MessageSeam {
public:
    virtual ~MessageSeam() = default;
    // Returns true for OK/Yes.
    virtual bool show(QWidget* parent, MsgKind kind, const QString& text) = 0;
};

// The seam in use; a QMessageBox implementation unless a test installed another.
MessageSeam& messages();
void setMessageSeam(MessageSeam* seam); // nullptr restores the default

inline bool showError(QWidget* p, const QString& t) { return messages().show(p, MsgKind::Error, t); }
inline bool showWarning(QWidget* p, const QString& t) { return messages().show(p, MsgKind::Warning, t); }
inline bool askYesNo(QWidget* p, const QString& t) { return messages().show(p, MsgKind::Confirm, t); }
inline bool askYesNoDefaultNo(QWidget* p, const QString& t) { return messages().show(p, MsgKind::Confirm_No, t); }
inline bool showInformation(QWidget* p, const QString& t) { return messages().show(p, MsgKind::Information, t); }

// Records messages; answers confirmations with `nextAnswer`.
class RecordingMessages : public MessageSeam {
public:
    bool show(QWidget*, MsgKind kind, const QString& text) override {
        kinds.push_back(kind);
        texts << text;
        return kind == MsgKind::Confirm || kind == MsgKind::Confirm_No ? nextAnswer : true;
    }
    QStringList texts;
    QList<MsgKind> kinds;
    bool nextAnswer = true;
};

} // namespace braxel
