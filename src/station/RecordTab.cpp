#include "station/RecordTab.h"

#include "common/AtomicFile.h"
#include "common/MessageSeam.h"
#include "records/RecordTime.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

#include <cstdlib>
#include <functional>
#include <mutex>

// What one reading found.
struct RecordTab::Result {
    int asked = 0;
    qint64 offset = 0, total = 0;
    QList<records::DeviceRecord> rows;
    records::RecordSummary summary;
    records::FilterChoices choices;
    QString error;
    records::RecordView::Source source;
    QDateTime lastReached; // the server's last answer (invalid: none since the tab opened)
};

// The reader, touched only on the tab's thread.
struct RecordTab::Reader {
    static constexpr qint64 Retry_Ms = 30000;
    QString file, url;
    std::unique_ptr<records::RecordView> view;
    QElapsedTimer sinceOpened;
    QDateTime lastReached;
    bool open(QString* error) {
        // A server that did not answer is asked again now and then; meanwhile the
        // journal is read.
        if (view && !view->source().unreachable.isEmpty() && sinceOpened.elapsed() >= Retry_Ms) view.reset();
        if (view) return true;
        view = std::make_unique<records::RecordView>();
        sinceOpened.start();
        if (view->open(file, url, error)) return true;
        view.reset();
        return false;
    }
    // One reading; a server that fails mid-way is opened again next time.
    void read(const records::RecordFilter& f, qint64 offset, Result* r) {
        if (!open(&r->error)) return;
        r->source = view->source();
        records::RecordFilter range;
        range.from = f.from;
        range.until = f.until;
        const bool ok = view->page(f, offset, Page_Rows, &r->rows, &r->total, &r->error) &&
                        view->summary(f, &r->summary, &r->error) && view->choices(range, &r->choices, &r->error);
        if (r->source.server) {
            if (ok) lastReached = QDateTime::currentDateTime();
            else view.reset();
        }
        r->lastReached = lastReached;
    }
};

namespace {

const QColor kOk(0x2e, 0x9e, 0x44), kNotOk(0xc8, 0x28, 0x28);

// A port's path on one line that gives up its middle, so that both the folder and the
// adapter's serial number at its end stay in sight.
class PathDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
        option->features &= ~QStyleOptionViewItem::WrapText;
    }
};

// Failure outcomes keep their colour whatever the filter leaves.
QColor outcomeColour(const QString& outcome) {
    static const QList<QColor> palette{QColor(0xc8, 0x28, 0x28), QColor(0xe6, 0x7e, 0x22), QColor(0x8e, 0x44, 0xad),
                                       QColor(0x29, 0x80, 0xb9), QColor(0x7f, 0x8c, 0x8d), QColor(0xd4, 0xac, 0x0d),
                                       QColor(0x16, 0xa0, 0x85), QColor(0x5d, 0x40, 0x37), QColor(0xe8, 0x43, 0x93),
                                       QColor(0x34, 0x49, 0x5e)};
    const int at = records::outcomes().indexOf(outcome);
    return palette[(at < 0 ? 0 : at) % palette.size()];
}

// Readers whose tab closed while they read: each ends by itself, its result dropped;
// the program waits for them only as it ends, never while a window is open.
QSet<QThread*>& lingering() {
    static QSet<QThread*> threads;
    return threads;
}
void waitForLingering() {
    for (QThread* t : std::as_const(lingering())) {
        t->wait();
        delete t;
    }
    lingering().clear();
}

void refill(QComboBox* box, const QString& any, const QStringList& values) {
    const QString current = box->currentData().toString();
    QStringList now;
    for (int i = 1; i < box->count(); ++i) now << box->itemData(i).toString();
    if (now == values && box->count() > 0) return;
    const QSignalBlocker block(box);
    box->clear();
    box->addItem(any, QString());
    for (const QString& v : values) box->addItem(v, v);
    // A value chosen before stays chosen, even when the range holds none of it now.
    int at = box->findData(current);
    if (at < 0 && !current.isEmpty()) {
        box->addItem(current, current);
        at = box->count() - 1;
    }
    box->setCurrentIndex(std::max(at, 0));
}

} // namespace

