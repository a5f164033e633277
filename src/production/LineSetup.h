#pragma once

#include "production/Job.h"
#include "production/Line.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <thread>

class QTimer;

namespace records {
class Session;
} // namespace records

// The station's set-up without a window: the configuration chosen and its batch
// prepared (with the summary the operator checks it by), the production record
// opened off the caller's thread, and when the line is armed or started. A window
// shows what it says and asks the operator; what may be written is decided here
// and in the line's rules, never by a widget.
namespace production {

class LineSetup : public QObject {
    Q_OBJECT
public:
    // `program` names the records' writer ("braxel-station 2.003").
    explicit LineSetup(const QString& program, QObject* parent = nullptr);
    ~LineSetup() override;

    Line& line() { return *m_line; }
    const Line& line() const { return *m_line; }

    // The record, opened on a thread of its own: recordReady() once it is known
    // whether devices can be recorded.
    void openRecord();
    bool recordOpening() const { return m_recordOpening; }
    QString storeFile() const { return m_storeFile; }

    // The configuration chosen, prepared now from its files. Empty: none is chosen
    // (`configurations` there are; `missing`, the one asked for that is not there).
    void choose(const QString& name, int configurations = 1, const QString& missing = {});
    QString configuration() const { return m_name; }
    std::shared_ptr<const Job> job() const { return m_job; }
    // Why the configuration cannot be written (empty: it can).
    QString problem() const { return m_problem; }
    // What the batch is: hardware, both lines' settings, the firmware's size and hash,
    // the image's hash (empty when the configuration cannot be read).
    QString summary() const { return m_summary; }
    // The batch label, as it stands when the line is armed or started.
    void setLabel(const QString& label) { m_label = label; }

    // Whether the operator may arm or start now: a configuration that can be written,
    // and a record that can be kept.
    bool writable() const;
    // Plug-and-write asked: armed now, once the record has opened, or refused (note()).
    void armAsked();
    // Start all asked: started, or refused (note()).
    void startAllAsked();
    // Unticked, or Stop asked: no new device from this moment, whatever is answered
    // to a question about the writes in progress.
    void disarm();
    // Stop: every write cancelled (its record says Cancelled with `why`).
    void stop(const QString& why);
    // Armed, or to be armed once the record has opened: what the box shows.
    bool ticked() const { return m_line->armed() || m_armWhenReady; }
    // The line's status, a line each: the record, the batch's files, the
    // configuration's problem, and why the line was not armed or started.
    QStringList status() const;

    // A hook for tests and the window: the file check's period.
    void setFileCheckPeriod(int ms) { m_line->setFileCheckPeriod(ms); }

signals:
    // The record is opened, or cannot be.
    void recordReady();
    // Something status(), summary(), problem() or ticked() says has changed (the
    // batch prepared again from files that changed while nothing was armed, too).
    void changed();

private:
    void recordOpened(std::unique_ptr<records::Session> session, int how);
    std::shared_ptr<StationJob> makeBatch() const;
    QString refusalText(Line::Refusal why) const;
    void checkWaiting();

    Line* m_line = nullptr;
    QString m_program;
    QString m_name, m_label, m_missing;
    int m_configurations = 0;
    std::shared_ptr<const Job> m_job;
    QString m_problem, m_summary;

    std::unique_ptr<records::Session> m_session;
    std::thread m_opener; // opens the record off the caller's thread
    bool m_recordOpening = false;
    QString m_storeFile;
    QString m_recordError, m_recordNote, m_recordPlain;
    QString m_waiting; // records wait for the server now, and why (empty: none)

    bool m_armWhenReady = false; // asked while the record opens: armed once it can be kept
    QString m_armNote;           // why the line was not armed or started
    QTimer* m_timer = nullptr;
};

} // namespace production
