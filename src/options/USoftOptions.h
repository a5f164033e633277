#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;

// Language, internet and table options of the configurator.
class TFSoftOptions : public QDialog {
    Q_OBJECT
public:
    explicit TFSoftOptions(QWidget* parent = nullptr);

    void FormShow();
    void Set_Lang();
    void Create_Lang_List();
    void Update_Lang_Page(int page);
    void Btn_NextClick(QPushButton* sender);
    void LangClick(int slot); // 1 to 6
    void Update_CheckBox();
    void Btn_OKClick();
    bool Check_Version();
    void Btn_Check_UpdateClick();
    void LL_Check_UpdateLinkClick(const QString& link);

    int Show_Page = 1;
    QStringList SL_Languages;
    QString Language_In_Use;

    // The main window's Change_Language, and its timer switch.
    std::function<void()> Change_Language;
    std::function<void()> Switch_Update_Timer;

    QLabel *L_SW_Code, *L_SW_Desc, *L_Sel_Lang, *L_Page_Lang, *LL_Check_Update;
    QTabWidget* PC_Options;
    QWidget *TS_Language, *TS_Con_Options, *TS_Soft_Settings;
    QLabel* I_L[6];
    QLabel* L_L[6];
    QPushButton *Btn_Prev, *Btn_Next, *Btn_Check_Update, *Btn_OK, *Btn_Cancel;
    QCheckBox *CB_En_Con, *CB_Update, *CB_Soft_Set_Jump_Table, *CB_DoubleClick_Auto_Size;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    int pageCount() const { return int((SL_Languages.size() + 5) / 6); }
};

namespace SoftOptions {
// The ".lng" files of a folder that may be offered: files only, not read-only
// (no write permission for anyone), hidden ones included; sorted by name, ignoring case.
QStringList languageFiles(const QString& folder);
} // namespace SoftOptions
