#include "station/StationWindow.h"

#include "common/MessageSeam.h"
#include "common/Paths.h"
#include "common/Version.h"
#include "production/Flash.h"
#include "production/PortList.h"
#include "station/RecordTab.h"
#include "station/ServiceTab.h"
#include "station/StationTile.h"
#include "station/TileLook.h"
#include "state/UComon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QSettings stationSettings() {
    return QSettings(braxel::joinPath(braxel::programFolder(), QStringLiteral("braxel-station.ini")), QSettings::IniFormat);
}

// A port is remembered by the name that stays when the adapter is plugged elsewhere.
QString remembered(const QString& port) {
    const QString stable = production::stableName(port);
    return stable.isEmpty() ? port : stable;
}

} // namespace

StationWindow::StationWindow(const StationOptions& options) {
    setWindowTitle(QStringLiteral("braxel-station"));
    UComon::Set_Folders(braxel::programFolder());
    m_setup = new production::LineSetup(QStringLiteral("braxel-station ") + QString::fromLatin1(braxel::kVersion), this);
    m_line = &m_setup->line();
    connect(m_setup, &production::LineSetup::changed, this, &StationWindow::applyMode);
    connect(m_setup, &production::LineSetup::recordReady, this, &StationWindow::recordReady);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    auto* line = new QWidget(m_tabs);
    auto* column = new QVBoxLayout(line);
    buildSetupBar(line);
    column->addWidget(findChild<QFrame*>(QStringLiteral("setup")));

    auto* scroll = new QScrollArea(line);
    m_scroll = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->installEventFilter(this); // the tiles follow the window's size
    m_gridHost = new QWidget(scroll);
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setSpacing(8);
    scroll->setWidget(m_gridHost);
    column->addWidget(scroll, 1);
    m_tabs->addTab(line, tr("Line"));
    setCentralWidget(m_tabs);

    m_setup->openRecord();
    m_record = new RecordTab(m_setup->storeFile(), qEnvironmentVariable("BRAXEL_RECORDS"), m_tabs);
    m_record->setObjectName(QStringLiteral("record"));
    m_tabs->addTab(m_record, tr("Record"));
    m_service = new ServiceTab(m_tabs);
    m_service->setObjectName(QStringLiteral("service"));
    m_tabs->addTab(m_service, tr("Service"));
    connect(m_service, &ServiceTab::configurationSaved, this, [this] { fillConfigurations(m_config->currentText()); });
    m_service->heldByLine = [this](const QString& port) { return m_line->holds(port); };
    // A wheel turned over a list that was not clicked changes nothing, on any tab.
    for (QComboBox* box : findChildren<QComboBox*>()) {
        box->setFocusPolicy(Qt::StrongFocus);
        box->installEventFilter(this);
    }
    m_tabs->tabBar()->installEventFilter(this);
    QSettings s = stationSettings();
    m_label->setText(options.label.isEmpty() ? s.value(QStringLiteral("label")).toString() : options.label);
    if (!options.label.isEmpty()) s.setValue(QStringLiteral("label"), options.label);
    fillConfigurations(options.config.isEmpty() ? s.value(QStringLiteral("config")).toString() : options.config);
    setPorts(options.ports.isEmpty() ? s.value(QStringLiteral("ports")).toStringList() : options.ports);
    if (options.autoMode) m_setup->armAsked();

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &StationWindow::refresh);
    m_timer->start(100);
    // The configurations there are now (the line watches the batch's own files).
    auto* files = new QTimer(this);
    connect(files, &QTimer::timeout, this, &StationWindow::checkConfigurations);
    files->start(1000);
    applyMode();
    resize(1100, 720);
}

StationWindow::~StationWindow() {
    // Every port's thread ends, its record complete, before the record closes.
    delete m_setup;
    m_setup = nullptr;
    m_line = nullptr;
}

