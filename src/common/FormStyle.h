#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace braxel {

// The background every configurator window and its buttons share.
inline QColor formColour() { return QColor(248, 247, 237); }

// Background colour and the Verdana 8 pt text font.
void styleForm(QWidget* w);
// The grey software code (Verdana 32 px) and grey bold description of a header.
QLabel* makeCodeLabel(QWidget* parent, int x, int y, const QString& code = QString());
QLabel* makeDescLabel(QWidget* parent, int x, int y);
// A push button with one of the style's standard pictures.
QPushButton* makeButton(QWidget* parent, int pixmap);
// A push button with its caption left-aligned beside its picture.
void leftAlignCaption(QPushButton* b);

} // namespace braxel