RecordTab::RecordTab(const QString& storeFile, const QString& serverUrl, QWidget* parent)
    : QWidget(parent), m_file(storeFile), m_url(serverUrl) {
    m_reader = std::make_shared<Reader>();
    m_reader->file = storeFile;
    m_reader->url = serverUrl;
    static const bool waitsAtExit = (qAddPostRoutine(waitForLingering), true);
    Q_UNUSED(waitsAtExit);
    m_thread = new QThread;
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
    // The reader's connections end on the thread that made them, as it finishes.
    connect(m_thread, &QThread::finished, m_worker, [reader = m_reader] { reader->view.reset(); }, Qt::DirectConnection);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->setObjectName(QStringLiteral("record reader"));
    m_thread->start();

    auto* column = new QVBoxLayout(this);
    auto* filters = new QGridLayout;
    const QDate today = QDate::currentDate();
    fromDate = new QDateEdit(today.addDays(-6), this);
    toDate = new QDateEdit(today, this);
    for (QDateEdit* e : {fromDate, toDate}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // A wheel turned over a date that was not clicked changes nothing.
        e->setFocusPolicy(Qt::StrongFocus);
        e->installEventFilter(this);
    }
    port = new QComboBox(this);
    outcome = new QComboBox(this);
    label = new QComboBox(this);
    configuration = new QComboBox(this);
    port->setObjectName(QStringLiteral("port"));
    for (QComboBox* c : {port, label, configuration}) {
        // A long device path is not to push the filters off the window.
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(c == port ? 20 : 16);
    }
    refill(port, tr("All ports"), {});
    refill(label, tr("All labels"), {});
    refill(configuration, tr("All configurations"), {});
    outcome->addItem(tr("All outcomes"), QString());
    outcome->addItem(tr("OK"), text(Outcome::OK));
    outcome->addItem(tr("Not OK"), records::RecordFilter::Not_OK);
    for (const QString& o : records::outcomes())
        if (o != text(Outcome::OK)) outcome->addItem(o, o);
    // Two filters a row: the tab fits a small screen.
    filters->addWidget(new QLabel(tr("From:"), this), 0, 0);
    filters->addWidget(fromDate, 0, 1);
    filters->addWidget(new QLabel(tr("To:"), this), 0, 2);
    filters->addWidget(toDate, 0, 3);
    filters->addWidget(new QLabel(tr("Port:"), this), 1, 0);
    filters->addWidget(port, 1, 1);
    filters->addWidget(new QLabel(tr("Outcome:"), this), 1, 2);
    filters->addWidget(outcome, 1, 3);
    filters->addWidget(new QLabel(tr("Label:"), this), 2, 0);
    filters->addWidget(label, 2, 1);
    filters->addWidget(new QLabel(tr("Configuration:"), this), 2, 2);
    filters->addWidget(configuration, 2, 3);
    m_export = new QPushButton(tr("Export CSV..."), this);
    filters->addWidget(m_export, 2, 4);
    // Right below the button that asked for it, where the eye is, until the next export.
    exportNote = new QLabel(this);
    exportNote->setObjectName(QStringLiteral("exportNote"));
    exportNote->setWordWrap(true);
    exportNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    exportNote->setVisible(false);
    filters->addWidget(exportNote, 3, 0, 1, 6);
    filters->setColumnStretch(5, 1);
    column->addLayout(filters);

    auto* split = new QSplitter(Qt::Vertical, this);
    auto* charts = new QSplitter(Qt::Horizontal, split);
    auto* hours = new QChart;
    okBars = new QBarSet(tr("OK"));
    notOkBars = new QBarSet(tr("Not OK"));
    okBars->setColor(kOk);
    notOkBars->setColor(kNotOk);
    auto* stacked = new QStackedBarSeries;
    stacked->append(okBars);
    stacked->append(notOkBars);
    hours->addSeries(stacked);
    auto* categories = new QBarCategoryAxis;
    auto* counts = new QValueAxis;
    counts->setLabelFormat(QStringLiteral("%d"));
    hours->addAxis(categories, Qt::AlignBottom);
    hours->addAxis(counts, Qt::AlignLeft);
    stacked->attachAxis(categories);
    stacked->attachAxis(counts);
    hours->legend()->setAlignment(Qt::AlignTop);
    hours->setMargins(QMargins(4, 4, 4, 4));
    hoursView = new QChartView(hours, charts);
    hoursView->setObjectName(QStringLiteral("hours"));
    hoursView->setRenderHint(QPainter::Antialiasing);
    hoursView->installEventFilter(this); // its width decides how many bars are named
    auto* pie = new QChart;
    shares = new QPieSeries;
    pie->addSeries(shares);
    pie->legend()->setAlignment(Qt::AlignRight);
    pie->legend()->setShowToolTips(true);
    pie->legend()->setMinimumWidth(250); // room for "Device Not Found: 5 (20 %)"
    pie->setMargins(QMargins(4, 4, 4, 4));
    sharesView = new QChartView(pie, charts);
    sharesView->setObjectName(QStringLiteral("shares"));
    sharesView->setRenderHint(QPainter::Antialiasing);
    charts->setStretchFactor(0, 1);
    charts->setStretchFactor(1, 1);
    charts->setSizes({560, 520});

    auto* rows = new QWidget(split);
    auto* rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    model = new QStandardItemModel(0, 8, this);
    // Local time, its zone named (the command line's records say the same).
    model->setHorizontalHeaderLabels({QStringLiteral("%1 (%2)").arg(tr("Time"), records::localZoneName()), tr("Port"), tr("Outcome"), tr("Configuration"), tr("Label"),
                                      tr("Seconds"), tr("Retried"), tr("Reason")});
    table = new QTableView(rows);
    table->setModel(model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setItemDelegateForColumn(1, new PathDelegate(table));
    rowsColumn->addWidget(table, 1);
    auto* pager = new QHBoxLayout;
    status = new QLabel(rows);
    status->setWordWrap(true);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_previous = new QPushButton(tr("< Newer"), rows);
    m_next = new QPushButton(tr("Older >"), rows);
    pager->addWidget(status, 1);
    pager->addWidget(m_previous);
    pager->addWidget(m_next);
    rowsColumn->addLayout(pager);
    hoursView->setMinimumHeight(220);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    split->setSizes({300, 400});
    column->addWidget(split, 1);

    // Typing a date or stepping through a list asks once, when the changes settle.
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(200);
    connect(m_settle, &QTimer::timeout, this, [this] { reload(true); });
    for (QDateEdit* e : {fromDate, toDate}) connect(e, &QDateEdit::dateChanged, m_settle, qOverload<>(&QTimer::start));
    for (QComboBox* c : {port, outcome, label, configuration})
        connect(c, &QComboBox::currentIndexChanged, m_settle, qOverload<>(&QTimer::start));
    connect(m_previous, &QPushButton::clicked, this, [this] {
        m_offset = std::max<qint64>(0, m_offset - Page_Rows);
        reload(false);
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        m_offset += Page_Rows;
        reload(false);
    });
    connect(m_export, &QPushButton::clicked, this, &RecordTab::askExport);
    // While shown, new devices come into view; a page further back stays where it is.
    m_again = new QTimer(this);
    m_again->setInterval(5000);
    connect(m_again, &QTimer::timeout, this, [this] {
        if (isVisible() && !loading()) reload(false);
    });
    m_again->start();
}

RecordTab::~RecordTab() {
    // The window does not wait for a reading under way (a server may take its
    // deadline): the thread ends after it, the reader closed on that thread, and the
    // result goes nowhere.
    // Ended or not, the thread object goes with the program: a deferred delete would
    // never run once the program's event loop has ended.
    lingering().insert(m_thread);
    m_thread->quit();
}

bool RecordTab::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && (watched == fromDate || watched == toDate) &&
        !static_cast<QWidget*>(watched)->hasFocus())
        return true;
    // A chart made wider or narrower takes finer or coarser bars.
    if (watched == hoursView && event->type() == QEvent::Resize && barsRoom() != m_drawnFor) drawHours(m_summary);
    return QWidget::eventFilter(watched, event);
}

