#include "common/FormStyle.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace braxel {

void styleForm(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, formColour());
    p.setColor(QPalette::Button, formColour());
    w->setPalette(p);
    w->setAutoFillBackground(true);
    QFont f(QStringLiteral("Verdana"));
    f.setPointSize(8);
    w->setFont(f);
}

QLabel* makeCodeLabel(QWidget* parent, int x, int y) {
    auto* l = new QLabel(parent);
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(32);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: grey"));
    l->move(x, y);
    return l;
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

} // namespace braxel
