/*
 * Builds the about box and keeps its texts current. The constructor lays out the widgets at fixed
 * positions, leaving the variable labels empty, and FormShow fills them from UComon. Each opening
 * runs FormShow again through showEvent, so the box follows the state at that moment. Clicks on
 * the picture and on the link arrive through eventFilter and both open the maker's page.
 */
#include "shell/UAbout.h"

#include "common/FormStyle.h"
#include "common/Paths.h"
#include "platform/OpenUrl.h"
#include "state/UComon.h"

#include <QShowEvent>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

TFAbout::TFAbout(QWidget* parent) : QDialog(parent) {
    braxel::styleForm(this);
    setWindowTitle(QStringLiteral("About..."));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    auto label = [this](int x, int y, const QString& t) {
        auto* l = new QLabel(t, this);
        l->move(x, y);
        return l;
    };
    Image2 = new QLabel(this);
    Image2->setGeometry(32, 24, 81, 81);
    Image2->setScaledContents(true);
    Image2->setPixmap(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(81, 81));
    Image2->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so the picture's clicks are picked up in eventFilter.
    Image2->installEventFilter(this);
    Label1 = label(128, 24, QStringLiteral("Software Braxel "));
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(13);
    f.setBold(true);
    Label1->setFont(f);
    Label2 = label(128, 39, QString());
    Label6 = label(128, 62, QStringLiteral("Software Code : "));
    Label9 = label(240, 62, QString());
    Label3 = label(128, 77, QStringLiteral("Version :"));
    Label10 = label(240, 77, QString());
    Label8 = label(128, 93, QStringLiteral("Document Code :"));
    Label12 = label(240, 93, QString());
    Label4 = label(316, 131, braxel::webHost());
    Label4->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline"));
    Label4->setCursor(Qt::PointingHandCursor);
    Label4->installEventFilter(this);
    LbButton1 = new QPushButton(QStringLiteral("OK"), this);
    LbButton1->setGeometry(32, 115, 81, 22);
    connect(LbButton1, &QPushButton::clicked, this, &QDialog::accept);
    FormShow();
}

void TFAbout::FormShow() {
    Label2->setText(UComon::Software_Description);
    Label9->setText(QStringLiteral("CF74390"));
    Label10->setText(UComon::Software_Version);
    Label12->setText(QStringLiteral("DM74390"));
    // Without a layout a label keeps its old size when its text changes. Label4 is sized here too,
    // because the next two steps use its width.
    for (QLabel* l : {Label2, Label9, Label10, Label12, Label4}) l->adjustSize();
    // The link ends inside the box whatever the host's length; a long one widens it.
    Label4->move(std::max(128, 425 - 8 - Label4->width()), Label4->y());
    // A 101-pixel link starts at 316 and the box stays 425 wide; a 400-pixel link starts at 128
    // and widens it to 128 + 400 + 8 = 536.
    setFixedSize(std::max(425, Label4->x() + Label4->width() + 8), 148);
}

void TFAbout::Label4Click() { platform::openUrl(platform::makerHomePage()); }

void TFAbout::showEvent(QShowEvent* e) {
    // Opened, not restored: the window system's own show events (a minimised
    // window coming back) leave what the user typed as it is.
    if (!e->spontaneous()) {
        // FormShow comes first because it fixes the size that the centring has to work with.
        FormShow();
        braxel::centreOnScreen(this);
    }
    QDialog::showEvent(e);
}

bool TFAbout::eventFilter(QObject* o, QEvent* e) {
    // The cast holds because both objects compared here are labels. Returning true keeps the
    // handled event from the label itself.
    if ((o == Label4 || o == Image2) && braxel::endsLeftClick(static_cast<QWidget*>(o), e)) {
        Label4Click();
        return true;
    }
    return QDialog::eventFilter(o, e);
}
