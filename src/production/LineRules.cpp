#include "production/LineRules.h"

#include <algorithm>

// The port's rules, state by state (N unanswered probes and S silent: PortLimits).
//
//   state        event                                   becomes      and does
//   any          arm                                     Checking     probes at once (a write in progress ends first)
//   Checking     any reply: whole, damaged or late       Held         learns the device's word and block (a clean
//                                                                     whole reply on a clean line; else later)
//   Checking     N unanswered probes, S silent           Waiting
//   Waiting      a whole reply, and another at once      Writing      opens a record, then writes (protected: records why not)
//                saying the same
//   Waiting      two damaged replies                     Writing      records the refusal (its word could not be read)
//   Waiting      a late reply                            Waiting      probes again; nothing is written until the line
//                                                                     has been clean a while
//   Held, Done   a late or damaged reply, or one after   (stays)      the device is still there; what was learned
//                unanswered probes                                    or suggested is forgotten (a late reply may
//                                                                     have been taken for another's), and nothing
//                                                                     is learned or decided for settleMs
//   Held, Done   two clean replies with another word     Writing      another device
//   Held         its block differs from the one learned, Writing      another device, swapped in faster than S
//                and the next clean reply has its word
//   Done (OK)    its block no longer holds the image,    Writing      another device, swapped in faster than S
//                and the next clean reply has its word
//   (a word or a block is learned only once a clean reply after it agrees)
//   Done (cut)   a clean reply, the line clean a while   Writing      a write cut short is done again from the start
//   Held, Done   N unanswered probes, S silent           Waiting
//   Writing      silent for writeSilence                 (stays)      cuts the write short; its record says so
//   Writing      failed after a silence of replyGap      Done         whatever answers next is written from the start
//                                                                     (another device may have answered its read-back)
//   Writing      ended                                   Done         the result stays while the device does
//   Writing      ended, disarmed or Start all            Off          the result stays, no longer watched
//   any          the adapter gone                        Absent       (NoSuchPort if it never was there)
//   Absent       the adapter back                        Checking
//   PortError    a probe answered on the port again      Checking
//   any          record cannot be made                   Done         nothing sent: FAILED, not recorded
//   any          disarm                                  Off          the last result stays, no longer watched
//   any          Stop                                    Off          the write in progress is cancelled; none begins
namespace production {

void PortRules::show(PortState s, bool keepResult) {
    m_shown.state = s;
    if (!keepResult) {
        m_shown.result = Outcome::In_Progress;
        m_shown.ok = false;
        m_shown.reason.clear();
        m_shown.watched = true;
    }
}

void PortRules::heard(Ms) {
    m_missed = 0;
    m_silentSince = -1;
}

bool PortRules::provenEmpty(Ms now) {
    ++m_missed;
    if (m_silentSince < 0) m_silentSince = now;
    return m_missed >= m_limits.missedProbesToEmpty && now - m_silentSince >= m_limits.silenceToEmptyMs;
}

void PortRules::unsure(Ms now) {
    m_lastUnsure = now;
    m_suspect = Suspect::None;
    m_candidateWord = -1;
    m_shownWord = -1;
    m_wordTentative = false;
    m_blockTentative = false;
    m_heldBlock.reset();
    m_look = Look::Nothing;
}

bool PortRules::settled(Ms now) const { return now - m_lastUnsure >= m_limits.settleMs; }

void PortRules::undecided(Ms now) {
    show(PortState::Checking);
    m_missed = 0;
    m_silentSince = -1;
    m_shownWord = -1;
    m_heldBlock.reset();
    m_lastOk = false;
    m_anyIsNew = false;
    m_look = Look::Nothing;
    m_nextProbe = now;
    m_suspect = Suspect::None;
    m_candidateWord = -1;
    m_blockTentative = false;
}

void PortRules::writeNow(const ProbeResult& p, bool ownInit) {
    m_writeDue = true;
    m_armedDuringWrite = false;
    m_ownInit = ownInit;
    m_refuse = !(p.kind == ProbeResult::Kind::Answered && p.writable);
    m_writeBatch = m_batch;
    m_writeImage = m_image;
    m_watchAfter = !ownInit;
    m_shownWord = p.word;
    m_look = Look::Nothing;
    m_suspect = Suspect::None;
    m_candidateWord = -1;
    m_blockTentative = false;
    m_wordTentative = false;
    m_confirming = false;
}

void PortRules::arm(Ms now, int batch, const QByteArray& image) {
    if (m_ending || (m_armed && batch == m_batch)) return;
    m_armed = true;
    m_batch = batch;
    m_image = image;
    m_watchAfter = true;
    if (writing()) {
        // It ends with the batch it began with; its device is then held, and what else
        // is on the line now is unknown: a write cut short is not done again by itself.
        m_armedDuringWrite = true;
        return;
    }
    undecided(now);
}

void PortRules::disarm(Ms) {
    m_armed = false;
    if (m_writeDue && !m_ownInit) m_writeDue = false; // not begun: never begins
    if (m_shown.state == PortState::Writing) return;   // ends with its batch
    if (m_writeDue) return;                             // Start all's write is not plug-and-write's
    const bool result = m_shown.result != Outcome::In_Progress;
    show(PortState::Off, result);
    m_shown.watched = false;
    m_look = Look::Nothing;
}

void PortRules::stop(Ms now) {
    m_writeDue = false;
    disarm(now);
    if (m_shown.state == PortState::Writing) m_cancel = true;
}

bool PortRules::startAll(Ms now, int batch, const QByteArray& image) {
    if (m_armed || writing() || m_ending) return false;
    (void)now;
    m_batch = batch;
    m_image = image; // what the device will hold, told from another's block later
    writeNow(ProbeResult{ProbeResult::Kind::Answered, -1, true}, true);
    return true;
}

void PortRules::end(Ms now) {
    m_ending = true;
    stop(now);
}

void PortRules::adapter(Ms now, bool present) {
    if (writing()) return; // a write on a port that went ends by itself (Unplugged)
    if (present) {
        const bool wasAway = m_shown.state == PortState::Absent || m_shown.state == PortState::NoSuchPort;
        m_everSeen = true;
        if (m_armed && wasAway) undecided(now); // whatever is on it now is held like a device found at arming
        return;
    }
    if (!m_armed) return;
    show(m_everSeen ? PortState::Absent : PortState::NoSuchPort, m_everSeen);
    m_look = Look::Nothing;
    m_nextProbe = now + m_limits.absentRecheckMs;
}

void PortRules::portRefused(Ms now, const QString& reason) {
    if (!m_armed || writing()) return;
    show(PortState::PortError);
    m_shown.reason = reason;
    m_look = Look::Nothing;
    m_nextProbe = now + m_limits.absentRecheckMs;
}

void PortRules::probed(Ms now, const ProbeResult& p) {
    if (!m_armed || writing() || m_ending) return; // a probe that ended after a disarm says nothing
    m_nextProbe = std::max(now, m_nextProbe + m_limits.probePeriodMs);
    using K = ProbeResult::Kind;
    if (m_shown.state == PortState::PortError || m_shown.state == PortState::Absent ||
        m_shown.state == PortState::NoSuchPort)
        undecided(now);
    switch (m_shown.state) {
    case PortState::Checking:
        if (p.kind == K::NoReply) {
            if (provenEmpty(now)) show(PortState::Waiting);
            return;
        }
        // Any reply, however late or damaged: a device was on the line when it was armed.
        // A clean whole one gives its word and what it holds (nothing of ours was on its
        // way before it); otherwise they are learned from the clean replies that follow.
        // A reply after probes that went unanswered: one of those may have come late and
        // be taken for this one's.
        if (p.kind != K::Answered || p.stale || m_missed > 0) unsure(now);
        heard(now);
        show(PortState::Held);
        m_shownWord = p.kind == K::Answered && settled(now) ? p.word : -1;
        m_wordTentative = m_shownWord != -1; // a reply from before arming may still have been on its way
        m_look = m_shownWord != -1 ? Look::LearnHeld : Look::Nothing;
        return;
    case PortState::Waiting: {
        // A device on a line proven empty: written once a second reply, asked at once,
        // says the same (a reply still on its way from a device that came and went in
        // between would otherwise be taken for the new one's, its protection with it).
        const bool confirming = std::exchange(m_confirming, false);
        if (p.kind == K::Late || p.stale) unsure(now);
        if (p.kind == K::NoReply || p.kind == K::Late || p.stale || !settled(now)) return;
        if (confirming && p.kind == m_confirmProbe.kind && p.word == m_confirmProbe.word) {
            writeNow(p, false);
            return;
        }
        m_confirming = true;
        m_confirmProbe = p;
        m_nextProbe = now;
        return;
    }
    case PortState::Held:
    case PortState::Done: {
        if (p.kind == K::NoReply) {
            if (provenEmpty(now)) show(PortState::Waiting);
            return;
        }
        const bool afterSilence = m_missed > 0;
        heard(now);
        if (m_anyIsNew) {
            // Written from the start, once a reply is surely its own (a late one may be
            // the reply of the device that went).
            if (p.kind == K::Late || p.stale || afterSilence) unsure(now);
            else if (settled(now)) writeNow(p, false);
            return;
        }
        if (p.kind != K::Answered || p.stale || afterSilence) {
            // Late or damaged: the same device, still there. And a reply that came after
            // its wait (or after probes that went unanswered) may have been taken for the
            // next frame's (replies do not say what they answer): nothing learned or
            // suggested since is kept, and nothing is learned or decided until the line
            // has been clean for a while.
            unsure(now);
            return;
        }
        if (!settled(now)) return;
        // A clean whole reply. What the exchange before it suggested stands only if this
        // one agrees: a reply taken for another frame's leaves its own to come after it.
        if (m_shownWord == -1) {
            // Its word, once two clean replies in a row give the same; then what it holds.
            if (p.word != std::exchange(m_candidateWord, p.word)) return;
            m_shownWord = p.word;
            m_candidateWord = -1;
            if (!m_lastOk) m_look = Look::LearnHeld;
            return;
        }
        if (std::exchange(m_wordTentative, false) && p.word != m_shownWord) {
            // What was learned at arming is not this device's: learned again.
            m_shownWord = -1;
            m_candidateWord = p.word;
            m_heldBlock.reset();
            m_blockTentative = false;
            return;
        }
        const Suspect suspect = std::exchange(m_suspect, Suspect::None);
        if (p.word != m_shownWord) {
            // Another device, once a second clean reply gives the same other word.
            if (suspect == Suspect::Word && p.word == m_suspectWord) writeNow(p, false);
            else m_suspect = Suspect::Word, m_suspectWord = p.word;
            m_blockTentative = false;
            m_heldBlock.reset();
            return;
        }
        if (suspect == Suspect::Block) {
            writeNow(p, false); // its block differed, and the device answers cleanly as before
            return;
        }
        m_blockTentative = false; // learned from a read that nothing since has put in doubt
        if (m_lastOk) m_look = Look::CheckWritten;
        else if (m_heldBlock) m_look = Look::CheckHeld;
        else m_look = Look::LearnHeld;
        return;
    }
    default: return;
    }
}

void PortRules::blockRead(Ms now, const std::optional<QByteArray>& block) {
    const Look look = std::exchange(m_look, Look::Nothing);
    if (!m_armed || writing() || m_ending) return;
    switch (look) {
    // A block is taken as the device's only once the next probe answers cleanly; one that
    // could not be read cleanly says the line is not.
    case Look::LearnHeld:
        if (!block) unsure(now);
        m_heldBlock = block;
        m_blockTentative = bool(block);
        return;
    case Look::CheckWritten:
        if (!block) unsure(now);
        else if (!block->startsWith(m_doneImage)) m_suspect = Suspect::Block;
        return;
    case Look::CheckHeld:
        if (!block) unsure(now);
        else if (m_heldBlock && *block != *m_heldBlock) m_suspect = Suspect::Block;
        return;
    case Look::Nothing: return;
    }
}

void PortRules::recordFailed(Ms now, const QString& why) {
    if (!m_writeDue) return;
    m_writeDue = false;
    // Nothing was sent. The device stays unwritten on the line and is held until it
    // leaves: without a record there is no write.
    show(m_watchAfter && m_armed ? PortState::Done : PortState::Off);
    m_shown.result = Outcome::Error;
    m_shown.ok = false;
    m_shown.reason = why;
    m_shown.watched = m_watchAfter && m_armed;
    m_lastOk = false;
    m_anyIsNew = false;
    m_shownWord = -1;
    m_heldBlock.reset();
    heard(now);
    if (m_ending) m_armed = false;
}

void PortRules::writeStarted(Ms now) {
    if (!m_writeDue) return;
    m_writeDue = false;
    show(PortState::Writing);
    m_lastHeard = now;
    m_longestSilence = 0;
    m_cutShort = m_cancel = m_cancelAsked = false;
}

void PortRules::writeHeard(Ms now) {
    m_longestSilence = std::max(m_longestSilence, now - m_lastHeard);
    m_lastHeard = std::max(m_lastHeard, now);
}

void PortRules::writeEnded(Ms now, Outcome outcome, bool ok, const QString& reason) {
    if (m_shown.state != PortState::Writing) return;
    const bool cut = m_cutShort && !m_cancel;
    const bool cutShort = cut || outcome == Outcome::Cancelled || outcome == Outcome::Unplugged || outcome == Outcome::Interrupted;
    ++(ok                                      ? m_counts.ok
       : cutShort                              ? m_counts.cancelled
       : outcome == Outcome::Device_Not_Found  ? m_counts.noDevice
                                               : m_counts.failed);
    const bool watched = m_armed && m_watchAfter && !m_ending;
    show(watched ? PortState::Done : PortState::Off);
    m_shown.result = outcome;
    m_shown.ok = ok;
    m_shown.reason = reason;
    m_shown.watched = watched;
    m_lastOk = ok;
    m_doneImage = m_writeImage; // what the device on show holds, whatever batch is armed now
    m_heldBlock.reset();
    if (!ok) m_shownWord = -1; // learned again from its next whole reply
    // It may have gone: whatever answers is written from the start, unless the line was
    // armed while it ran (then what answers may be a device that was there at arming).
    // So too after a write that failed once the line had fallen silent longer than a
    // live device ever is: another device may have answered its read-back.
    const bool gapped = !ok && outcome != Outcome::Cancelled && std::max(m_longestSilence, now - m_lastHeard) >= m_limits.replyGapMs;
    m_anyIsNew = (cut || gapped) && !std::exchange(m_armedDuringWrite, false);
    m_look = Look::Nothing;
    heard(now);
    m_nextProbe = now;
    m_cutShort = m_cancel = false;
}

PortRules::Next PortRules::next(Ms now) {
    Next n;
    if (m_shown.state == PortState::Writing) {
        if (m_cancel && !m_cancelAsked) {
            m_cancelAsked = true;
            n.todo = Todo::Cancel;
            return n;
        }
        m_longestSilence = std::max(m_longestSilence, now - m_lastHeard);
        if (!m_cutShort && now - m_lastHeard >= m_limits.writeSilenceMs) {
            m_cutShort = true;
            n.todo = Todo::CutShort;
            return n;
        }
        n.at = m_cutShort ? now + 100 : m_lastHeard + m_limits.writeSilenceMs;
        return n;
    }
    if (m_writeDue) {
        n.todo = Todo::Write;
        n.batch = m_writeBatch;
        n.refuse = m_refuse;
        n.ownInit = m_ownInit;
        return n;
    }
    if (m_ending) {
        n.todo = Todo::Finish;
        return n;
    }
    if (!m_armed) {
        n.at = now + 100;
        return n;
    }
    if (m_look != Look::Nothing) {
        n.todo = Todo::ReadBlock;
        return n;
    }
    if (m_nextProbe > now) {
        n.at = m_nextProbe;
        return n;
    }
    n.todo = Todo::Probe;
    return n;
}

// -- the line

void LineRules::prepared(int batch, bool ready, bool recordable) {
    m_batch = batch;
    m_ready = ready;
    m_recordable = recordable;
    m_outdated = false;
}

void LineRules::record(bool keepable) { m_recordOpen = keepable; }

bool LineRules::files(bool asPrepared) {
    m_outdated = !asPrepared;
    if (!m_outdated || !m_armed) return false;
    m_armed = false;
    return true;
}

LineRules::Refusal LineRules::mayArm() const {
    if (!m_batch || !m_ready) return Refusal::NoBatch;
    if (m_outdated) return Refusal::Outdated;
    if (!m_recordable || !m_recordOpen) return Refusal::NoRecord;
    return Refusal::None;
}

LineRules::Refusal LineRules::mayStartAll() const { return m_armed ? Refusal::Armed : mayArm(); }

LineRules::Refusal LineRules::arm() {
    const Refusal r = mayArm();
    if (r == Refusal::None) m_armed = true;
    return r;
}

} // namespace production