void RecordTab::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The rows take the keyboard, not a filter: a scanner read here changes nothing.
    table->setFocus(Qt::OtherFocusReason);
    if (!m_everShown) {
        m_everShown = true;
        reload(true);
    }
}

records::RecordFilter RecordTab::filter() const {
    records::RecordFilter f;
    f.setDays(fromDate->date(), toDate->date()); // the last day whole
    f.port = port->currentData().toString();
    f.outcome = outcome->currentData().toString();
    f.label = label->currentData().toString();
    f.configuration = configuration->currentData().toString();
    return f;
}

void RecordTab::reload(bool firstPage) {
    m_settle->stop(); // this reading takes the filters as they are now
    if (firstPage) m_offset = 0;
    const int asked = ++m_asked;
    const records::RecordFilter f = filter();
    const qint64 offset = m_offset;
    status->setText(tr("Reading the record..."));
    // Rows of other filters do not stand beside the new ones while they are read.
    const bool sameFilters = f == m_shownFilter && offset == m_shownOffset;
    for (QWidget* w : {static_cast<QWidget*>(table), static_cast<QWidget*>(hoursView), static_cast<QWidget*>(sharesView)})
        w->setEnabled(sameFilters);
    m_shownFilter = f;
    m_shownOffset = offset;
    QMetaObject::invokeMethod(m_worker, [tab = QPointer<RecordTab>(this), reader = m_reader, f, offset, asked] {
        Result r;
        r.asked = asked;
        r.offset = offset;
        reader->read(f, offset, &r);
        // Only the last question's answer is shown, and none once the tab is closed.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [tab, r] {
            if (tab) tab->apply(r);
        });
    });
}