void StationWindow::buildSetupBar(QWidget* parent) {
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("setup"));
    bar->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(bar);

    grid->addWidget(new QLabel(tr("Configuration:"), bar), 0, 0);
    m_config = new QComboBox(bar);
    m_config->setObjectName(QStringLiteral("config"));
    m_config->setMinimumWidth(160);
    grid->addWidget(m_config, 0, 1);
    m_summary = new QLabel(bar);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_summary->setWordWrap(true);
    grid->addWidget(m_summary, 0, 2, 1, 4);

    grid->addWidget(new QLabel(tr("Batch label:"), bar), 1, 0);
    m_label = new QLineEdit(bar);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setPlaceholderText(tr("scan or type, then Enter"));
    grid->addWidget(m_label, 1, 1);
    m_portsButton = new QPushButton(tr("Ports..."), bar);
    grid->addWidget(m_portsButton, 1, 2);
    m_auto = new QCheckBox(tr("Plug-and-write"), bar);
    m_auto->setObjectName(QStringLiteral("plugAndWrite"));
    grid->addWidget(m_auto, 1, 3);
    m_startAll = new QPushButton(tr("Start all"), bar);
    m_stop = new QPushButton(tr("Stop"), bar);
    m_stop->setObjectName(QStringLiteral("stop"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_startAll);
    buttons->addWidget(m_stop);
    grid->addLayout(buttons, 1, 4);

    m_counters = new QLabel(bar);
    QFont big = m_counters->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    m_counters->setFont(big);
    m_counters->setWordWrap(true); // a narrow screen breaks the line instead of widening the window
    m_reset = new QPushButton(tr("Reset counters"), bar);
    auto* counters = new QHBoxLayout;
    counters->addWidget(m_counters, 1);
    counters->addWidget(m_reset);
    grid->addLayout(counters, 2, 0, 1, 6);
    m_status = new QLabel(bar);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_status->setStyleSheet(QStringLiteral("color: #b00000;"));
    grid->addWidget(m_status, 3, 0, 1, 6);
    grid->setColumnStretch(5, 1);

    connect(m_config, &QComboBox::currentIndexChanged, this, [this] { chooseConfiguration(); });
    // The label belongs to the batch: the batch takes it as it stands when the ports
    // are armed (or started), and it cannot change while they are.
    connect(m_label, &QLineEdit::returnPressed, this,
            [this] { stationSettings().setValue(QStringLiteral("label"), m_label->text()); });
    connect(m_label, &QLineEdit::textChanged, this, [this](const QString& t) { m_setup->setLabel(t); });
    // Clicked, the label is selected whole: a scan replaces it instead of being appended.
    m_label->installEventFilter(this);
    connect(m_portsButton, &QPushButton::clicked, this, &StationWindow::choosePorts);
    connect(m_auto, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            stationSettings().setValue(QStringLiteral("label"), m_label->text());
            m_setup->armAsked();
            return;
        }
        // Unticked: no new device from this moment, whatever is answered below; the
        // question is only whether the writes in progress end now.
        m_setup->disarm();
        if (anyBusy() && stopWritesAsked(false)) stopAll(QStringLiteral("cancelled by the user"));
        applyMode();
    });
    connect(m_startAll, &QPushButton::clicked, this, [this] {
        stationSettings().setValue(QStringLiteral("label"), m_label->text());
        m_setup->startAllAsked();
    });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        // Stop, whatever is answered, starts no write from this moment. No is the
        // default: an Enter meant for something else must not cancel a write.
        m_setup->disarm();
        if (anyBusy() && !stopWritesAsked(false)) {
            applyMode();
            return;
        }
        m_scanNote.clear(); // the label may change now
        stopAll(QStringLiteral("cancelled by the user"));
        applyMode();
    });
    // A barcode scanner types into whatever has the focus: its spaces and Enter
    // must never press a button that writes, arms or disarms. They take no focus.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{m_startAll, m_auto, m_stop, m_reset, m_portsButton})
        b->setFocusPolicy(Qt::NoFocus);
    connect(m_reset, &QPushButton::clicked, this, [this] {
        m_line->resetCounts();
        updateCounters();
    });
}

void StationWindow::fillConfigurations(const QString& select) {
    const QSignalBlocker block(m_config);
    m_config->clear();
    const QStringList names = configurationNames();
    m_config->addItems(names);
    // Nothing is chosen in the operator's place: a name that is not there leaves the
    // choice empty, and the window says why.
    const int at = names.indexOf(select);
    m_config->setCurrentIndex(at);
    // While the batch is fixed the list may grow, but what every port writes stays.
    if (m_line->armed() || anyBusy()) return;
    m_missing = at < 0 ? select : QString();
    chooseConfiguration();
}

