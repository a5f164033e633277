/*
 * Lists the folders under Projects_Dir and keeps the picked one's name in Name_Conf. Each opening
 * rereads the disk, selects the current project or else the first row, and later selections reach
 * Name_Conf through ListBox1Click. OK and a double click only accept; nothing here switches the
 * project.
 */
#include "projects/UOpenConf.h"

#include "common/FormStyle.h"
#include "lang/ULanguage.h"
#include "state/UComon.h"

#include <QShowEvent>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

using ULanguage::L;
using namespace UComon;

TFOpenConf::TFOpenConf(QWidget* parent) : QDialog(parent) {
    braxel::styleForm(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    L_SW_Code = braxel::makeCodeLabel(this, 16, 8, Software_Code);
    L_SW_Desc = braxel::makeDescLabel(this, 16, 42);
    Label1 = new QLabel(this);
    Label1->move(16, 70);
    ListBox1 = new QListWidget(this);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(ListBox1, &QListWidget::itemClicked, this, &TFOpenConf::ListBox1Click);
    // Moves by keyboard arrive here; a click on the row already current raises only itemClicked.
    connect(ListBox1, &QListWidget::currentRowChanged, this, &TFOpenConf::ListBox1Click);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    Btn_OK = braxel::makeButton(this, QStyle::SP_DialogOkButton);
    Btn_Cancel = braxel::makeButton(this, QStyle::SP_DialogCancelButton);
    braxel::noEnterButtons(this); // only a click on OK opens a configuration
    connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(377, 351);
    setMinimumSize(260, 220);
    Set_Lang();
}

// Everything hangs on the window's size: at 377 x 351 the list is 345 x 209 and ends at 303, above
// buttons that start at 317.
void TFOpenConf::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    ListBox1->setGeometry(16, 94, width() - 32, height() - 94 - 40 - 8);
    Btn_OK->setGeometry(width() - 236, height() - 34, 110, 28);
    Btn_Cancel->setGeometry(width() - 118, height() - 34, 110, 28);
}

void TFOpenConf::Set_Lang() {
    setWindowTitle(L(200));
    L_SW_Desc->setText(L(201));
    L_SW_Desc->adjustSize();
    Label1->setText(L(202));
    Label1->adjustSize();
    ListBox1->setToolTip(L(205));
    Btn_OK->setText(L(203));
    Btn_OK->setToolTip(L(206));
    Btn_Cancel->setText(L(204));
    Btn_Cancel->setToolTip(L(207));
}

void TFOpenConf::Load_Existing_Configuration() {
    SL.clear();
    // Hidden folders are not configurations; the order is by name, as on Windows.
    SL = QDir(Projects_Dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

// Ignores case. The index is also the row in ListBox1, which FormShow fills from SL in the same
// order; -1 means no match.
int TFOpenConf::Search_Open_Conf(const QString& name) const {
    for (int i = 0; i < SL.size(); ++i)
        if (SL[i].toUpper() == name.toUpper()) return i;
    return -1;
}

void TFOpenConf::FormShow() {
    Load_Existing_Configuration();
    // Keeps ListBox1Click from running while the list is emptied and refilled.
    ListBox1->blockSignals(true);
    ListBox1->clear();
    ListBox1->addItems(SL);
    ListBox1->blockSignals(false);
    const QString prefix = Projects_Dir + u'/';
    // With Projects_Dir "/a/P", a Project_Dir of "/a/P/x" gives "x"; one outside gives an empty
    // name, which matches no folder, so the first row is taken.
    const QString current = Project_Dir.startsWith(prefix) ? Project_Dir.mid(prefix.size()) : QString();
    int i = Search_Open_Conf(current);
    if (i < 0 && !SL.isEmpty()) i = 0;
    if (i >= 0) {
        ListBox1->setCurrentRow(i);
        // Set directly, since setCurrentRow signals nothing when the row does not change.
        Name_Conf = ListBox1->item(i)->text();
    } else {
        Name_Conf.clear();
    }
}

void TFOpenConf::showEvent(QShowEvent* e) {
    // Opened, not restored: the window system's own show events (a minimised
    // window coming back) leave what the user typed as it is.
    if (!e->spontaneous()) {
        FormShow();
        braxel::centreOnScreen(this);
    }
    QDialog::showEvent(e);
}

void TFOpenConf::ListBox1Click() {
    // With no current item the last name stays.
    if (QListWidgetItem* item = ListBox1->currentItem()) Name_Conf = item->text();
}