void RecordTab::apply(const Result& r) {
    if (r.asked != m_asked) return; // a newer question is on its way
    m_shown = r.asked;
    for (QWidget* w : {static_cast<QWidget*>(table), static_cast<QWidget*>(hoursView), static_cast<QWidget*>(sharesView)})
        w->setEnabled(true);
    if (!r.error.isEmpty()) {
        status->setText(tr("The record cannot be read: %1").arg(r.error));
        emit loaded();
        return;
    }
    m_total = r.total;
    if (r.offset >= r.total && r.total > 0) { // the page emptied since: back to the newest
        reload(true);
        return;
    }
    fillChoices(r.choices);
    model->removeRows(0, model->rowCount());
    for (const records::DeviceRecord& d : r.rows) {
        QList<QStandardItem*> items;
        items << new QStandardItem(d.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
              << new QStandardItem(d.port) << new QStandardItem(d.outcome) << new QStandardItem(d.configuration)
              << new QStandardItem(d.label) << new QStandardItem(QString::number(d.seconds, 'f', 1))
              << new QStandardItem(QString::number(d.blocks_retried)) << new QStandardItem(d.reason);
        items[2]->setForeground(d.is(Outcome::OK) ? kOk : d.is(Outcome::In_Progress) ? QColor(Qt::darkYellow) : kNotOk);
        items[5]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        items[6]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        items[1]->setToolTip(d.port);
        items[7]->setToolTip(d.reason);
        model->appendRow(items);
    }
    if (!m_columnsSized && model->rowCount() > 0) {
        m_columnsSized = true;
        table->resizeColumnsToContents();
        // The reason stays in sight: a long port's path gives up its middle instead.
        table->setColumnWidth(1, std::min(table->columnWidth(1), table->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 34));
    }
    drawHours(r.summary);
    drawShares(r.summary);
    const bool backwards = m_shownFilter.from >= m_shownFilter.until;
    QString text = backwards    ? tr("From %1 is after To %2: no day lies between them. Set From on or before To.")
                                      .arg(m_shownFilter.from.date().toString(Qt::ISODate),
                                           m_shownFilter.until.date().addDays(-1).toString(Qt::ISODate))
                   : r.total == 0 ? tr("No record matches the filters.")
                                : tr("Rows %1-%2 of %3").arg(r.offset + 1).arg(r.offset + r.rows.size()).arg(r.total);
    text += QStringLiteral(" · ") + tr("%1 OK, %2 not OK").arg(r.summary.ok).arg(r.summary.notOk);
    if (r.summary.running) text += QStringLiteral(" · ") + tr("%1 in progress").arg(r.summary.running);
    text += QStringLiteral(" · ") + (r.source.server ? tr("the shared server %1").arg(r.source.place)
                                                     : tr("this station's journal %1").arg(r.source.place));
    if (!r.source.unreachable.isEmpty()) {
        // A right missing is the login's, not the network's: the server did answer.
        text += QStringLiteral("\n") + (r.source.forbidden ? tr("The server %1 answered, but %2; this station's journal is shown.")
                                                          : tr("The server %1 cannot be reached (%2); this station's journal is shown."))
                                          .arg(r.source.unreachable, r.source.why);
        text += QStringLiteral(" ") + (r.source.forbidden ? tr("Asked again every 30 s.")
                                       : r.lastReached.isValid()
                                           ? tr("Last reached at %1; asked again every 30 s.")
                                                 .arg(r.lastReached.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t")))
                                           : tr("Not reached since the tab opened; asked again every 30 s."));
    }
    status->setText(text);
    m_previous->setEnabled(r.offset > 0);
    m_next->setEnabled(r.offset + r.rows.size() < r.total);
    emit loaded();
}

void RecordTab::fillChoices(const records::FilterChoices& c) {
    refill(port, tr("All ports"), c.ports);
    refill(label, tr("All labels"), c.labels);
    refill(configuration, tr("All configurations"), c.configurations);
}

int RecordTab::barsRoom() const {
    // Each bar's name is drawn in the bar's own width (the chart cuts it to "..."
    // where it does not fit): upright, a name needs a line of text across.
    auto* axis = hoursView->chart()->axes(Qt::Horizontal).value(0);
    const int line = QFontMetrics(axis ? axis->labelsFont() : font()).height() + 6;
    return std::max(6, (hoursView->width() - 70) / line);
}

void RecordTab::drawHours(const records::RecordSummary& s) {
    // The bars in local time, each period from the first to the last with a bar (an
    // empty one too). The period follows the range and the room: hours (one, or two,
    // three, six or twelve to a bar) for a day or two, days up to three months, weeks
    // (from Monday), months beyond; the finest whose bars each have room for their
    // name. The sums come by quarter-hour, so that a zone half or three quarters of an
    // hour off UTC gets its own hours.
    m_summary = s;
    m_drawnFor = barsRoom();
    QChart* chart = hoursView->chart();
    auto* axis = qobject_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal).value(0));
    auto* counts = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
    okBars->remove(0, okBars->count());
    notOkBars->remove(0, notOkBars->count());
    axis->clear();
    if (s.quarters.isEmpty()) {
        // A plain frame: no counts and no range left from the last reading.
        chart->setTitle(tr("Devices per hour"));
        counts->setRange(0, 1);
        counts->setTickCount(2);
        counts->setLabelsVisible(false);
        axis->setLabelsVisible(false);
        return;
    }
    counts->setLabelsVisible(true);
    axis->setLabelsVisible(true);
    const int room = m_drawnFor;
    constexpr qint64 Day_S = 24 * 3600;
    const qint64 span = s.quarters.first().start.secsTo(s.quarters.last().start);
    QList<records::LocalCount> bars;
    QStringList names;
    QString title;
    // Gathers `from` in runs that `key` gives the same value, each named by its first.
    auto gather = [&](const QList<records::LocalCount>& from, const std::function<qint64(qsizetype)>& key,
                      const std::function<QString(qsizetype)>& name) {
        bars.clear();
        names.clear();
        for (qsizetype i = 0; i < from.size(); ++i) {
            if (i == 0 || key(i) != key(i - 1)) {
                bars << records::LocalCount{from[i].start, 0, 0};
                names << name(i);
            }
            bars.last().ok += from[i].ok;
            bars.last().notOk += from[i].notOk;
        }
    };
    if (span <= 2 * Day_S) {
        const QList<records::LocalCount> hours = records::localCounts(s.quarters, records::Bucket::Hour);
        const bool oneDay = hours.first().start.date() == hours.last().start.date();
        int per = 1;
        for (int k : {1, 2, 3, 6, 12}) {
            per = k;
            if ((hours.size() + k - 1) / k <= room) break;
        }
        gather(hours, [per](qsizetype i) { return qint64(i / per); },
               [&](qsizetype i) { return hours[i].start.toString(oneDay ? QStringLiteral("HH:00") : QStringLiteral("MM-dd HH:00")); });
        title = per == 1 ? tr("Devices per hour") : tr("Devices per %1 hours").arg(per);
    } else {
        // Days one after another from the first local day: a day is named by its date,
        // even where its clocks skip midnight.
        const QDate first = s.quarters.first().start.toLocalTime().date();
        const QList<records::LocalCount> days = records::localCounts(s.quarters, records::Bucket::Day);
        auto monday = [&](qsizetype i) { return first.addDays(i).addDays(1 - first.addDays(i).dayOfWeek()); };
        auto month = [&](qsizetype i) { return QDate(first.addDays(i).year(), first.addDays(i).month(), 1); };
        const qsizetype weeks = monday(days.size() - 1).toJulianDay() / 7 - monday(0).toJulianDay() / 7 + 1;
        if (span <= 92 * Day_S && days.size() <= room) {
            gather(days, [](qsizetype i) { return qint64(i); }, [&](qsizetype i) { return first.addDays(i).toString(QStringLiteral("MM-dd")); });
            title = tr("Devices per day");
        } else if (span <= 183 * Day_S && weeks <= room) {
            gather(days, [&](qsizetype i) { return monday(i).toJulianDay(); },
                   [&](qsizetype i) { return monday(i).toString(QStringLiteral("MM-dd")); });
            title = tr("Devices per week (from Monday)");
        } else {
            gather(days, [&](qsizetype i) { return month(i).toJulianDay(); },
                   [&](qsizetype i) { return month(i).toString(QStringLiteral("yyyy-MM")); });
            title = tr("Devices per month");
        }
    }
    qint64 highest = 1;
    for (const records::LocalCount& b : bars) {
        okBars->append(qreal(b.ok));
        notOkBars->append(qreal(b.notOk));
        highest = std::max(highest, b.ok + b.notOk);
    }
    // The hour a clock set back repeats is two bars, each named by its zone's offset
    // (an axis' names are unique).
    const QStringList plain = names;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (plain.count(plain[i]) > 1) {
            const int minutes = bars[i].start.offsetFromUtc() / 60;
            names[i] += QStringLiteral(" UTC%1%2:%3")
                            .arg(QLatin1Char(minutes < 0 ? '-' : '+'))
                            .arg(std::abs(minutes) / 60, 2, 10, QLatin1Char('0'))
                            .arg(std::abs(minutes) % 60, 2, 10, QLatin1Char('0'));
        }
    axis->append(names);
    // Names across while they fit side by side, else upright.
    const QFontMetrics metrics(axis->labelsFont());
    int widest = 0;
    for (const QString& name : names) widest = std::max(widest, metrics.horizontalAdvance(name));
    axis->setLabelsAngle(names.size() * (widest + 8) <= hoursView->width() - 70 ? 0 : -90);
    // Whole, round steps (1, 2, 5, 10, 20, ...) and at most five of them: 0 10 20 30 40 50,
    // never 0 9 19 29 39 49.
    qint64 step = 1;
    for (qint64 unit = 1;; unit *= 10) {
        const qint64 s = highest <= 5 * unit ? unit : highest <= 10 * unit ? 2 * unit : highest <= 25 * unit ? 5 * unit : 0;
        if (s) { step = s; break; }
    }
    const qint64 top = (highest + step - 1) / step * step;
    counts->setRange(0, qreal(top));
    counts->setTickCount(int(top / step) + 1);
    chart->setTitle(title);
}

