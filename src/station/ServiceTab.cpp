#include "station/ServiceTab.h"

#include "comm/ParGenFile.h"
#include "common/Paths.h"
#include "production/PortList.h"
#include "state/UComon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

ServiceTab::ServiceTab(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Port:"), this), 0, 0);
    port = new QComboBox(this);
    port->setEditable(true);
    // Enter in an editable box would otherwise add the typed text to the list; here Enter only
    // starts a reading.
    port->setInsertPolicy(QComboBox::NoInsert);
    // The width follows the 40 characters set below, not the longest entry, so a long port name
    // does not widen the tab.
    port->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    port->setMinimumContentsLength(40);
    grid->addWidget(port, 0, 1);
    auto* refresh = new QPushButton(tr("Refresh"), this);
    grid->addWidget(refresh, 0, 2);
    grid->addWidget(new QLabel(tr("Compare with:"), this), 1, 0);
    compare = new QComboBox(this);
    grid->addWidget(compare, 1, 1);
    master = new QCheckBox(tr("Name the firmware files of MASTER it holds"), this);
    master->setChecked(true);
    grid->addWidget(master, 2, 1);
    read = new QPushButton(tr("Read device"), this);
    save = new QPushButton(tr("Save as configuration..."), this);
    save->setEnabled(false);
    grid->addWidget(read, 0, 3);
    grid->addWidget(save, 1, 3);
    grid->setColumnStretch(4, 1);
    column->addLayout(grid);
    progress = new QProgressBar(this);
    progress->setRange(0, 100);
    progress->setVisible(false);
    column->addWidget(progress);
    report = new QPlainTextEdit(this);
    report->setReadOnly(true);
    report->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    report->setPlaceholderText(tr("Choose the device's port and press Read device. Only read frames go to the device."));
    column->addWidget(report, 1);
    status = new QLabel(this);
    status->setWordWrap(true);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(status);

    connect(refresh, &QPushButton::clicked, this, &ServiceTab::fillPorts);
    connect(read, &QPushButton::clicked, this, &ServiceTab::readDevice);
    // A port typed or scanned and Enter: read at once.
    connect(port->lineEdit(), &QLineEdit::returnPressed, this, &ServiceTab::readDevice);
    setTabOrder(port, read);
    setTabOrder(read, compare);
    setTabOrder(compare, master);
    setTabOrder(master, save);
    setTabOrder(save, refresh);
    connect(save, &QPushButton::clicked, this, &ServiceTab::askSave);
    // The report always compares with the configuration the box names.
    connect(compare, &QComboBox::currentIndexChanged, this, [this] {
        // Without a valid reading the report holds a hint, a progress line or an error, and a
        // change of the box must leave that standing.
        if (m_valid && !reading()) showReading();
    });
    auto* tick = new QTimer(this);
    connect(tick, &QTimer::timeout, this, [this] {
        if (reading()) progress->setValue(m_percent);
    });
    tick->start(100);
    fillPorts();
}

ServiceTab::~ServiceTab() {
    // The flag goes up before the join, because the reading polls it through options.stopped;
    // joined first, the window would wait for the whole reading. The join itself is needed because
    // the worker writes into members of this object, and destroying a std::thread that is still
    // joinable ends the program.
    m_stop = true;
    if (m_thread) m_thread->join();
}

void ServiceTab::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    port->setFocus(); // the first thing to give: which port
    // With the old text selected, a typed or scanned port replaces it instead of being appended.
    port->lineEdit()->selectAll();
}

void ServiceTab::fillPorts() {
    const QString current = port->currentText();
    port->clear();
    for (const production::PortInfo& p : production::listPorts()) {
        const QString name = p.stable.isEmpty() ? p.name : p.stable;
        port->addItem(p.description.isEmpty() ? name : QStringLiteral("%1  (%2)").arg(name, p.description), name);
    }
    if (!current.isEmpty()) port->setEditText(current);
}

