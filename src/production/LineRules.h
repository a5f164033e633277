#pragma once

#include "serflash/Outcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The line's decisions, in one place: what a port does next, and whether the line
// may arm or start a batch. No threads, no clock of its own, no I/O: every event
// comes with the time it happened (milliseconds on the caller's clock), and the
// answer says what to do and when. The station's port threads do the I/O and feed
// these; a simulator feeds them on virtual time.
namespace production {

using Ms = int64_t;

// What a port shows (its tile follows from it).
enum class PortState {
    Off,        // not armed (a result may stay on show, no longer watched)
    Absent,     // the adapter's port is gone
    PortError,  // it cannot be opened (reason)
    Waiting,    // armed, the line proven empty: the next device that answers is written
    Writing,    // a device is being written
    Done,       // a device's result, shown while it stays connected
    Held,       // a device that may not be written is on the line: not written until it leaves
    NoSuchPort, // armed, but the port has not existed since (a mistyped name, an adapter never plugged)
    Checking,   // armed, and not yet known whether a device is on the line
};

// A probe: one read of the protection block.
struct ProbeResult {
    enum class Kind {
        Answered, // whole: its word, and whether that word lets the device be written
        Damaged,  // a reply came, never whole
        NoReply,  // nothing within the wait
        Late,     // nothing within the wait, but characters came after it: a device is there
    };
    Kind kind = Kind::NoReply;
    int32_t word = -1;     // Answered
    bool writable = false; // Answered: unprotected
    // Characters of an earlier reply came during this probe, after their own wait: a
    // reply may have been taken for another frame's.
    bool stale = false;
};

struct PortLimits {
    int probePeriodMs = 250;
    // An empty line is one unanswered for this many probes in a row and silent this long.
    int missedProbesToEmpty = 3;
    int silenceToEmptyMs = 1000;
    // Inside a write, a silence longer than a live device's reply ever takes: the
    // device may have gone, and its record ends cut short. Shorter than the worker's
    // acknowledgment limit, so that no frame of this write reaches whatever comes next.
    int writeSilenceMs = 2000;
    // Longer than a live device's reply ever takes, shorter than the worker's 500 ms
    // wait before it asks for a read again: a device may have been swapped in such a silence.
    int replyGapMs = 400;
    int absentRecheckMs = 1000; // a port gone or refused is looked at again
    // After a late, damaged or unclean reply, nothing is learned of a device or decided
    // about it until the line has been clean this long (a reply on its way after its
    // wait is taken for a later frame's, and its own comes later still).
    int settleMs = 1000;
};

class PortRules {
public:
    // What the port's I/O does next.
    enum class Todo {
        Rest,      // nothing until `at` (or a command)
        Probe,     // read the protection block
        ReadBlock, // read the configuration block (is it the device on show?)
        Write,     // open a record for batch `batch`, then write (or, `refuse`, record why not)
        CutShort,  // end the write in progress: its record says cut short
        Cancel,    // end the write in progress: its record says Cancelled
        Finish,    // the port's work is over (the program ends)
    };
    struct Next {
        Todo todo = Todo::Rest;
        Ms at = 0;           // Rest: until when
        int batch = 0;       // Write: which batch
        bool refuse = false; // Write: record a refusal, send nothing
        bool ownInit = false; // Write: Start all (the port opened and checked as flash does)
    };
    // What the tile shows.
    struct Shown {
        PortState state = PortState::Off;
        Outcome result = Outcome::In_Progress; // Done, or Off after a result: how the last device ended
        bool ok = false;
        bool watched = true; // false: the result stays from before Stop; nothing looks at the line
        QString reason;      // PortError, Done
        bool operator==(const Shown&) const = default;
    };
    // How the devices that ended are counted.
    struct Counts {
        int ok = 0, failed = 0, cancelled = 0, noDevice = 0;
        bool operator==(const Counts&) const = default;
    };

    explicit PortRules(PortLimits limits = {}) : m_limits(limits) {}

    // -- the operator and the line
    // Plug-and-write with batch `batch` (whose configuration block is `image`).
    void arm(Ms now, int batch, const QByteArray& image);
    // No new device: a write in progress ends with its batch.
    void disarm(Ms now);
    // Disarmed, and a write in progress (or one about to begin) is cancelled.
    void stop(Ms now);
    // Start all: the device on the line written once. False while armed or writing.
    bool startAll(Ms now, int batch, const QByteArray& image);
    // The program ends: as Stop, then Finish once no write runs.
    void end(Ms now);

    // -- the port
    void adapter(Ms now, bool present);
    void portRefused(Ms now, const QString& reason);
    void probed(Ms now, const ProbeResult& p);
    // The configuration block asked for (nullopt: it could not be read whole, or not
    // cleanly: a frame sent again, or characters of an earlier reply during it).
    void blockRead(Ms now, const std::optional<QByteArray>& block);

