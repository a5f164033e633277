#pragma once

// A model of a physical production line on virtual time, driving the line's rules
// (production/LineRules.h) as the station's port thread and window do: sockets with
// devices that come, go and are swapped, an adapter with latency, replies late,
// damaged or lost, files saved and put back, records that cannot be made, and an
// operator who arms, disarms, stops, starts all and closes. After every step it
// checks what the line promises; run() says the first promise broken.
#include "production/LineRules.h"

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

namespace linesim {

using production::Ms;

struct Action {
    enum Kind {
        Wait,         // ms
        Connect,      // a device: arg 1 written before (another batch), 2 protected, else new and blank
        Pull,         // the device leaves its socket
        Swap,         // pulled, and another connected 200 + `ms` later
        PutBack,      // the last device pulled comes back
        Arm,          // Plug-and-write ticked
        Disarm,       // unticked (the writes in progress end)
        Stop,         // Stop (any answer: no write begins)
        StartAll,     // Start all
        Close,        // the program ends
        Save,         // a batch file saved with other bytes
        FilesBack,    // the files put back as the batch has them
        RecordFails,  // the next `arg` records cannot be made (a full disk)
        AdapterGone,  // the adapter pulled
        AdapterBack,  // and plugged back
        Late,         // the next `arg` replies come after their wait (by 130 + `ms` % 400 ms)
        Damaged,      // the next `arg` replies come damaged
        Lost,         // the next `arg` (at most 2) replies are lost whole
        AckLost,      // the next write frame's acknowledgment is lost
        Kinds
    };
    Kind kind = Wait;
    int ms = 0;
    int arg = 0;
};

std::string describe(const Action& a);
std::string describe(const std::vector<Action>& script);

// How often each kind of action comes in a generated line (the property test's and
// the bench's): mostly time passing, then devices coming and going, the operator,
// the files and the line's noise.
struct Weight {
    int weight;
    Action::Kind kind;
};
const std::vector<Weight>& actionWeights();
constexpr int Max_Action_Ms = 4000, Max_Action_Arg = 4;
// A generated line begins as a station's day does: a device on the socket or not,
// the station started armed (--auto) or not; then the actions.
std::vector<Action> startOfDay(bool deviceAtStart, bool armedAtStart, std::vector<Action> actions);

class LineSim {
public:
    explicit LineSim(production::PortLimits limits = {});
    // Runs the script, then a while longer with nothing done; empty when every
    // promise held, else the first one broken (and when).
    std::string run(const std::vector<Action>& script);
    int64_t steps() const { return m_steps; }
    int writes() const { return m_writesStarted; }
    // Every record, in the order made: its outcome.
    std::vector<::Outcome> outcomes() const {
        std::vector<::Outcome> o;
        for (const auto& r : m_records) o.push_back(r.outcome);
        return o;
    }
    production::PortRules::Shown shown() const { return m_port.shown(); }

private:
    struct Device {
        int id = 0;
        bool protectedWord = false;
        QByteArray block;
        int wholeBatch = -1;        // the batch it received whole, last
        bool wholeHere = false;     // ... and it has stayed on its socket since
        bool presentAtArming = false; // on the socket when the port was armed (or its adapter came back), not left since
        int gotFramesOfWrite = -1;  // the write whose frames it last received
    };
    struct Write {
        int record = -1, device = -1, batch = 0;
        bool ownInit = false, refuse = false;
        Ms progress = 0, silentUntil = 0, started = 0;
        bool cut = false;
    };
    struct Record {
        int device = -1;
        int write = -1;
        ::Outcome outcome = ::Outcome::In_Progress;
    };

    void apply(const Action& a);
    void advance(Ms until);
    void step();            // one decision of the port's rules, done
    void writeTick();       // 50 ms of a write
    void endWrite(::Outcome o, bool ok);
    // A reply on the line: what it answers, when it arrives.
    struct Reply {
        enum What { None, Protection, Block } what = None;
        Ms arrives = 0;
        QByteArray block;
        int32_t word = -1;
        bool damaged = false;
        bool stale = false; // taken: characters of an earlier reply were dropped before its frame
    };
    Reply exchange(Reply::What asked);
    production::ProbeResult probe();
    void fileWatcher();
    void connect(int kind);
    void leave();
    QByteArray image(int version) const;
    void fail(const std::string& what);
    int batchVersion(int batch) const;

    production::PortLimits m_limits;
    production::PortRules m_port;
    production::LineRules m_line;
    Ms m_t = 0;
    int64_t m_steps = 0;
    std::string m_failure;

    std::vector<Device> m_devices;
    int m_socket = -1, m_lastPulled = -1;
    Ms m_pulledAt = -1000;
    bool m_adapter = true;
    // The line's noise.
    int m_late = 0, m_damaged = 0, m_lost = 0, m_lostInRow = 0;
    Ms m_lateMs = 250;
    bool m_ackLost = false;
    Reply m_flight; // a reply on its way after its frame's wait
    // Files: the version on disk and the one the batch on screen was prepared from.
    int m_disk = 1, m_nextVersion = 2, m_prepared = 1;
    std::vector<int> m_batchVersions{0}; // batch number -> files version
    Ms m_watchAt = -1;                   // the file watcher's next look
    bool m_recordable = true;
    int m_recordFails = 0;
    bool m_closed = false, m_startAll = false;
    int m_writesStarted = 0;
    bool m_writing = false;
    Write m_write;
    std::vector<Record> m_records;
};

} // namespace linesim
