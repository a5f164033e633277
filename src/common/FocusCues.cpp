/*
 * Hides focus frames until a key moves the focus. The style wrapper takes the focus flag out of
 * the option for the length of one draw call, and an application-wide event filter sets a property
 * on the top-level window that stops this. That property is all the two share; nothing here clears
 * it, so a window's cues stay on once shown.
 */
#include "common/FocusCues.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace braxel {

namespace {

const char* const kCuesShown = "braxelFocusCues";

bool cuesShown(const QWidget* w) { return w && w->window()->property(kCuesShown).toBool(); }

// For one drawing, a focused control is drawn as if it had no focus.
class WithoutFocus {
public:
    // The caller's option is changed in place: a copy made as a plain QStyleOption would lose the
    // fields of its subclass, which the base style reads. Without a widget there is no window to
    // ask, and the flag stays.
    WithoutFocus(const QStyleOption* o, const QWidget* w) : m_option(const_cast<QStyleOption*>(o)) {
        if (m_option && w && (m_option->state & QStyle::State_HasFocus) && !cuesShown(w)) {
            m_option->state &= ~QStyle::State_HasFocus;
            m_stripped = true;
        }
    }
    // Only the object that took the flag puts it back. In a nested draw with the same option the
    // inner one finds it gone and leaves it to the outer.
    ~WithoutFocus() {
        if (m_stripped) m_option->state |= QStyle::State_HasFocus;
    }
    WithoutFocus(const WithoutFocus&) = delete;
    WithoutFocus& operator=(const WithoutFocus&) = delete;

private:
    QStyleOption* m_option;
    bool m_stripped = false;
};

class FocusCueStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement e, const QStyleOption* o, QPainter* p, const QWidget* w) const override {
        WithoutFocus f(o, w);
        QProxyStyle::drawPrimitive(e, o, p, w);
    }
    void drawControl(ControlElement e, const QStyleOption* o, QPainter* p, const QWidget* w) const override {
        WithoutFocus f(o, w);
        QProxyStyle::drawControl(e, o, p, w);
    }
    void drawComplexControl(ComplexControl c, const QStyleOptionComplex* o, QPainter* p,
                            const QWidget* w) const override {
        WithoutFocus f(o, w);
        QProxyStyle::drawComplexControl(c, o, p, w);
    }
};

// Turns a window's cues on at the first key that moves the focus in it.
class FocusKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !o->isWidgetType()) return false;
        switch (static_cast<QKeyEvent*>(e)->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right: {
            QWidget* top = static_cast<QWidget*>(o)->window();
            if (!top->property(kCuesShown).toBool()) {
                top->setProperty(kCuesShown, true);
                // Controls already on screen were drawn without a frame and need a repaint.
                for (QWidget* w : top->findChildren<QWidget*>()) w->update();
            }
            break;
        }
        default: break;
        }
        // The key is only watched, so it still reaches its control.
        return false;
    }
};

} // namespace

void installFocusCues(QApplication& app) {
    // A fresh instance, because the proxy style takes ownership of its base.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    app.setStyle(new FocusCueStyle(base));
    app.installEventFilter(new FocusKeys(&app));
}

} // namespace braxel