    // -- a write
    // Its record could not be made: nothing was sent.
    void recordFailed(Ms now, const QString& why);
    void writeStarted(Ms now);
    // Characters came from the device.
    void writeHeard(Ms now);
    // It ended. `ok`: the device got the whole job and its record says so.
    void writeEnded(Ms now, Outcome outcome, bool ok, const QString& reason);

    // What to do now. Handing out a Cancel or a CutShort counts as done: the I/O does it.
    Next next(Ms now);
    // A write was decided and has not begun (a Stop since drops it).
    bool writeDue() const { return m_writeDue; }
    Shown shown() const { return m_shown; }
    Counts counts() const { return m_counts; }
    PortState state() const { return m_shown.state; }
    bool armed() const { return m_armed; }
    bool writing() const { return m_shown.state == PortState::Writing || m_writeDue; }
    bool ended() const { return m_ending && !writing(); }
    int batch() const { return m_batch; }
    const PortLimits& limits() const { return m_limits; }

private:
    enum class Look { Nothing, LearnHeld, CheckWritten, CheckHeld };
    // What an exchange suggested, kept until the next clean reply agrees.
    enum class Suspect { None, Word, Block };
    // Something unsure on the line (a late, damaged or unclean reply): what was learned
    // or suggested is forgotten, and nothing is learned or decided until settled().
    void unsure(Ms now);
    bool settled(Ms now) const;
    void show(PortState s, bool keepResult = false);
    void heard(Ms now);
    bool provenEmpty(Ms now);
    void writeNow(const ProbeResult& p, bool ownInit);
    void undecided(Ms now);

    PortLimits m_limits;
    Shown m_shown;
    Counts m_counts;
    bool m_armed = false, m_ending = false;
    int m_batch = 0;
    QByteArray m_image;                  // the armed batch's configuration block
    QByteArray m_writeImage, m_doneImage; // of the write decided, and of the device on show
    bool m_everSeen = false;

    // Waiting for a device to leave (Held, Done) or proving a line empty (Checking).
    int m_missed = 0;
    Ms m_silentSince = -1;
    int32_t m_shownWord = -1;
    std::optional<QByteArray> m_heldBlock;
    bool m_lastOk = false;
    Look m_look = Look::Nothing;
    Suspect m_suspect = Suspect::None;
    bool m_confirming = false;  // Waiting: a reply came, the next (asked at once) must say the same
    ProbeResult m_confirmProbe;
    int32_t m_suspectWord = -1, m_candidateWord = -1;
    bool m_blockTentative = false; // m_heldBlock not yet confirmed by a clean reply after it
    bool m_wordTentative = false;  // m_shownWord, learned at arming, not yet confirmed
    Ms m_lastUnsure = -1000000;    // kept across arming: a late reply outlives it
    Ms m_nextProbe = 0;

    // A write decided, running, or to be ended.
    bool m_writeDue = false, m_ownInit = false, m_refuse = false;
    int m_writeBatch = 0;
    Ms m_lastHeard = 0, m_longestSilence = 0;
    bool m_cutShort = false, m_cancel = false, m_cancelAsked = false;
    bool m_watchAfter = true; // the write's result is watched (plug-and-write) or stays (Start all)
    bool m_armedDuringWrite = false;
    bool m_anyIsNew = false;  // after a write cut short: whatever answers is written from the start
};

// Whether the line may arm or start: the batch, its files, its record.
class LineRules {
public:
    enum class Refusal {
        None,
        NoBatch,       // nothing prepared, or the configuration cannot be written
        Outdated,      // the files on disk are not those the batch was prepared from
        NoRecord,      // the batch's records cannot be kept
        Armed,         // Start all while armed
    };
    // A batch prepared: its number, and whether it can be written and recorded.
    void prepared(int batch, bool ready, bool recordable);
    // The record (re)opened or lost: whether devices can be recorded.
    void record(bool keepable);
    // The batch's files on disk: as prepared, or not. True: the line was armed and
    // must disarm now (no new device gets a batch other than the one on screen).
    bool files(bool asPrepared);
    void writes(int running) { m_running = running; }

    Refusal mayArm() const;
    Refusal mayStartAll() const;
    // Arms when it may; what refused it otherwise.
    Refusal arm();
    void disarm() { m_armed = false; }
    bool armed() const { return m_armed; }
    int batch() const { return m_batch; }
    bool outdated() const { return m_outdated; }

private:
    int m_batch = 0;
    bool m_ready = false, m_recordable = false, m_recordOpen = true, m_outdated = false, m_armed = false;
    int m_running = 0;
};

} // namespace production
