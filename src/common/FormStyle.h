#pragma once

#include <QColor>
#include <QString>

class QEvent;
class QLabel;
class QLineEdit;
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

// Places a window in the middle of its screen, its title bar kept on the screen.
void centreOnScreen(QWidget* w);
// No push button of `w` answers the Enter key: only a click on it runs it.
void noEnterButtons(QWidget* w);
// Gives the focus to an address box the way the keyboard does: its text selected,
// so that typing replaces it.
void focusAndSelect(QLineEdit* box);
// True when `e` ends a left click on `w`: the left button pressed on it and
// released inside it. Feed it every event of `w` (an event filter).
bool endsLeftClick(QWidget* w, QEvent* e);

} // namespace braxel