void RecordTab::drawShares(const records::RecordSummary& s) {
    shares->clear();
    qint64 failed = 0;
    for (const auto& [name, n] : s.failures) failed += n;
    sharesView->chart()->setTitle(failed ? tr("Failures by outcome (%1)").arg(failed) : tr("No failures"));
    for (const auto& [name, n] : s.failures) {
        QPieSlice* slice = shares->append(QStringLiteral("%1: %2 (%3 %)").arg(name).arg(n).arg(100.0 * n / failed, 0, 'f', 0), qreal(n));
        slice->setColor(outcomeColour(name));
        // A whole disc has no edge between slices: its border would draw a seam from the centre.
        if (s.failures.size() == 1) slice->setPen(Qt::NoPen);
    }
}

void RecordTab::exportCsv(const QString& path) {
    // Every filtered row, read as `records` reads them and written by the reader's
    // thread, which reports when it is done; the window goes on meanwhile.
    if (m_exporting) return;
    m_exporting = true;
    m_export->setEnabled(false);
    const records::RecordFilter f = filter();
    QMetaObject::invokeMethod(m_worker, [tab = QPointer<RecordTab>(this), f, path, file = m_file, url = m_url] {
        QList<records::DeviceRecord> list;
        QString error, note;
        if (records::listRecords(file, url, f, &list, &error, &note)) error = braxel::atomicWrite(path, records::csvText(list).toUtf8());
        QMetaObject::invokeMethod(QCoreApplication::instance(), [tab, path, error] {
            if (tab) tab->exportDone(path, error);
        });
    });
}

void RecordTab::exportDone(const QString& path, const QString& error) {
    m_exporting = false;
    m_exportError = error;
    m_export->setEnabled(true);
    exportNote->setText(error.isEmpty() ? tr("Exported to %1").arg(QDir::toNativeSeparators(path))
                                        : tr("The CSV cannot be written: %1").arg(error));
    exportNote->setStyleSheet(error.isEmpty() ? QString() : QStringLiteral("color: #b00000;"));
    exportNote->setVisible(true);
    if (!error.isEmpty()) braxel::showWarning(this, tr("The CSV cannot be written: %1").arg(error));
    emit exported();
}

void RecordTab::askExport() {
    const QString path = QFileDialog::getSaveFileName(this, tr("Export CSV"), QDir::home().filePath(QStringLiteral("records.csv")),
                                                      tr("CSV files (*.csv)"));
    if (!path.isEmpty()) exportCsv(path);
}
