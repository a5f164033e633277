#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The about box: what the program is, with a link to the maker's web page.
class TFAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFAbout(QWidget* parent = nullptr);

    void FormShow();
    void Label4Click();

    QLabel *Image2, *Label1, *Label2, *Label3, *Label4, *Label6, *Label8, *Label9, *Label10, *Label12;
    QPushButton* LbButton1;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
};
