/*
 * Shows and edits the communication parameters in a dialog of foldable panels. FormShow reads the
 * file into the controls through setValues; OK collects them again with values, checks them and
 * writes the file, and closes the dialog only when both succeed. The hardware type decides which
 * panels and rows are seen: Move_GroupBoxs shows, hides and measures them, and stackPanels then
 * places them one under another, as it also does when a panel is folded. Is_Change is set by edits
 * in the controls and cleared once FormShow has loaded the file.
 */
#include "comm/UParGen.h"

#include "common/FormStyle.h"
#include "common/MessageSeam.h"
#include "common/XmlKeys.h"
#include "lang/ULanguage.h"
#include "state/UComon.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

using ULanguage::L;

TCategoryPanel::TCategoryPanel(QWidget* parent) : QWidget(parent) {
    m_header = new QPushButton(this);
    m_header->setGeometry(0, 0, m_width, Header_Height);
    m_header->setCheckable(true);
    m_header->setChecked(true);
    m_header->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(231,216,216); color: grey; font: bold 15px Verdana; border: none;"
        " text-align: left; padding-left: 6px; }"));
    m_header->installEventFilter(this);
    // The expand chevron stands at the right of the band; the band takes the clicks.
    m_chevron = new QLabel(m_header);
    m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_chevron->setAlignment(Qt::AlignCenter);
    m_chevron->setFixedSize(Header_Height, Header_Height);
    showChevron(false);
    m_body = new QWidget(this);
    m_body->move(0, Header_Height);
    // Connected after setChecked(true) above, which would otherwise run this slot while m_body is
    // not there yet. The height is set before toggled is emitted, because the dialog's stackPanels
    // reads it at once.
    connect(m_header, &QPushButton::toggled, this, [this](bool on) {
        showChevron(m_header->underMouse());
        m_body->setVisible(on);
        setFixedHeight(on ? m_fullHeight : Header_Height);
        emit toggled();
    });
    setBandWidth(m_width);
}