QStringList StationWindow::configurationNames() const {
    return QDir(UComon::Projects_Dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

void StationWindow::checkConfigurations() {
    QStringList list;
    for (int i = 0; i < m_config->count(); ++i) list << m_config->itemText(i);
    if (configurationNames() != list) fillConfigurations(m_config->currentText().isEmpty() ? m_missing : m_config->currentText());
}

void StationWindow::chooseConfiguration() {
    const QString name = m_config->currentText();
    if (!name.isEmpty()) {
        stationSettings().setValue(QStringLiteral("config"), name);
        if (m_service) m_service->fillConfigurations(name);
    }
    m_setup->setLabel(m_label->text());
    m_setup->choose(name, m_config->count(), m_missing);
    if (m_summary->text() != m_setup->summary()) m_summary->setText(m_setup->summary());
}

void StationWindow::applyMode() {
    // The box says what the line is: armed (or to be armed once the record opens).
    if (m_auto->isChecked() != m_setup->ticked()) {
        const QSignalBlocker quiet(m_auto);
        m_auto->setChecked(m_setup->ticked());
    }
    QStringList status = m_setup->status();
    if (!m_scanNote.isEmpty()) status << m_scanNote;
    const QString text = status.join(u'\n');
    if (m_status->text() != text) m_status->setText(text);
    if (m_summary->text() != m_setup->summary()) m_summary->setText(m_setup->summary());
    m_auto->setEnabled(m_setup->writable());
    updateLocks();
}

void StationWindow::updateLocks() {
    // The batch (and the ports it goes to) is fixed while any port is armed or
    // writing: Stop first. Start all once, not again while its writes run.
    const bool open = !m_line->armed() && !anyBusy();
    for (QWidget* w : {static_cast<QWidget*>(m_config), static_cast<QWidget*>(m_label), static_cast<QWidget*>(m_portsButton)})
        if (w->isEnabled() != open) w->setEnabled(open);
    const bool start = open && m_auto->isEnabled();
    if (m_startAll->isEnabled() != start) m_startAll->setEnabled(start);
    // Stop has something to stop only while a port is armed or writing.
    if (m_stop->isEnabled() == open) m_stop->setEnabled(!open);
}

bool StationWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_label && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, m_label, [this] { m_label->selectAll(); }); // after the click has placed the cursor
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize) layoutTiles();
    if (event->type() == QEvent::Wheel) {
        if (watched == m_tabs->tabBar()) return true; // tabs change by a click
        // The tiles' area scrolls under the wheel; it changes nothing.
        if (auto* w = qobject_cast<QWidget*>(watched); w && w != m_scroll->viewport() && !w->hasFocus()) return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

QString StationWindow::writingQuestion(int writing, bool closing) const {
    if (closing)
        return writing == 1 ? tr("A device is being written. Stop it (its record says Cancelled) and close?")
                            : tr("%1 devices are being written. Stop them (their records say Cancelled) and close?").arg(writing);
    return writing == 1 ? tr("A device is being written. Stop it (its record says Cancelled)?")
                        : tr("%1 devices are being written. Stop them (their records say Cancelled)?").arg(writing);
}

QString StationWindow::adapterText(const QString& port, const QList<production::PortInfo>& system) {
    const QString target = QFileInfo(port).canonicalFilePath();
    for (const production::PortInfo& p : system) {
        if (p.path != port && p.stable != port && QFileInfo(p.path).canonicalFilePath() != target) continue;
        QStringList parts;
        for (const QString& t : {p.description, p.manufacturer}) if (!t.isEmpty()) parts << t;
        if (!p.serial.isEmpty()) parts << QStringLiteral("S/N ") + p.serial;
        return parts.join(QStringLiteral(", "));
    }
    return {};
}

void StationWindow::setPorts(const QStringList& ports) {
    if (!m_line->setPorts(ports)) return; // not while a port is armed or writing
    for (StationTile* t : m_tiles) delete t;
    m_tiles.clear();
    m_shown.clear();
    m_columns = 0;
    QStringList keep;
    for (const QString& p : m_line->ports()) keep << remembered(p);
    stationSettings().setValue(QStringLiteral("ports"), keep);

    const QList<production::PortInfo> system = production::listPorts();
    for (int i = 0; i < m_line->size(); ++i) {
        const QString& port = m_line->ports()[i];
        auto* tile = new StationTile(port, adapterText(port, system), m_gridHost);
        tile->setObjectName(QStringLiteral("tile%1").arg(i));
        m_tiles.push_back(tile);
    }
    layoutTiles();
    applyMode();
    refresh();
}

int StationWindow::bestColumns(QSize room) const {
    // The largest tiles that all fit without scrolling; where none do at their
    // smallest, as many columns as the width takes and the rest scrolls.
    const int n = int(m_tiles.size()), gap = m_grid->spacing();
    if (n == 0) return 1;
    const QSize least = m_tiles.front()->minimumSize();
    int best = 0;
    double bestScale = 0;
    for (int c = 1; c <= n; ++c) {
        const int rows = (n + c - 1) / c;
        const int w = (room.width() - gap * (c - 1)) / c, h = (room.height() - gap * (rows - 1)) / rows;
        if (w < least.width() || h < least.height()) continue;
        const double scale = std::min(double(w) / least.width(), double(h) / least.height());
        if (scale > bestScale) bestScale = scale, best = c;
    }
    if (best) return best;
    return std::clamp((room.width() + gap) / (least.width() + gap), 1, n);
}

void StationWindow::layoutTiles() {
    const QMargins m = m_grid->contentsMargins();
    const QSize room = m_scroll->viewport()->size().shrunkBy(m);
    const int columns = bestColumns(room);
    if (columns == m_columns) return;
    m_columns = columns;
    for (StationTile* t : m_tiles) m_grid->removeWidget(t);
    for (int i = 0; i < int(m_tiles.size()); ++i) m_grid->addWidget(m_tiles[size_t(i)], i / columns, i % columns);
    // Every tile the same size, whatever its texts say.
    for (int c = 0; c < m_grid->columnCount(); ++c) m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    const int rows = (int(m_tiles.size()) + columns - 1) / columns;
    for (int r = 0; r < m_grid->rowCount(); ++r) m_grid->setRowStretch(r, r < rows ? 1 : 0); // rows of an earlier layout stay empty
}

void StationWindow::choosePorts() {
    QDialog d(this);
    d.setWindowTitle(tr("Ports"));
    auto* column = new QVBoxLayout(&d);
    auto* list = new QListWidget(&d);
    QStringList known;
    for (const production::PortInfo& p : production::listPorts()) {
        const QString name = p.stable.isEmpty() ? p.name : p.stable;
        known << name;
        QStringList about;
        for (const QString& t : {p.description, p.manufacturer}) if (!t.isEmpty()) about << t;
        if (!p.serial.isEmpty()) about << QStringLiteral("S/N ") + p.serial;
        auto* item = new QListWidgetItem(about.isEmpty() ? name : name + QStringLiteral("  (") + about.join(QStringLiteral(", ")) + u')', list);
        item->setData(Qt::UserRole, name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(m_line->ports().contains(name) || m_line->ports().contains(p.name) ? Qt::Checked : Qt::Unchecked);
    }
    for (const QString& p : m_line->ports()) {
        if (known.contains(p)) continue;
        auto* item = new QListWidgetItem(p, list);
        item->setData(Qt::UserRole, p);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    column->addWidget(new QLabel(tr("Up to %1 ports; a port is remembered by its stable name.").arg(production::Max_Ports), &d));
    column->addWidget(list);
    auto* typed = new QLineEdit(&d);
    typed->setPlaceholderText(tr("or type a device path and press Enter"));
    column->addWidget(typed);
    QObject::connect(typed, &QLineEdit::returnPressed, &d, [list, typed] {
        if (typed->text().trimmed().isEmpty()) return;
        auto* item = new QListWidgetItem(typed->text().trimmed(), list);
        item->setData(Qt::UserRole, typed->text().trimmed());
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        typed->clear();
    });
    // Enter in the path field adds the path and the dialog stays: only a click on OK
    // changes the ports. Plain buttons, none of them default (a button box would make
    // its OK the default when shown, and Enter would close the dialog).
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(tr("OK"), &d);
    auto* cancel = new QPushButton(tr("Cancel"), &d);
    ok->setObjectName(QStringLiteral("portsOk"));
    for (QPushButton* b : {ok, cancel}) b->setAutoDefault(false), b->setDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    column->addLayout(buttons);
    if (d.exec() != QDialog::Accepted) return;
    if (anyBusy()) {
        braxel::showInformation(this, tr("A device is being written: the ports change once it ends."));
        return;
    }
    QStringList chosen;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) chosen << list->item(i)->data(Qt::UserRole).toString();
    setPorts(chosen);
}

bool StationWindow::anyBusy() const { return busyCount() > 0; }

int StationWindow::busyCount() const { return m_line ? m_line->busyCount() : 0; }

void StationWindow::stopAll(const QString& why) {
    // Told, not waited for: each write ends within a block and its record says
    // Cancelled; the tiles show it as it happens.
    m_setup->stop(why);
    refresh();
}

void StationWindow::closeAfterStop(const QString& why) {
    stopAll(why);
    m_stopped = true;
    close();
}

void StationWindow::endNow(const QString& why) {
    m_line->end(why);
    m_stopped = true;
    close();
}

void StationWindow::keyPressEvent(QKeyEvent* e) {
    // Only on the Line tab: the other tabs' keys are their own.
    if (m_tabs->currentIndex() == 0) {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            scanned();
            return;
        }
        if (const QString t = e->text(); !t.isEmpty() && t.at(0).isPrint()) {
            m_scan += t;
            return;
        }
    }
    QMainWindow::keyPressEvent(e);
}

void StationWindow::scanned() {
    const QString scan = std::exchange(m_scan, QString()).trimmed();
    if (scan.isEmpty()) return;
    if (m_label->isEnabled()) {
        // The label may change: the scan is the new one, whole.
        m_label->setText(scan);
        stationSettings().setValue(QStringLiteral("label"), scan);
        m_scanNote.clear();
    } else {
        m_scanNote = tr("Scanned \"%1\": the batch label cannot change while a port is armed or writing. Stop first, then scan again.")
                         .arg(scan);
        QApplication::beep();
    }
    applyMode();
}

bool StationWindow::stopWritesAsked(bool closing) {
    // No is the default: a scanner's Enter must not cancel a write. The count is
    // kept current while the question is open; once no device is being written it
    // goes by itself, and the Stop (or close) goes ahead: nothing is left to cancel,
    // and a late Return answers nothing.
    return braxel::askWhileMeant(this, [this, closing] {
               const int writing = m_stopped ? 0 : busyCount();
               return writing ? writingQuestion(writing, closing) : QString();
           }) != braxel::Answer::No;
}

void StationWindow::closeEvent(QCloseEvent* e) {
    if (!m_stopped && anyBusy()) {
        if (!stopWritesAsked(true)) {
            e->ignore();
            return;
        }
        stopAll(QStringLiteral("cancelled: the station was closed"));
    }
    e->accept();
}

void StationWindow::updateCounters() {
    const production::Line::Counts now = m_line->counts();
    const int ok = now.ok, failed = now.failed, cancelled = now.cancelled, noDevice = now.noDevice;
    // The yield is the devices' own: a cancel or an empty port says nothing of a device.
    const QString yield = ok + failed ? QStringLiteral("%1 %").arg(100.0 * ok / (ok + failed), 0, 'f', 1) : QStringLiteral("-");
    QString text =
        tr("OK %1    failed %2    yield %3    cancelled or unplugged %4    no device %5").arg(ok).arg(failed).arg(yield).arg(cancelled).arg(noDevice);
    // A narrow window breaks the line between the counters, never inside one ("no / device 0").
    static const QRegularExpression inner(QStringLiteral("(?<=\\S) (?=\\S)"));
    text.replace(inner, QStringLiteral("\u00A0"));
    if (m_counters->text() != text) m_counters->setText(text);
}

void StationWindow::refresh() {
    bool changed = false;
    m_shown.resize(m_tiles.size());
    // An ended line has no port left to show (the session ended under the window).
    for (size_t i = 0; i < m_tiles.size() && int(i) < m_line->size(); ++i) {
        const auto v = m_line->port(int(i)).view();
        if (m_shown[i] == v) continue; // sixteen idle tiles cost a comparison each
        m_shown[i] = v;
        m_tiles[i]->setLook(tileLook(v), v.elapsedMs);
        changed = true;
    }
    if (changed) updateCounters();
    if (m_auto->isChecked() != m_setup->ticked()) applyMode(); // the line disarmed itself
    updateLocks();
}