void ServiceTab::fillConfigurations(const QString& select) {
    // The box follows the Line tab's configuration until another is chosen here; a
    // choice of the user's stays while it exists (a list refilled after a save too).
    const QString was = compare->currentData().toString();
    // A box still on the name last offered follows the new one; any other choice is the user's.
    // With A offered before and B now, a box on A moves to B, while a box on C, or on no
    // comparison, stays.
    const QString want = compare->count() > 0 && was != m_offered ? was : select;
    m_offered = select;
    {
        // Clearing and refilling would fire currentIndexChanged for passing states; with signals
        // blocked, the report is redrawn at most once, after the block.
        const QSignalBlocker block(compare);
        compare->clear();
        compare->addItem(tr("(no comparison)"), QString());
        for (const QString& name : QDir(UComon::Projects_Dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            compare->addItem(name, name);
        int at = compare->findData(want);
        // A kept choice whose folder is gone falls back to the offered name, and if that is
        // missing too, to entry 0, no comparison.
        if (at < 0) at = compare->findData(select);
        compare->setCurrentIndex(std::max(0, at));
    }
    if (compare->currentData().toString() != was && m_valid && !reading()) showReading();
}

void ServiceTab::readDevice() {
    if (reading()) return;
    // The port as chosen from the list (its path), or as typed.
    const int at = port->findText(port->currentText());
    // The entry is looked up by its text, since typing or setEditText can leave the current index
    // on another entry.
    const QString chosen = at >= 0 ? port->itemData(at).toString() : port->currentText().trimmed();
    if (chosen.isEmpty()) {
        status->setText(tr("Choose or type the device's port first."));
        return;
    }
    m_port = chosen; // the shown reading's port stays its own until another is read
    if (heldByLine && heldByLine(m_port)) {
        const QString why = tr("%1 is held by the Line tab: stop it there, then read it here.").arg(m_port);
        // m_port already names the refused port, so an earlier reading left valid would be
        // reported under the wrong name.
        m_valid = false;
        save->setEnabled(false);
        report->setPlainText(why);
        status->setText(why);
        return;
    }
    if (m_thread) m_thread->join();
    production::ReadOptions options;
    // The files named in the report are those whose length was read.
    m_masterFiles = master->isChecked() ? production::masterFirmwareFiles(UComon::Master_Dir) : QList<QFileInfo>();
    // The length to read must cover the longest file: files of 1000 and 3000 bytes ask for 3000.
    for (const QFileInfo& f : m_masterFiles) options.firmwareBytes = std::max(options.firmwareBytes, f.size());
    options.stopped = [this] { return m_stop.load(); };
    options.firmwarePercent = [this](int pct) { m_percent = pct; };
    m_percent = 0;
    m_done = false;
    read->setEnabled(false);
    save->setEnabled(false);
    progress->setValue(0);
    progress->setVisible(options.firmwareBytes > 0);
    status->setText(tr("Reading %1...").arg(m_port));
    // The last reading's words do not stand beside a new one.
    m_valid = false;
    report->setPlainText(tr("Reading %1...").arg(m_port));
    // The options and port name are copied into the thread. m_pending, m_exit and m_error belong
    // to the worker until finish has joined it.
    m_thread = std::make_unique<std::thread>([this, options, portName = m_port] {
        m_error.clear();
        const bool ok = production::readDevice(portName, options, &m_pending, &m_exit, &m_error);
        // finish judges success by an empty m_error alone, so a success clears it and a failure
        // without words gets some.
        if (ok) m_error.clear();
        else if (m_error.isEmpty()) m_error = tr("the reading was stopped");
        m_done = true;
        QMetaObject::invokeMethod(this, [this] { finish(); });
    });
}

void ServiceTab::finish() {
    // After the join the worker's results can be read without a lock.
    m_thread->join();
    m_thread.reset();
    read->setEnabled(true);
    progress->setVisible(false);
    if (!m_error.isEmpty()) {
        // Said where the result would stand, not only in the line below it.
        m_valid = false;
        report->setPlainText(tr("Nothing read: %1").arg(m_error));
        status->setText(tr("Nothing read: %1").arg(m_error));
        return;
    }
    m_reading = m_pending;
    m_valid = true;
    showReading();
}

void ServiceTab::showReading() {
    std::optional<QByteArray> block;
    const QString name = compare->currentData().toString();
    QString note;
    if (!name.isEmpty()) {
        QString error;
        // A configuration that cannot be read leaves the block empty: the device is still
        // reported, without a comparison, and the reason goes to the status line.
        block = production::configurationBlock(UComon::projectFolder(name), &error);
        if (!block) note = tr("%1 cannot be compared: %2").arg(name, error);
    }
    const production::DeviceReport r = production::describeDevice(m_port, m_reading, block, name, m_masterFiles);
    report->setPlainText(r.text.join(u'\n'));
    QString why;
    ParGenValues values;
    // This only tests whether the block can become a configuration, using the first hardware type;
    // the values are dropped, and saveAs converts again for the type chosen in the dialog.
    const bool savable = production::valuesFromBlock(m_reading.block, ParGen::Hardware_Types.first(), &values, &why);
    save->setEnabled(savable);
    QString text = r.differs ? tr("Read: the device holds other settings than %1.").arg(name) : tr("Read.");
    if (!savable) text += QStringLiteral(" ") + tr("Nothing to save: %1.").arg(why);
    if (!note.isEmpty()) text += QStringLiteral(" ") + note;
    status->setText(text);
}

QString ServiceTab::saveAs(const QString& name, const QString& hardware) {
    if (!m_valid) return tr("no device has been read");
    ParGenValues values;
    QString why;
    // Each step returns its reason before the next one runs, so a block that cannot be converted
    // never reaches saveConfiguration.
    if (!production::valuesFromBlock(m_reading.block, hardware, &values, &why)) return why;
    braxel::Exit exit;
    why = production::saveConfiguration(UComon::Projects_Dir, name, values, &exit);
    if (!why.isEmpty()) return why;
    status->setText(tr("Saved as configuration %1 (%2).").arg(name, hardware));
    // Listeners run only after the configuration has been made, so a list they refill from the
    // disk can include it.
    emit configurationSaved(name);
    return {};
}

void ServiceTab::askSave() {
    QDialog d(this);
    d.setWindowTitle(tr("Save as configuration"));
    d.setMinimumWidth(460);
    auto* form = new QFormLayout(&d);
    auto* name = new QLineEdit(&d);
    auto* hardware = new QComboBox(&d);
    hardware->addItems(ParGen::Hardware_Types); // the serial type first, chosen
    auto* problem = new QLabel(&d);
    problem->setStyleSheet(QStringLiteral("color: #b00000;"));
    problem->setWordWrap(true);
    form->addRow(tr("Name:"), name);
    form->addRow(tr("Hardware type:"), hardware);
    form->addRow(problem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &d);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    // Capturing the locals by reference holds because exec() below returns only once the dialog
    // has ended, and the connection goes with the dialog.
    connect(buttons, &QDialogButtonBox::accepted, &d, [&] {
        // A refused name keeps the dialog open with the reason; nothing is made.
        const QString why = saveAs(name->text(), hardware->currentText());
        if (why.isEmpty()) {
            d.accept();
            return;
        }
        problem->setText(why);
        d.adjustSize(); // a reason of several lines is shown whole

    });
    d.exec();
}
