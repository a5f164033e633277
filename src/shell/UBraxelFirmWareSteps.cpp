// The main window's use of the dialogs that the steps open.
#include "comm/UParGen.h"
#include "common/MessageSeam.h"
#include "common/Paths.h"
#include "image/USaveBincc.h"
#include "lang/ULanguage.h"
#include "options/USoftOptions.h"
#include "options/VersionCheck.h"
#include "platform/OpenUrl.h"
#include "projects/UNew_Project.h"
#include "projects/UOpenConf.h"
#include "shell/UAbout.h"
#include "shell/UBraxelFirmWare.h"
#include "state/UComon.h"
#include "update/UBoot.h"

#include <QLabel>
#include <QTimer>
#include "platform/Process.h"

// Each dialog gets this window as its parent, which therefore owns and deletes it. The pointers
// are handed to setForms together at the end, so the callbacks are connected once all six exist.
void TFBraxelFirmWare::Create_Forms() {
    Forms f;
    f.New_Project = new TFNew_Project(this);
    f.OpenConf = new TFOpenConf(this);
    f.About = new TFAbout(this);
    f.SoftOptions = new TFSoftOptions(this);
    f.ParGen = new TFParGen(this);
    f.Boot = new TFBoot(this);
    setForms(f);
}

// A missing dialog gives the same result as a cancelled one.
bool TFBraxelFirmWare::execNewProject() {
    return m_forms.New_Project && m_forms.New_Project->exec() == QDialog::Accepted;
}

// Writes to name only when it returns true.
bool TFBraxelFirmWare::execOpenConf(QString& name) {
    if (!m_forms.OpenConf || m_forms.OpenConf->exec() != QDialog::Accepted) return false;
    name = m_forms.OpenConf->Name_Conf;
    return true;
}

void TFBraxelFirmWare::execParGen() {
    if (!m_forms.ParGen) return;
    runReported([this] {
        m_forms.ParGen->FormShow(); // a malformed file stops here, before the dialog opens
        m_forms.ParGen->exec();
    });
}

// A save failure comes back as text and is shown here, while anything thrown travels on to
// runReported in Update_Device. Returning false keeps the update dialog from opening.
bool TFBraxelFirmWare::compileAndSave() {
    TSaveBincc compiler;
    compiler.Compile_Configuration(UComon::ParGen_File);
    const QString failure = compiler.Save_Bank_Files(UComon::Project_Dir);
    if (!failure.isEmpty()) {
        // An updater started now would send the previous images.
        braxel::showError(this, failure);
        return false;
    }
    return true;
}

bool TFBraxelFirmWare::execSoftOptions() {
    return m_forms.SoftOptions && m_forms.SoftOptions->exec() == QDialog::Accepted;
}
void TFBraxelFirmWare::execBoot(int formType) {
    if (!m_forms.Boot) return;
    // Set before exec, so the dialog has the hardware type from the start.
    m_forms.Boot->Form_Type = formType;
    m_forms.Boot->exec();
}

// The third argument, hidden, has no effect here. The default limit of 150000 ms is two and a half
// minutes.
void TFBraxelFirmWare::Start_Program(const QString& program, const QStringList& args, bool) {
    // Cleared first, so the number of an earlier updater does not remain when no new one is
    // started.
    Started_Pid = 0;
    platform::startAndWait(program, args, Start_Program_Limit_Ms, &Started_Pid); // a failed start is not reported
}

// The about box is left out because it has no Set_Lang; its captions are fixed in its constructor.
void TFBraxelFirmWare::changeDialogLanguages() {
    if (m_forms.New_Project) m_forms.New_Project->Set_Lang();
    if (m_forms.OpenConf) m_forms.OpenConf->Set_Lang();
    if (m_forms.SoftOptions) m_forms.SoftOptions->Set_Lang();
    if (m_forms.Boot) m_forms.Boot->Set_Lang();
    if (m_forms.ParGen) m_forms.ParGen->Set_Lang();
}

void TFBraxelFirmWare::Timer_UpdateTimer() {
    // The timer repeats by itself, so it is stopped to keep another timeout from falling due
    // during the check.
    Timer_Update->stop();
    if (VersionCheck::Check_Version(braxel::webHost())) {
        // The label shows rich text, so the translated caption is escaped; a "<" or "&" in it
        // would otherwise be read as markup.
        LL_Update->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                               .arg(VersionCheck::downloadPage(braxel::webHost()), ULanguage::L(19).toHtmlEscaped()));
        LL_Update->adjustSize();
        LL_Update->show();
    } else {
        LL_Update->hide();
    }
    // From here on the checks are 7200000 ms, or two hours, apart, whatever this one found.
    Timer_Update->setInterval(7200000);
    Timer_Update->start();
}

// The link passed in is ignored and the page address is built anew.
void TFBraxelFirmWare::LL_UpdateLinkClick(const QString&) {
    // Only ever the download page on the configured host.
    platform::openUrl(VersionCheck::downloadPage(braxel::webHost()));
}
