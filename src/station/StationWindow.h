#pragma once

#include "production/Line.h"
#include "production/LineSetup.h"
#include "production/PortList.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QKeyEvent;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class StationTile;
class QPushButton;
class QTabWidget;
class QTimer;
class RecordTab;
class ServiceTab;

// What the station is started with (its command line).
struct StationOptions {
    QString config;     // a configuration's name in PROJECTS
    QStringList ports;  // device paths
    bool autoMode = false;
    QString label;
};

// The station: a set-up bar (configuration, batch label, ports, mode, counters)
// and a tile per port that a person reads from two metres.
class StationWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit StationWindow(const StationOptions& options);
    ~StationWindow() override;

    // Cancels every write (records say Cancelled with `why`) and waits for them.
    void stopAll(const QString& why);
    // Asks whether the writes in progress are to be stopped: true for Yes, and when
    // they ended while the question was open.
    bool stopWritesAsked(bool closing);
    bool anyBusy() const;
    // A stop signal: every write cancelled, the window closed without a question.
    void closeAfterStop(const QString& why);
    // The session is ending: every write stopped and recorded before this returns.
    void endNow(const QString& why);
    // Ports writing a device now.
    int busyCount() const;

    // The record is being opened (the window says when it is, or why it cannot be).
    bool recordOpening() const { return m_setup->recordOpening(); }

signals:
    void recordReady();

protected:
    void closeEvent(QCloseEvent* e) override;
    // A barcode scanner's keys that no field took (the label locked, or not clicked).
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildSetupBar(QWidget* parent);
    void fillConfigurations(const QString& select);
    void chooseConfiguration();
    void choosePorts();
    void setPorts(const QStringList& ports);
    void refresh();
    void updateCounters();
    void applyMode();
    int bestColumns(QSize room) const;
    void layoutTiles();
    QStringList configurationNames() const;
    // Once a second: the configurations there are (the batch's files the line watches).
    void checkConfigurations();
    // The configuration and the label can change only while no port is armed or writing.
    void updateLocks();
    QString writingQuestion(int writing, bool closing) const;
    // A scan ended (its Enter): the new batch label, or said why not.
    void scanned();
    static QString adapterText(const QString& port, const QList<production::PortInfo>& system);

    QComboBox* m_config = nullptr;
    QLabel* m_summary = nullptr;
    QLineEdit* m_label = nullptr;
    QCheckBox* m_auto = nullptr;
    QPushButton *m_startAll = nullptr, *m_stop = nullptr, *m_portsButton = nullptr, *m_reset = nullptr;
    QLabel* m_counters = nullptr;
    QLabel* m_status = nullptr;
    QGridLayout* m_grid = nullptr;
    QWidget* m_gridHost = nullptr;
    QTimer* m_timer = nullptr;
    QTabWidget* m_tabs = nullptr;
    RecordTab* m_record = nullptr;
    ServiceTab* m_service = nullptr;

    // The batch, the record and when the line may be armed; the line itself.
    production::LineSetup* m_setup = nullptr;
    production::Line* m_line = nullptr; // the ports, the batch, arming, the files watched
    std::vector<StationTile*> m_tiles;
    std::vector<std::optional<production::StationPort::View>> m_shown; // what each tile shows: only a change is drawn
    QScrollArea* m_scroll = nullptr;
    int m_columns = 0;
    QString m_missing;  // the configuration asked for that is not there
    bool m_stopped = false; // closing after a stop signal: nothing to ask
    QString m_scan;         // keys of a scan that no field took, until its Enter
    QString m_scanNote;     // a scan refused: said until the label may change
};
