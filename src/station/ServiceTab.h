#pragma once

#include "production/DeviceCheck.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// A device in the field, looked at: what it holds (protection, its settings, how
// they differ from a configuration, the firmware files of MASTER it holds), read
// with read frames only, and its settings saved as a new configuration.
class ServiceTab : public QWidget {
    Q_OBJECT
public:
    explicit ServiceTab(QWidget* parent = nullptr);
    ~ServiceTab() override;

    // The configurations offered for comparison, `select` chosen.
    void fillConfigurations(const QString& select);
    // Reads the device on the chosen port (nothing when a reading runs).
    void readDevice();
    bool reading() const { return m_thread != nullptr && !m_done; }
    // What the last reading found (valid when it succeeded).
    const production::DeviceReading& lastReading() const { return m_reading; }
    // Creates configuration `name` of `hardware` from the last reading. Empty, or
    // why nothing was made.
    QString saveAs(const QString& name, const QString& hardware);
    // Whether the Line tab holds `port` open (armed or writing): it is not read here.
    std::function<bool(const QString& port)> heldByLine;

    QComboBox *port = nullptr, *compare = nullptr;
    QCheckBox* master = nullptr;
    QPushButton *read = nullptr, *save = nullptr;
    QProgressBar* progress = nullptr;
    QPlainTextEdit* report = nullptr;
    QLabel* status = nullptr;

signals:
    // A configuration was made (the station offers it on the Line tab).
    void configurationSaved(const QString& name);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void fillPorts();
    void finish();
    // The last reading against the configuration the box names now.
    void showReading();
    void askSave();

    std::unique_ptr<std::thread> m_thread;
    std::atomic<bool> m_stop{false}, m_done{true};
    std::atomic<int> m_percent{0};
    production::DeviceReading m_reading, m_pending;
    QList<QFileInfo> m_masterFiles; // of the reading under way or shown
    braxel::Exit m_exit = braxel::Exit::OK;
    QString m_error, m_port;
    QString m_offered; // the Line tab's configuration, last offered for comparison
    bool m_valid = false;
};
