#pragma once

#include "records/Records.h"
#include "records/RecordView.h"

#include <QString>
#include <QWidget>

#include <memory>

class QBarSet;
class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QPieSeries;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QThread;
class QTimer;

// The station's record: a page of rows under filters, a chart of devices per hour
// (OK and not OK stacked) and the share of each failure outcome, all following the
// filters, and the filtered rows exported as CSV. Every query runs in the database
// on a thread of the tab's own; the window never waits for it.
class RecordTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int Page_Rows = 200;

    RecordTab(const QString& storeFile, const QString& serverUrl, QWidget* parent = nullptr);
    ~RecordTab() override;

    records::RecordFilter filter() const;
    // Reads again with the filters as they are (the first page when `firstPage`).
    void reload(bool firstPage = true);
    bool loading() const { return m_asked != m_shown; }
    // Writes the filtered rows to `path` as `braxel-cli records --csv` prints them,
    // on the reader's thread; exported() when done, with exportError().
    void exportCsv(const QString& path);
    bool exporting() const { return m_exporting; }
    QString exportError() const { return m_exportError; }

    QDateEdit *fromDate = nullptr, *toDate = nullptr;
    QComboBox *port = nullptr, *outcome = nullptr, *label = nullptr, *configuration = nullptr;
    QTableView* table = nullptr;
    QStandardItemModel* model = nullptr;
    QChartView *hoursView = nullptr, *sharesView = nullptr;
    QBarSet *okBars = nullptr, *notOkBars = nullptr;
    QPieSeries* shares = nullptr;
    QLabel* status = nullptr;
    QLabel* exportNote = nullptr; // beside the export's button: where the last export went

signals:
    void loaded();
    void exported();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Result;
    struct Reader;
    void apply(const Result& r);
    void fillChoices(const records::FilterChoices& c);
    void drawHours(const records::RecordSummary& s);
    int barsRoom() const; // how many bars the chart's width names whole
    void drawShares(const records::RecordSummary& s);
    void askExport();
    void exportDone(const QString& path, const QString& error);

    QString m_file, m_url;
    QThread* m_thread = nullptr; // outlives the tab while a reading it began ends
    QObject* m_worker = nullptr; // lives on m_thread
    std::shared_ptr<Reader> m_reader;
    QTimer *m_settle = nullptr, *m_again = nullptr;
    QPushButton *m_previous = nullptr, *m_next = nullptr, *m_export = nullptr;
    qint64 m_offset = 0, m_total = 0;
    int m_asked = 0, m_shown = 0;
    bool m_columnsSized = false; // once: a reading every few seconds keeps what the user widened
    bool m_everShown = false;
    bool m_exporting = false;
    QString m_exportError;
    records::RecordFilter m_shownFilter; // what the rows on show were read for
    qint64 m_shownOffset = -1;
    records::RecordSummary m_summary; // drawn again when the chart's room changes
    int m_drawnFor = 0;
};
