#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

// The update dialog: serial face (a port, serflash) or Ethernet face (an
// address, the job file, the outside Ethernet updater).
class TFBoot : public QDialog {
    Q_OBJECT
public:
    explicit TFBoot(QWidget* parent = nullptr);

    int Form_Type = 0; // 0 serial, 1 Ethernet
    int ping_res = 0;  // 0 no outcome yet, 1 answered, 2 not answered

    void FormShow();
    void Set_Lang();
    void update_ComPort();
    QStringList Update_Options() const;
    bool Send_Ping();
    void PingReply(bool answered);
    void Btn_UpdateClick();
    void Compile_XML_Parameter_New_Boot();
    QString typedAddress() const;

    // Starts a program and waits for it (the main window's Start_Program).
    std::function<void(const QString& program, const QStringList& args, bool hidden)> Start_Program;
    // Waiting time of the reachability check (5 s) and of one echo (400 ms).
    int Ping_Limit_Ms = 5000;
    int Ping_Timeout_Ms = 400;

    QWidget *P_Title, *P_IP_Address, *P_Serial, *P_Options, *P_Eth_Search, *P_Button;
    QLabel *L_SW_Code, *L_SW_Desc, *L_IP_Address, *L_COM_Port, *L_Update_Option, *L_List_Device;
    QLineEdit* E_IP[4];
    QComboBox *CB_COM_Port, *CB_Update_Options;
    QPushButton *Btn_COM_List, *Btn_Cancel, *Btn_Update, *Btn_Search;
    QCheckBox *CB_Update_Option_Read_Back, *CB_Find_All_CVN;
    QTreeWidget* ACG_List_Devices;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void stack(const QList<QWidget*>& panels);
};

// Where an updater program is: the program folder, else beside the running program.
QString updaterPath(const QString& base, bool programFolderOnly);
