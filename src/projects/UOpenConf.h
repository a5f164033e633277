/*
 * The dialog for choosing an existing configuration, refilled by FormShow at each opening.
 */
#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

// Lists the configurations and returns the one the user picks.
class TFOpenConf : public QDialog {
    Q_OBJECT
public:
    explicit TFOpenConf(QWidget* parent = nullptr);
    void FormShow();
    void Set_Lang();
    void ListBox1Click();
    void Load_Existing_Configuration();
    int Search_Open_Conf(const QString& name) const;

    QStringList SL;
    // Follows the selection, so it is filled even after Cancel: check the dialog's result first.
    // Empty when there are no configurations.
    QString Name_Conf;

    QLabel *L_SW_Code, *L_SW_Desc, *Label1;
    QListWidget* ListBox1;
    QPushButton *Btn_OK, *Btn_Cancel;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};
