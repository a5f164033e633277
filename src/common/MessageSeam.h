#pragma once

#include <QString>
#include <QStringList>

#include <functional>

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

// The answer to a question that holds only while its reason does.
enum class Answer { No, Yes, Withdrawn };

class MessageSeam {
public:
    virtual ~MessageSeam() = default;
    // Returns true for OK/Yes.
    virtual bool show(QWidget* parent, MsgKind kind, const QString& text) = 0;
    // A question whose words follow what it asks about (`question()` is read again
    // while it is open): once they are empty (what it asked about is over) the
    // question goes away by itself, answered by nobody.
    virtual Answer ask(QWidget* parent, MsgKind kind, const std::function<QString()>& question) = 0;
};

// The seam in use; a QMessageBox implementation unless a test installed another.
MessageSeam& messages();
void setMessageSeam(MessageSeam* seam); // nullptr restores the default

inline bool showError(QWidget* p, const QString& t) { return messages().show(p, MsgKind::Error, t); }
inline bool showWarning(QWidget* p, const QString& t) { return messages().show(p, MsgKind::Warning, t); }
inline bool askYesNo(QWidget* p, const QString& t) { return messages().show(p, MsgKind::Confirm, t); }
inline bool askYesNoDefaultNo(QWidget* p, const QString& t) { return messages().show(p, MsgKind::Confirm_No, t); }
inline bool showInformation(QWidget* p, const QString& t) { return messages().show(p, MsgKind::Information, t); }
// No the default; its words kept up to date, withdrawn once they are empty.
inline Answer askWhileMeant(QWidget* p, const std::function<QString()>& question) {
    return messages().ask(p, MsgKind::Confirm_No, question);
}

// Records messages; answers confirmations with `nextAnswer`. With `leaveOpen`, a
// question that may withdraw itself is left as a person would leave it, unanswered
// for up to `openLimitMs` (the events go on meanwhile), and then answered.
class RecordingMessages : public MessageSeam {
public:
    bool show(QWidget*, MsgKind kind, const QString& text) override {
        kinds.push_back(kind);
        texts << text;
        return kind == MsgKind::Confirm || kind == MsgKind::Confirm_No ? nextAnswer : true;
    }
    Answer ask(QWidget* parent, MsgKind kind, const std::function<QString()>& question) override;
    QStringList texts;
    QList<MsgKind> kinds;
    bool nextAnswer = true;
    bool leaveOpen = false;
    int openLimitMs = 30000;
    int withdrawn = 0;     // questions that went away unanswered
    QStringList rewordings; // the words an open question took since it was asked
};

} // namespace braxel
