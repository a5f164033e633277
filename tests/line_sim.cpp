#include "line_sim.h"

#include <algorithm>
#include <sstream>

namespace linesim {

using ::Outcome;
using production::PortRules;
using production::PortState;
using production::ProbeResult;

namespace {
constexpr Ms Write_Ms = 1500;         // a whole write, frames acknowledged as they go
constexpr Ms Read_Back_From_Ms = 1000; // its last part reads back what was written
constexpr Ms Read_Limit_Ms = 500;     // the worker's wait for a read reply before it asks again
constexpr Ms Ack_Silence_Ms = 11000;  // the worker's wait for a lost acknowledgment
constexpr Ms Tick_Ms = 50;            // how often a write's pump looks
constexpr Ms Probe_Wait_Ms = 120;
constexpr Ms Reply_Ms = 20;

const char* name(Action::Kind k) {
    static const char* names[] = {"Wait", "Connect", "Pull", "Swap", "PutBack", "Arm", "Disarm", "Stop", "StartAll", "Close",
                                  "Save", "FilesBack", "RecordFails", "AdapterGone", "AdapterBack", "Late", "Damaged",
                                  "Lost", "AckLost"};
    return names[k];
}
} // namespace

std::string describe(const Action& a) {
    std::ostringstream s;
    s << name(a.kind);
    if (a.kind == Action::Wait || a.kind == Action::Swap) s << ' ' << a.ms << " ms";
    if (a.kind == Action::Connect) s << (a.arg == 1 ? " written before" : a.arg == 2 ? " protected" : " blank");
    if (a.kind == Action::RecordFails || a.kind == Action::Late || a.kind == Action::Damaged || a.kind == Action::Lost)
        s << ' ' << a.arg;
    if (a.kind == Action::Late) s << " by " << (130 + a.ms % 400) << " ms";
    return s.str();
}

std::string describe(const std::vector<Action>& script) {
    std::string s;
    for (const Action& a : script) s += (s.empty() ? "" : ", ") + describe(a);
    return s;
}

const std::vector<Weight>& actionWeights() {
    static const std::vector<Weight> w = {
        {60, Action::Wait},       {20, Action::Connect},    {12, Action::Pull},       {8, Action::Swap},
        {4, Action::PutBack},     {14, Action::Arm},        {4, Action::Disarm},      {4, Action::Stop},
        {3, Action::StartAll},    {1, Action::Close},       {4, Action::Save},        {3, Action::FilesBack},
        {2, Action::RecordFails}, {2, Action::AdapterGone}, {2, Action::AdapterBack}, {5, Action::Late},
        {5, Action::Damaged},     {3, Action::Lost},        {3, Action::AckLost},
    };
    return w;
}

std::vector<Action> startOfDay(bool deviceAtStart, bool armedAtStart, std::vector<Action> actions) {
    std::vector<Action> script;
    if (deviceAtStart) script.push_back({Action::Connect, 0, 1}); // maybe written before
    if (armedAtStart) script.push_back({Action::Arm, 0, 0});
    script.insert(script.end(), actions.begin(), actions.end());
    return script;
}

LineSim::LineSim(production::PortLimits limits) : m_limits(limits), m_port(limits) {}

QByteArray LineSim::image(int version) const { return QByteArray("IMAGE-") + QByteArray::number(version); }

int LineSim::batchVersion(int batch) const { return batch > 0 && batch < int(m_batchVersions.size()) ? m_batchVersions[size_t(batch)] : -1; }

void LineSim::fail(const std::string& what) {
    if (m_failure.empty()) m_failure = "at " + std::to_string(m_t) + " ms: " + what;
}

std::string LineSim::run(const std::vector<Action>& script) {
    for (const Action& a : script) {
        apply(a);
        if (!m_failure.empty()) return m_failure;
    }
    advance(m_t + 30000); // the line left alone: whatever was decided is done
    return m_failure;
}

void LineSim::connect(int kind) {
    if (m_socket >= 0) return; // one device a socket: the one there is pulled first
    advance(std::max(m_t, m_pulledAt + 200)); // a hand is not faster
    Device d;
    d.id = int(m_devices.size());
    d.protectedWord = kind == 2;
    d.block = kind == 1 ? image(0) : QByteArray("BLANK");
    if (kind == 1) d.wholeBatch = 0;
    m_devices.push_back(d);
    m_socket = d.id;
}

void LineSim::leave() {
    if (m_socket < 0) return;
    Device& d = m_devices[size_t(m_socket)];
    d.wholeHere = false;
    d.presentAtArming = false;
    m_lastPulled = m_socket;
    m_socket = -1;
    m_pulledAt = m_t;
}

void LineSim::apply(const Action& a) {
    ++m_steps;
    switch (a.kind) {
    case Action::Wait: advance(m_t + a.ms); break;
    case Action::Connect: connect(a.arg); break;
    case Action::Pull: leave(); break;
    case Action::Swap:
        // A hand takes a device out and puts another in: not faster than a fifth of a second.
        leave();
        advance(m_t + a.ms);
        connect(0);
        break;
    case Action::PutBack:
        if (m_socket < 0 && m_lastPulled >= 0) {
            advance(std::max(m_t, m_pulledAt + 200));
            m_socket = std::exchange(m_lastPulled, -1);
        }
        break;
    case Action::Arm: {
        if (m_closed || m_line.armed()) break;
        // The window's batch: the configuration as it was prepared for the bar.
        m_batchVersions.push_back(m_prepared);
        const int batch = int(m_batchVersions.size()) - 1;
        m_line.prepared(batch, true, m_recordable);
        m_line.files(m_disk == m_prepared);
        const auto refusal = m_line.arm();
        if (refusal == production::LineRules::Refusal::Outdated) m_prepared = m_disk; // prepared again, shown
        if (refusal != production::LineRules::Refusal::None) break;
        if (m_disk != m_prepared) fail("a batch that differs from the files on disk was armed");
        m_port.arm(m_t, batch, image(m_prepared));
        // Unknown to the port: a device there, but for the one it is writing now.
        if (m_socket >= 0 && m_adapter && !(m_writing && m_write.device == m_socket))
            m_devices[size_t(m_socket)].presentAtArming = true;
        break;
    }
    case Action::Disarm:
        m_line.disarm();
        m_port.disarm(m_t);
        break;
    case Action::Stop:
        m_line.disarm();
        m_port.stop(m_t);
        m_startAll = false;
        break;
    case Action::StartAll: {
        if (m_closed) break;
        m_batchVersions.push_back(m_prepared);
        const int batch = int(m_batchVersions.size()) - 1;
        if (!m_line.armed()) m_line.prepared(batch, true, m_recordable);
        if (m_line.files(m_disk == batchVersion(m_line.batch()))) m_port.disarm(m_t);
        if (m_line.mayStartAll() != production::LineRules::Refusal::None || m_port.writing()) break;
        if (m_port.startAll(m_t, batch, image(m_prepared))) m_startAll = true;
        break;
    }
    case Action::Close:
        m_closed = true;
        m_line.disarm();
        m_port.end(m_t);
        break;
    case Action::Save:
        m_disk = m_nextVersion++;
        m_watchAt = m_t + 1 + a.ms % 1500;
        break;
    case Action::FilesBack:
        m_disk = m_prepared;
        m_watchAt = m_t + 1 + a.ms % 1500;
        break;
    case Action::RecordFails: m_recordFails = a.arg; break;
    case Action::AdapterGone: m_adapter = false; break;
    case Action::AdapterBack:
        // A port that saw its adapter go knows nothing of what is on the line now.
        if (!m_adapter && m_socket >= 0 && m_port.state() == PortState::Absent) m_devices[size_t(m_socket)].presentAtArming = true;
        m_adapter = true;
        break;
    case Action::Late:
        m_late = a.arg;
        m_lateMs = 130 + a.ms % 400; // after the wait, and maybe after the next frame
        break;
    case Action::Damaged: m_damaged = a.arg; break;
    case Action::Lost: m_lost = std::min(a.arg, 2); break;
    case Action::AckLost: m_ackLost = true; break;
    case Action::Kinds: break;
    }
}

void LineSim::fileWatcher() {
    // The line's look at its files, about once a second: changed while armed disarms it;
    // changed while not armed, the window prepares the batch on screen again.
    m_watchAt = -1;
    if (m_line.files(m_disk == batchVersion(m_line.batch()) || m_line.batch() == 0)) m_port.disarm(m_t);
    if (!m_line.armed() && !m_port.writing()) m_prepared = m_disk;
}

void LineSim::advance(Ms until) {
    while (m_t < until && m_failure.empty()) {
        if (m_watchAt >= 0 && m_watchAt <= m_t) fileWatcher();
        if (m_writing) {
            writeTick();
            continue;
        }
        const PortRules::Next n = m_port.next(m_t);
        if (n.todo == PortRules::Todo::Rest) {
            Ms to = std::min(until, std::max(n.at, m_t + 1));
            if (m_watchAt >= 0) to = std::min(to, std::max(m_watchAt, m_t + 1));
            m_t = to;
            continue;
        }
        if (n.todo == PortRules::Todo::Finish) {
            m_t = until;
            continue;
        }
        step();
    }
}

LineSim::Reply LineSim::exchange(Reply::What asked) {
    // One frame and its wait. Replies do not say what they answer: the first to arrive
    // within the wait is taken, whichever frame it answers; one that came before the
    // frame was sent is dropped then (and counted: a reply came late).
    Reply r;
    const Ms start = m_t;
    if (m_flight.what != Reply::None && m_flight.arrives <= start) {
        r.stale = true;
        m_flight = Reply{};
    }
    Reply own;
    if (m_socket >= 0 && m_adapter) {
        const Device& d = m_devices[size_t(m_socket)];
        own.what = asked;
        own.block = asked == Reply::Block ? d.block : QByteArray("PROTECTION-BLOCK");
        own.word = d.protectedWord ? 0x12345678 : int32_t(0xA55A5AA5u);
        own.damaged = m_damaged > 0 && asked == Reply::Protection;
        if (own.damaged) --m_damaged;
        // A line that loses replies whole loses at most two in a row: more is a dead device.
        if (m_lost > 0 && m_lostInRow < 2) {
            --m_lost;
            ++m_lostInRow;
            own.what = Reply::None;
        } else {
            m_lostInRow = 0;
        }
        own.arrives = start + Reply_Ms;
        if (own.what != Reply::None && m_late > 0) --m_late, own.arrives = start + m_lateMs;
    }
    const Ms end = start + Probe_Wait_Ms;
    const bool flightIn = m_flight.what != Reply::None && m_flight.arrives <= end;
    const bool ownIn = own.what != Reply::None && own.arrives <= end;
    if (flightIn && (!ownIn || m_flight.arrives <= own.arrives)) {
        // An earlier frame's reply, taken for this one's; this one's comes after it.
        Reply taken = std::exchange(m_flight, own);
        m_t = taken.arrives;
        taken.stale = r.stale;
        return taken;
    }
    if (ownIn) {
        m_t = own.arrives;
        own.stale = r.stale;
        return own;
    }
    if (own.what != Reply::None && m_flight.what == Reply::None) m_flight = own; // on its way still
    m_t = end;
    return r;
}

ProbeResult LineSim::probe() {
    const Reply got = exchange(Reply::Protection);
    ProbeResult p;
    p.stale = got.stale;
    if (got.what == Reply::None) {
        p.kind = got.stale ? ProbeResult::Kind::Late : ProbeResult::Kind::NoReply;
        return p;
    }
    if (got.damaged) {
        p.kind = ProbeResult::Kind::Damaged;
        return p;
    }
    p.kind = ProbeResult::Kind::Answered;
    // A configuration block's reply read as the protection block gives whatever word its bytes make.
    p.word = got.what == Reply::Protection ? got.word : int32_t(qHash(got.block) & 0x7FFFFFFF);
    p.writable = got.what == Reply::Protection && got.word == int32_t(0xA55A5AA5u);
    return p;
}

void LineSim::step() {
    ++m_steps;
    PortRules::Next n = m_port.next(m_t);
    switch (n.todo) {
    case PortRules::Todo::Probe:
        m_port.adapter(m_t, m_adapter);
        if (!m_adapter) {
            m_t += 1;
            return;
        }
        m_port.probed(m_t, probe());
        return;
    case PortRules::Todo::ReadBlock: {
        // The station takes a block only from a read with no earlier reply's characters in it.
        const Reply got = exchange(Reply::Block);
        if (got.what == Reply::None || got.stale || got.damaged) m_port.blockRead(m_t, std::nullopt);
        else m_port.blockRead(m_t, got.block);
        return;
    }
    case PortRules::Todo::Write: {
        // A record first: none, no frame.
        if (m_recordFails > 0 || !m_recordable) {
            if (m_recordFails > 0) --m_recordFails;
            m_port.recordFailed(m_t, "no record");
            m_t += 1;
            return;
        }
        // Only the armed (or started) batch, prepared from the files as they were.
        if (!n.ownInit && !m_line.armed()) fail("a write began on a line that is not armed");
        if (!n.ownInit && n.batch != m_line.batch()) fail("a write of a batch other than the armed one");
        if (n.ownInit && !m_startAll) fail("a Start all write nobody started");
        if (m_closed) fail("a write began after the station closed");
        m_port.writeStarted(m_t);
        m_writing = true;
        ++m_writesStarted;
        m_write = Write{};
        m_write.batch = n.batch;
        m_write.ownInit = n.ownInit;
        m_write.refuse = n.refuse;
        m_write.started = m_t;
        m_write.device = m_socket;
        m_write.record = int(m_records.size());
        m_records.push_back(Record{m_socket, m_writesStarted, Outcome::In_Progress});
        if (n.ownInit) m_startAll = false;
        if (m_socket >= 0 && !n.ownInit) {
            const Device& d = m_devices[size_t(m_socket)];
            if (d.presentAtArming) fail("device " + std::to_string(d.id) + " was on the line at arming and is written before it left");
            if (d.wholeHere) fail("device " + std::to_string(d.id) + " got the whole job and is written again without having left");
        }
        return;
    }
    case PortRules::Todo::Cancel:
    case PortRules::Todo::CutShort:
    case PortRules::Todo::Rest:
    case PortRules::Todo::Finish: return;
    }
}

void LineSim::endWrite(Outcome o, bool ok) {
    m_writing = false;
    Record& r = m_records[size_t(m_write.record)];
    r.outcome = o;
    // The record says what the device got: OK only for a device that got it all.
    if (ok) {
        if (m_write.device < 0 || m_socket != m_write.device) fail("a record says OK for a device that is not there");
        else {
            Device& d = m_devices[size_t(m_write.device)];
            d.block = image(batchVersion(m_write.batch));
            d.wholeBatch = m_write.batch;
            d.wholeHere = true;
            if (batchVersion(m_write.batch) < 0) fail("written with a batch that was never prepared");
        }
    }
    m_port.writeEnded(m_t, o, ok, {});
}

void LineSim::writeTick() {
    const PortRules::Next n = m_port.next(m_t);
    if (n.todo == PortRules::Todo::Cancel) return endWrite(Outcome::Cancelled, false);
    if (n.todo == PortRules::Todo::CutShort) return endWrite(Outcome::Unplugged, false);
    if (!m_adapter) return endWrite(Outcome::Unplugged, false);
    if (m_write.refuse) {
        m_t += Reply_Ms;
        return endWrite(Outcome::Protection, false);
    }
    if (m_write.ownInit && m_write.device < 0) {
        m_t += 1200;
        return endWrite(Outcome::Device_Not_Found, false);
    }
    m_t += Tick_Ms;
    if (m_t < m_write.silentUntil) return; // the worker waits for an acknowledgment that does not come
    const bool readingBack = m_write.progress >= Read_Back_From_Ms;
    if (m_socket < 0) {
        // The frame in flight went nowhere: a read is asked again soon, a write's
        // acknowledgment waited for long.
        m_write.silentUntil = m_t + (readingBack ? Read_Limit_Ms : Ack_Silence_Ms);
        return;
    }
    Device& d = m_devices[size_t(m_socket)];
    // Frames reach whatever device is on the socket now.
    if (m_socket != m_write.device) {
        if (!readingBack) {
            fail("device " + std::to_string(d.id) + " received frames of device " + std::to_string(m_write.device) +
                 "'s write and has no record of its own");
            return;
        }
        // Reads change nothing: the device now there answers with what it holds, and
        // the read-back differs from what was written.
        m_port.writeHeard(m_t);
        m_write.progress += Tick_Ms;
        if (m_write.progress >= Write_Ms) endWrite(Outcome::Error_After_Read, false);
        return;
    }
    d.gotFramesOfWrite = m_write.record;
    d.wholeHere = false;
    if (!readingBack) d.block = QByteArray("PARTIAL");
    if (m_ackLost) {
        m_ackLost = false;
        m_write.silentUntil = m_t + Ack_Silence_Ms;
        return;
    }
    m_port.writeHeard(m_t);
    m_write.progress += Tick_Ms;
    if (m_write.progress >= Write_Ms) endWrite(Outcome::OK, true);
}

} // namespace linesim
