/*
 * Takes the name of a new configuration and creates its folder. Each opening starts with an empty,
 * focused field; OK, or Enter in the field, runs Btn_OKClick, which either shows an error and
 * keeps the dialog open, or makes the folder, switches the shared project variables to it and
 * accepts. Cancel leaves both the disk and those variables as they were.
 */
#include "projects/UNew_Project.h"

#include "common/FormStyle.h"
#include "common/MessageSeam.h"
#include "common/Paths.h"
#include "lang/ULanguage.h"
#include "state/ConfigName.h"
#include "state/UComon.h"

#include <QShowEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

using ULanguage::L;
using namespace UComon;

TFNew_Project::TFNew_Project(QWidget* parent) : QDialog(parent) {
    braxel::styleForm(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    L_SW_Code = braxel::makeCodeLabel(this, 16, 8, Software_Code);
    L_SW_Desc = braxel::makeDescLabel(this, 16, 42);
    Label1 = new QLabel(this);
    Label1->move(16, 70);
    E_New_Proj = new QLineEdit(this);
    E_New_Proj->setGeometry(16, 94, 297, 21);
    E_New_Proj->installEventFilter(this);
    Btn_OK = braxel::makeButton(this, QStyle::SP_DialogOkButton);
    // 162 - 40 + 6 puts the buttons at 128; being 28 high they end at 156, 6 above the bottom
    // edge.
    Btn_OK->setGeometry(85, 162 - 40 + 6, 110, 28);
    // With auto-default off on both buttons, Enter reaches OK only through the field's event
    // filter.
    Btn_OK->setAutoDefault(false);
    Btn_Cancel = braxel::makeButton(this, QStyle::SP_DialogCancelButton);
    Btn_Cancel->setGeometry(203, 162 - 40 + 6, 110, 28);
    Btn_Cancel->setAutoDefault(false);
    connect(Btn_OK, &QPushButton::clicked, this, &TFNew_Project::Btn_OKClick);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(331, 162);
    Set_Lang();
}

void TFNew_Project::Set_Lang() {
    setWindowTitle(L(100));
    L_SW_Desc->setText(L(101));
    L_SW_Desc->adjustSize();
    Label1->setText(L(102));
    Label1->adjustSize();
    E_New_Proj->setToolTip(L(108));
    Btn_OK->setText(L(103));
    Btn_OK->setToolTip(L(109));
    Btn_Cancel->setText(L(104));
    Btn_Cancel->setToolTip(L(110));
}

void TFNew_Project::FormShow() {
    E_New_Proj->clear();
    E_New_Proj->setFocus();
}

void TFNew_Project::showEvent(QShowEvent* e) {
    // Opened, not restored: the window system's own show events (a minimised
    // window coming back) leave what the user typed as it is.
    if (!e->spontaneous()) {
        FormShow();
        braxel::centreOnScreen(this);
    }
    QDialog::showEvent(e);
}

void TFNew_Project::Btn_OKClick() {
    const QString name = E_New_Proj->text(); // exactly as typed
    if (name.isEmpty()) {
        braxel::showError(this, L(107));
        return;
    }
    const Projects::NameProblem problem = Projects::newNameProblem(Projects_Dir, name);
    if (problem == Projects::NameProblem::Existing) {
        braxel::showError(this, L(106));
        return;
    }
    // mkdir runs only for a name without a problem, and fails if the folder has appeared since the
    // check, so an existing folder is never taken over.
    if (problem != Projects::NameProblem::None || !QDir().mkdir(projectFolder(name))) {
        braxel::showError(this, L(105));
        return;
    }
    QDir().mkpath(braxel::joinPath(projectFolder(name), QStringLiteral("bin")));
    // Changed only once the folder exists: every return above leaves the current project alone.
    Project_Name = name;
    Project_Dir = projectFolder(Project_Name);
    Set_Files();
    accept();
}

bool TFNew_Project::eventFilter(QObject* o, QEvent* e) {
    if (o == E_New_Proj && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Btn_OKClick();
            // The key is consumed, so neither the field nor the dialog handles it a second time.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}