void TCategoryPanel::showChevron(bool hot) {
    m_chevron->setText(expanded() ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8"));
    m_chevron->setStyleSheet(hot ? QStringLiteral("color: red; font: bold 15px") : QStringLiteral("color: grey; font: bold 15px"));
}

bool TCategoryPanel::eventFilter(QObject* o, QEvent* e) {
    if (o == m_header && (e->type() == QEvent::Enter || e->type() == QEvent::Leave))
        showChevron(e->type() == QEvent::Enter); // red while the pointer is on the band
    return QWidget::eventFilter(o, e);
}

bool TCategoryPanel::expanded() const { return m_header->isChecked(); }

// Sizes every part from m_width and m_fullHeight. The body keeps its full height even while
// folded; only the panel around it shrinks to the band.
void TCategoryPanel::setBandWidth(int width) {
    m_width = width;
    m_header->resize(width, Header_Height);
    m_chevron->move(width - Header_Height - 4, 0);
    m_body->setFixedSize(width, m_fullHeight - Header_Height);
    setFixedSize(width, expanded() ? m_fullHeight : Header_Height);
}

// last has to be the lowest child of the body, as its y is measured there. A list at y 9 with a
// height of 22 gives a body of 9 + 22 + 12 = 43, and the band comes on top.
void TCategoryPanel::fitTo(QWidget* last) {
    m_fullHeight = last->y() + last->height() + Header_Height + 12;
    setBandWidth(m_width);
}

TFParGen::TFParGen(QWidget* parent) : QDialog(parent) {
    braxel::styleForm(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
    auto* title = new QWidget(this);
    title->setGeometry(0, 0, 460, 69);
    L_SW_Code = braxel::makeCodeLabel(title, 16, 8, UComon::Software_Code);
    L_SW_Desc = braxel::makeDescLabel(title, 16, 42);

    CPG = new QScrollArea(this);
    CPG->setFrameShape(QFrame::NoFrame);
    CPG->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CPG->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_stack = new QWidget;
    CPG->setWidget(m_stack);
    CPG->setWidgetResizable(false);

    Btn_OK = braxel::makeButton(this, QStyle::SP_DialogApplyButton);
    Btn_Cancel = braxel::makeButton(this, QStyle::SP_DialogCancelButton);
    connect(Btn_OK, &QPushButton::clicked, this, &TFParGen::Btn_OKClick);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto label = [](QWidget* p, int x, int y) {
        auto* l = new QLabel(p);
        l->move(x, y);
        return l;
    };
    auto combo = [this](QWidget* p, int y, const QStringList& items) {
        auto* c = new QComboBox(p);
        c->setGeometry(191, y, 238, 22);
        c->addItems(items);
        // Connected after the items are in, because adding the first one changes the index and
        // would count as an edit.
        connect(c, &QComboBox::currentIndexChanged, this, &TFParGen::On_Change);
        return c;
    };
    auto edit = [this](QWidget* p, int x, int y, int w) {
        auto* e = new QLineEdit(p);
        e->setGeometry(x, y, w, 21);
        connect(e, &QLineEdit::textChanged, this, &TFParGen::On_Change);
        return e;
    };
    auto check = [this](QWidget* p, int y, int w) {
        auto* c = new QCheckBox(p);
        c->setGeometry(14, y, w, 17);
        // clicked comes from the user, so setChecked in setValues does not mark a change; the
        // lists and text boxes do send their signals then, which is why FormShow clears Is_Change
        // afterwards.
        connect(c, &QCheckBox::clicked, this, [this] { Is_Change = true; });
        return c;
    };

    CP_Hardware_Type = new TCategoryPanel(m_stack);
    L_Hardware_Type = label(CP_Hardware_Type->body(), 14, 12);
    CB_Hardware_Type = combo(CP_Hardware_Type->body(), 9, ParGen::Hardware_Types);
    // The list is already filled, so filling it cannot call Move_GroupBoxs before the panels it
    // touches exist.
    connect(CB_Hardware_Type, &QComboBox::currentIndexChanged, this, &TFParGen::Move_GroupBoxs);

    CP_Serial_RS485_0 = new TCategoryPanel(m_stack);
    CP_Serial_RS485_1 = new TCategoryPanel(m_stack);
    for (int p = 0; p < 2; ++p) {
        QWidget* b = (p == 0 ? CP_Serial_RS485_0 : CP_Serial_RS485_1)->body();
        PortControls& s = Serial[p];
        s.L_Baudrate = label(b, 14, 12);
        s.CB_Baudrate = combo(b, 9, ParGen::Baudrates);
        s.L_Parity = label(b, 14, 40);
        s.CB_Parity = combo(b, 37, ParGen::Parities);
        s.L_StopBits = label(b, 14, 68);
        s.CB_StopBits = combo(b, 65, ParGen::StopBits);
        s.L_DataBits = label(b, 14, 96);
        s.CB_DataBits = combo(b, 93, ParGen::DataBits);
    }
    CB_Serial_RS485_1_EndLineRes = check(CP_Serial_RS485_1->body(), 121, 415);

    CP_Ethernet = new TCategoryPanel(m_stack);
    QWidget* e = CP_Ethernet->body();
    // Each box is 55 wide and the next starts 61 further on, which leaves 6 for the dot. The last
    // ends at 374 + 55 = 429, level with the lists at 191 + 238.
    const int lefts[4] = {191, 252, 313, 374};
    auto octetRow = [&](QLineEdit** boxes, int top, QLabel** dots) {
        for (int i = 0; i < 4; ++i) {
            boxes[i] = edit(e, lefts[i], top, 55);
            boxes[i]->installEventFilter(this);
        }
        for (int i = 0; i < 3; ++i) {
            QLabel* d = label(e, lefts[i] + 56, top + 3);
            d->setText(QStringLiteral("."));
            if (dots) dots[i] = d;
        }
    };
    L_Ethernet_IP = label(e, 14, 12);
    octetRow(E_Ethernet_IP, 9, nullptr);
    L_Ethernet_SM = label(e, 14, 40);
    octetRow(E_Ethernet_SM, 37, nullptr);
    E_Ethernet_SM[3]->move(E_Ethernet_SM[3]->x(), 36);
    CB_Ethernet_En_GAT = check(e, 68, 175);
    octetRow(E_Ethernet_GAT, 66, nullptr);
    CB_Ethernet_DNS = check(e, 96, 175);
    octetRow(E_Ethernet_DNS, 94, DNS_Dots);
    L_Ethernet_TCP_Port = label(e, 14, 124);
    E_Ethernet_TCP_Port = edit(e, 191, 121, 238);
    L_Ethernet_UDP_Port = label(e, 14, 152);
    E_Ethernet_UDP_Port = edit(e, 191, 149, 238);
    CB_Ethernet_Send_TimeOut = check(e, 180, 415);

    for (TCategoryPanel* p : {CP_Hardware_Type, CP_Serial_RS485_0, CP_Serial_RS485_1, CP_Ethernet}) {
        p->hide();
        connect(p, &TCategoryPanel::toggled, this, &TFParGen::stackPanels);
    }
    // The wheel over any control of the group scrolls the group; it never turns a list.
    for (QWidget* w : m_stack->findChildren<QWidget*>()) {
        // Runs once over the controls made so far; one added to the stack later would get no
        // filter, and a wheel turn would reach it directly.
        w->installEventFilter(this);
        if (qobject_cast<QComboBox*>(w)) w->setFocusPolicy(Qt::StrongFocus);
    }
    braxel::noEnterButtons(this); // Enter in a box saves nothing: only OK does
    resize(460, 700);
    setMinimumHeight(69 + 40 + TCategoryPanel::Header_Height);
    setFixedWidth(460); // the width always snaps back to 460
    Order_TAB_Panels();
    // Has to follow Order_TAB_Panels: that shows the Ethernet panel for index 1 only, and this
    // sets it again for index 1 or 2 and measures the panels.
    Move_GroupBoxs();
    Set_Lang();
}

void TFParGen::Order_TAB_Panels() {
    CP_Hardware_Type->show();
    CP_Serial_RS485_0->show();
    CP_Serial_RS485_1->show();
    CP_Ethernet->setVisible(CB_Hardware_Type->currentIndex() == 1);
    // Composed once: a later language change leaves these captions as they are.
    CP_Hardware_Type->header()->setText(QStringLiteral("1. ") + L(406));
    CP_Serial_RS485_0->header()->setText(QStringLiteral("2. ") + L(409));
    CP_Serial_RS485_1->header()->setText(QStringLiteral("3. ") + L(418));
    CP_Ethernet->header()->setText(QStringLiteral("4. ") + L(427));
    setTabOrder(CP_Hardware_Type, CP_Serial_RS485_0);
    setTabOrder(CP_Serial_RS485_0, CP_Serial_RS485_1);
    setTabOrder(CP_Serial_RS485_1, CP_Ethernet);
    stackPanels();
}

void TFParGen::stackPanels() {
    const auto panels = {CP_Hardware_Type, CP_Serial_RS485_0, CP_Serial_RS485_1, CP_Ethernet};
    int total = 0;
    // isHidden and not isVisible: until the dialog itself is shown no child is visible, and the
    // sum would be 0.
    for (TCategoryPanel* p : panels)
        if (!p->isHidden()) total += p->height();
    // The bands span the group's width, less the scroll bar when the stack needs one.
    const int width = CPG->width() - (total > CPG->height() ? CPG->verticalScrollBar()->sizeHint().width() : 0);
    int top = 0;
    for (TCategoryPanel* p : panels) {
        // Hidden panels get the width too, so they fit when the hardware type brings them back.
        // Heights do not change here, so total still holds.
        p->setBandWidth(width);
        if (p->isHidden()) continue;
        p->move(0, top);
        top += p->height();
    }
    m_stack->setFixedSize(width, top);
}

void TFParGen::Move_GroupBoxs() {
    const int type = CB_Hardware_Type->currentIndex();
    CP_Hardware_Type->fitTo(CB_Hardware_Type);
    CP_Serial_RS485_0->fitTo(Serial[0].CB_DataBits);
    CB_Serial_RS485_1_EndLineRes->setVisible(type == 2);
    // The panel ends at its last visible control: the check box at 121 gives a body of 121 + 17 +
    // 12 = 150, the data bits list at 93 gives 93 + 22 + 12 = 127.
    CP_Serial_RS485_1->fitTo(type == 2 ? static_cast<QWidget*>(CB_Serial_RS485_1_EndLineRes)
                                       : Serial[1].CB_DataBits);
    CP_Ethernet->setVisible(type == 1 || type == 2);
    // The DNS and TCP rows are never offered; the UDP row and Frame Mode take their places.
    CB_Ethernet_DNS->hide();
    for (QLineEdit* b : E_Ethernet_DNS) b->hide();
    for (QLabel* d : DNS_Dots) d->hide();
    L_Ethernet_TCP_Port->hide();
    E_Ethernet_TCP_Port->hide();
    // fitTo below reads the position of the last control, so the moves come first: 124 + 17 + 12
    // makes a body of 153.
    L_Ethernet_UDP_Port->move(14, 96);
    E_Ethernet_UDP_Port->move(191, 93);
    CB_Ethernet_Send_TimeOut->move(14, 124);
    CP_Ethernet->fitTo(CB_Ethernet_Send_TimeOut);
    stackPanels();
}

void TFParGen::Set_Lang() {
    setWindowTitle(L(400));
    L_SW_Desc->setText(L(401));
    L_SW_Desc->adjustSize();
    Btn_OK->setText(L(402));
    Btn_Cancel->setText(L(403));
    Btn_OK->setToolTip(L(404));
    Btn_Cancel->setToolTip(L(405));
    L_Hardware_Type->setText(L(407));
    CB_Hardware_Type->setToolTip(L(408));
    for (int p = 0; p < 2; ++p) {
        // Eight texts per port in a fixed order, 410 to 417 and 419 to 426; 418 is the caption of
        // the second port's panel.
        const int base = p == 0 ? 410 : 419;
        PortControls& s = Serial[p];
        s.L_Baudrate->setText(L(base));
        s.CB_Baudrate->setToolTip(L(base + 1));
        s.L_Parity->setText(L(base + 2));
        s.CB_Parity->setToolTip(L(base + 3));
        s.L_StopBits->setText(L(base + 4));
        s.CB_StopBits->setToolTip(L(base + 5));
        s.L_DataBits->setText(L(base + 6));
        s.CB_DataBits->setToolTip(L(base + 7));
    }
    CB_Serial_RS485_1_EndLineRes->setText(L(474));
    CB_Serial_RS485_1_EndLineRes->setToolTip(L(475));
    L_Ethernet_IP->setText(L(428));
    L_Ethernet_SM->setText(L(433));
    CB_Ethernet_En_GAT->setText(L(438));
    CB_Ethernet_En_GAT->setToolTip(L(439));
    CB_Ethernet_DNS->setText(L(444));
    CB_Ethernet_DNS->setToolTip(L(445));
    for (int i = 0; i < 4; ++i) {
        E_Ethernet_IP[i]->setToolTip(L(429 + i));
        E_Ethernet_SM[i]->setToolTip(L(434 + i));
        E_Ethernet_GAT[i]->setToolTip(L(440 + i));
        E_Ethernet_DNS[i]->setToolTip(L(446 + i));
    }
    L_Ethernet_TCP_Port->setText(L(450));
    E_Ethernet_TCP_Port->setToolTip(L(451));
    L_Ethernet_UDP_Port->setText(L(452));
    E_Ethernet_UDP_Port->setToolTip(L(453));
    CB_Ethernet_Send_TimeOut->setText(L(476));
    CB_Ethernet_Send_TimeOut->setToolTip(L(477));
    // Labels are made without a size, so each has to grow to its new text. The chevrons are labels
    // as well, but their fixed size holds.
    for (QLabel* l : findChildren<QLabel*>()) l->adjustSize();
}

// Reads hidden controls too. The DNS and TCP boxes are not offered, yet their texts go back into
// the file as they were read.
ParGenValues TFParGen::values() const {
    ParGenValues v;
    v.Hardware_Type = CB_Hardware_Type->currentText();
    for (int p = 0; p < 2; ++p) {
        v.RS485[p].Baudrate = Serial[p].CB_Baudrate->currentText();
        v.RS485[p].Parity = Serial[p].CB_Parity->currentText();
        v.RS485[p].StopBits = Serial[p].CB_StopBits->currentText();
        v.RS485[p].DataBits = Serial[p].CB_DataBits->currentText();
    }
    v.End_Line_Res = CB_Serial_RS485_1_EndLineRes->isChecked();
    for (int i = 0; i < 4; ++i) {
        v.IP[i] = E_Ethernet_IP[i]->text();
        v.SM[i] = E_Ethernet_SM[i]->text();
        v.GAT[i] = E_Ethernet_GAT[i]->text();
        v.DNS[i] = E_Ethernet_DNS[i]->text();
    }
    v.En_GAT = CB_Ethernet_En_GAT->isChecked();
    v.En_DNS = CB_Ethernet_DNS->isChecked();
    v.TCP_Port = E_Ethernet_TCP_Port->text();
    v.UDP_Port = E_Ethernet_UDP_Port->text();
    v.Send_Timeout = CB_Ethernet_Send_TimeOut->isChecked();
    return v;
}

// setCurrentText does nothing when the text is not in the list; readForDialog has mapped unknown
// texts onto list entries before they get here.
void TFParGen::setValues(const ParGenValues& v) {
    CB_Hardware_Type->setCurrentText(v.Hardware_Type);
    for (int p = 0; p < 2; ++p) {
        Serial[p].CB_Baudrate->setCurrentText(v.RS485[p].Baudrate);
        Serial[p].CB_Parity->setCurrentText(v.RS485[p].Parity);
        Serial[p].CB_StopBits->setCurrentText(v.RS485[p].StopBits);
        Serial[p].CB_DataBits->setCurrentText(v.RS485[p].DataBits);
    }
    CB_Serial_RS485_1_EndLineRes->setChecked(v.End_Line_Res);
    for (int i = 0; i < 4; ++i) {
        E_Ethernet_IP[i]->setText(v.IP[i]);
        E_Ethernet_SM[i]->setText(v.SM[i]);
        E_Ethernet_GAT[i]->setText(v.GAT[i]);
        E_Ethernet_DNS[i]->setText(v.DNS[i]);
    }
    CB_Ethernet_En_GAT->setChecked(v.En_GAT);
    CB_Ethernet_DNS->setChecked(v.En_DNS);
    E_Ethernet_TCP_Port->setText(v.TCP_Port);
    E_Ethernet_UDP_Port->setText(v.UDP_Port);
    CB_Ethernet_Send_TimeOut->setChecked(v.Send_Timeout);
}

void TFParGen::FormShow() {
    // A malformed file raises before any control changes.
    setValues(ParGen::readForDialog(UComon::ParGen_File));
    // Filling the controls may have set the flag through On_Change, so it is cleared after
    // setValues.
    Is_Change = false;
    // Called here as well because setCurrentText sends no signal when the hardware type is the one
    // already chosen.
    Move_GroupBoxs();
}

void TFParGen::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    // The panel group fills what the title and button panels leave.
    CPG->setGeometry(0, 69, 460, height() - 69 - 40);
    stackPanels();
    Btn_OK->setGeometry(217, height() - 40 + 6, 110, 28);
    Btn_Cancel->setGeometry(335, height() - 40 + 6, 110, 28);
}

void TFParGen::On_Change() { Is_Change = true; }

bool TFParGen::Controllo_Dati() {
    const int failed = ParGen::Controllo_Dati(values());
    if (failed == 0) return true;
    braxel::showError(this, L(failed));
    return false;
}

void TFParGen::Btn_OKClick() {
    if (!Controllo_Dati()) return;
    const QString failure = ParGen::write(UComon::ParGen_File, values());
    if (!failure.isEmpty()) {
        braxel::showError(this, failure); // the dialog stays open
        return;
    }
    accept();
}

void TFParGen::showEvent(QShowEvent* e) {
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored; the size and place the user gave it are then kept.
    if (!e->spontaneous()) {
        // Never taller than the screen leaves room for, so OK stays reachable.
        if (const QScreen* s = screen()) {
            // The frame's extra height is taken off: 640 free and a title bar of 30 leave 610, so
            // a dialog of 700 becomes 610. minimumHeight wins when room is smaller still.
            const int room = s->availableGeometry().height() - (frameGeometry().height() - height());
            if (height() > room) resize(width(), std::max(minimumHeight(), room));
        }
        braxel::centreOnScreen(this);
    }
    QDialog::showEvent(e);
}

bool TFParGen::eventFilter(QObject* o, QEvent* ev) {
    // Returning true ends the event here, so a list under the pointer does not change its entry.
    // The scroll bar itself is left out, so that a forwarded event is not sent to it again.
    if (ev->type() == QEvent::Wheel && o != CPG->verticalScrollBar()) {
        QCoreApplication::sendEvent(CPG->verticalScrollBar(), ev);
        return true;
    }
    if (ev->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(ev)->text() == QStringLiteral(".")) {
        // "." moves on along IP -> subnet -> gateway -> DNS and is never typed.
        QLineEdit* chain[16];
        // The index runs through the rows: 3 is the last IP box and 4 the first subnet box, so the
        // step to the next row needs no case of its own.
        for (int i = 0; i < 4; ++i) {
            chain[i] = E_Ethernet_IP[i];
            chain[4 + i] = E_Ethernet_SM[i];
            chain[8 + i] = E_Ethernet_GAT[i];
            chain[12 + i] = E_Ethernet_DNS[i];
        }
        for (int i = 0; i < 16; ++i) {
            if (chain[i] != o) continue;
            // From the last gateway box, index 11, the next is the hidden first DNS box, so the
            // focus stays; the dot is swallowed all the same. In a control outside the chain, such
            // as the UDP box, it is not caught here.
            if (i + 1 < 16 && chain[i + 1]->isVisibleTo(this) && chain[i + 1]->isEnabled())
                braxel::focusAndSelect(chain[i + 1]);
            return true;
        }
    }
    return QDialog::eventFilter(o, ev);
}
