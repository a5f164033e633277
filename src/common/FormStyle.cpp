#include "common/FormStyle.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyle>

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

} // namespace braxel
