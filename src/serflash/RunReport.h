#pragma once

#include "serflash/Outcome.h"
#include "serflash/Statuses.h"

#include <QString>

// What the automatic sequence knows of one device's run, handed to whoever keeps
// a record of it. The sequence knows nothing of how that is kept.
struct RunReport {
    QString port;
    QString asked; // "FW FR PW PR": the phases asked for
    Init_Status init = Init_Status::Waiting;
    Firmware_Status firmware = Firmware_Status::Not_Used;
    Project_Status project = Project_Status::Not_Used;
    bool cancelled = false;
    bool ended = false;
    bool unplugged = false; // the port went away during the run
    // In progress until it ends; then the first status that is not OK, Unplugged,
    // Cancelled, or OK.
    Outcome outcome = Outcome::In_Progress;
    QString reason;  // why it did not end OK, in words a user can act on
    QString readback_file; // the read-back file being written, while there is one
    QString firmware_file, firmware_sha256, image_file, image_sha256;
    // The firmware file's size beside its hash (a file cut to another length is not
    // told by its name); -1 when none was read.
    qint64 firmware_size = -1;
    qint64 bytes_written = 0, bytes_verified = 0;
    double seconds = 0;
    qint64 blocks_retried = 0;
};

// Each phase's status in words, for a record or a table: in a cancelled run the
// phase the cancel stopped says "Cancelled", not "Error".
QString initText(const RunReport& r);
QString firmwareText(const RunReport& r);
QString projectText(const RunReport& r);

// The phase that runs, else the last one that ended: "Firmware: Write in Progress...".
QString currentPhase(const RunReport& r);

// How a run ended, in one text: the outcome and, when it is not OK, why (the
// reason alone when it begins with the outcome's word: "Cancelled by Ctrl-C ...").
QString endText(const QString& outcome, const QString& reason);
inline QString endText(Outcome outcome, const QString& reason) { return endText(text(outcome), reason); }

// A program that keeps a record hands the sequence one of these. Calls come on
// the sequence's own thread.
class RunJournal {
public:
    virtual ~RunJournal() = default;
    // Before the port is opened.
    virtual void runStarted(const RunReport&) {}
    // Whenever a phase's state changes.
    virtual void runChanged(const RunReport&) {}
    // Once, when the sequence returns (cancelled runs too).
    virtual void runEnded(const RunReport& report) = 0;
};
