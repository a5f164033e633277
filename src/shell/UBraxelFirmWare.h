#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QFrame;
class TFNew_Project;
class TFOpenConf;
class TFAbout;
class TFSoftOptions;
class TFParGen;
class TFBoot;

// The configurator's main window: start-up, the three steps and the header buttons.
class TFBraxelFirmWare : public QWidget {
    Q_OBJECT
public:
    // Runs the start-up (folders, settings, language, last configuration).
    explicit TFBraxelFirmWare(QWidget* parent = nullptr);

    // The dialogs, created after the main window in the program's fixed order.
    struct Forms {
        TFNew_Project* New_Project = nullptr;
        TFOpenConf* OpenConf = nullptr;
        TFAbout* About = nullptr;
        TFSoftOptions* SoftOptions = nullptr;
        TFParGen* ParGen = nullptr;
        TFBoot* Boot = nullptr;
    };
    void setForms(const Forms& f);
    // Creates the six dialogs, each once, in the program's order.
    void Create_Forms();
    const Forms& forms() const { return m_forms; }

    void Btn_Click(QPushButton* sender);
    void L_CorvaneClick();
    void Create_New_Project();
    void Open_Project();
    void Set_Files();
    int Get_Type_Hardware();
    void Update_Device();
    void Save_Setting();
    void Set_Lang();
    void Change_Language();
    void Timer_UpdateTimer();
    void LL_UpdateLinkClick(const QString& link);
    // Starts an updater and waits for it, at most Start_Program_Limit_Ms, without
    // processing window messages; the updater keeps running after that.
    void Start_Program(const QString& program, const QStringList& args, bool hidden);
    int Start_Program_Limit_Ms = 150000;
    qint64 Started_Pid = 0; // the updater last started (it may still run)
    // Switches Timer_Update by the two internet options.
    void Switch_Update_Timer();

    // Runs `fn`, showing the text of any error it raises in a message box: the
    // operation stops there and the window stays as it was.
    void runReported(const std::function<void()>& fn);

    QLabel *L_SW_Code, *L_SW_Desc, *L_Name_Conf, *L_Name_Conf_L2, *L_Begin, *L_Corvane, *LL_Update;
    QLabel* L_Step[8];
    QPushButton *Btn_Info, *Btn_Opz, *Btn_Close, *Btn_New, *Btn_Open, *Btn_Prm_Gen, *Btn_CreateBin;
    QFrame *Shape1, *Shape2;
    QTimer* Timer_Update;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void FormCreate();
    void Show_Name_Lines();
    // The dialogs' parts of the steps (UBraxelFirmWareSteps.cpp).
    bool execNewProject();
    bool execOpenConf(QString& name);
    void execParGen();
    bool execSoftOptions();
    bool compileAndSave();
    void execBoot(int formType);
    void changeDialogLanguages();
    Forms m_forms;
};
