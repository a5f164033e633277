/*
 * Gives forms their shared look and small behaviours through free functions that change the widget
 * they are handed. New labels and buttons belong to the parent passed in. The only thing
 * remembered between calls is the press flag endsLeftClick keeps as a property of the widget.
 */
#include "common/FormStyle.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace braxel {

void styleForm(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, formColour());
    p.setColor(QPalette::Button, formColour());
    w->setPalette(p);
    // A child widget does not fill its background from the palette unless told to.
    w->setAutoFillBackground(true);
    QFont f(QStringLiteral("Verdana"));
    f.setPointSize(8);
    w->setFont(f);
}

QLabel* makeCodeLabel(QWidget* parent, int x, int y, const QString& code) {
    auto* l = new QLabel(parent);
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(32);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: grey"));
    l->move(x, y);
    if (!code.isEmpty()) {
        l->setText(code);
        l->adjustSize();
    }
    return l;
}

QPushButton* makeButton(QWidget* parent, int pixmap) {
    auto* b = new QPushButton(parent);
    b->setIcon(parent->style()->standardIcon(QStyle::StandardPixmap(pixmap)));
    return b;
}

QLabel* makeDescLabel(QWidget* parent, int x, int y) {
    auto* l = new QLabel(parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: grey"));
    l->move(x, y);
    return l;
}

void leftAlignCaption(QPushButton* b) { b->setStyleSheet(QStringLiteral("text-align: left; padding-left: 6px")); }

void centreOnScreen(QWidget* w) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The frame's size, title bar included, is what gets centred. With 800 px of height from 0, a
    // window 1000 px high would start at -100; the max below brings it to 0, and the excess runs
    // off the bottom.
    QRect r(QPoint(0, 0), w->frameGeometry().size());
    r.moveCenter(area.center());
    w->move(std::max(r.left(), area.left()), std::max(r.top(), area.top()));
}

void noEnterButtons(QWidget* w) {
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        // Both are cleared, since an auto-default button becomes the default when it gets the
        // focus. Buttons added after this call are not covered.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

void focusAndSelect(QLineEdit* box) {
    box->setFocus(Qt::TabFocusReason);
    box->selectAll();
}

bool endsLeftClick(QWidget* w, QEvent* e) {
    static const char* const kPressed = "braxelLeftPressed";
    // The second press of a double click comes as its own event type and counts as a press. A
    // press of another button clears the flag.
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
        w->setProperty(kPressed, static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton);
        return false;
    }
    if (e->type() != QEvent::MouseButtonRelease) return false;
    const auto* m = static_cast<QMouseEvent*>(e);
    const bool pressed = w->property(kPressed).toBool();
    // Cleared before the verdict, so one press ends in one click at most, even when released
    // outside.
    w->setProperty(kPressed, false);
    return pressed && m->button() == Qt::LeftButton && w->rect().contains(m->position().toPoint());
}

} // namespace braxel
