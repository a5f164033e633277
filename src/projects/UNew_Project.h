#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the name of a new configuration and creates its folder with "bin".
class TFNew_Project : public QDialog {
    Q_OBJECT
public:
    explicit TFNew_Project(QWidget* parent = nullptr);
    void FormShow();
    void Btn_OKClick();
    void Set_Lang();

    QLabel *L_SW_Code, *L_SW_Desc, *Label1;
    QLineEdit* E_New_Proj;
    QPushButton *Btn_OK, *Btn_Cancel;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
};
