// The line's rules on virtual time: a table of the faults a real line has shown,
// then generated lines by the thousand (a simulated line, tests/line_sim.h), each
// checked after every step for what the line promises.
#include "line_sim.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <cstdio>

using linesim::Action;
using linesim::LineSim;
using ::Outcome;

namespace {

Action wait(int ms) { return {Action::Wait, ms, 0}; }
Action act(Action::Kind k, int arg = 0, int ms = 0) { return {k, ms, arg}; }

std::string outcomes(const LineSim& sim) {
    std::string s;
    for (Outcome o : sim.outcomes()) s += (s.empty() ? "" : ", ") + text(o).toStdString();
    return s;
}

} // namespace

// Each row a line's day that once wrote a device twice, wrote one without a record,
// or left a half-written device without one; the records each must end with.
TEST(LineRules, TheLinesTable) {
    const struct {
        const char* what;
        std::vector<Action> script;
        const char* records;
    } rows[] = {
        {"a device on the line at arming whose first two replies come late is held",
         {act(Action::Connect), act(Action::Late, 2), act(Action::Arm), wait(8000)}, ""},
        {"a written device left on the line across Stop, one reply late at the new arming, is not written again",
         {act(Action::Arm), wait(2000), act(Action::Connect), wait(4000), act(Action::Stop), act(Action::Late, 1), act(Action::Arm), wait(8000)},
         "OK"},
        {"a device on the line at arming whose first three replies come late is held (a late reply taken for its block's)",
         {act(Action::Connect), act(Action::Late, 3), act(Action::Arm), wait(8000)}, ""},
        {"a late reply at arming taken for the block's, the block's own reply lost: held",
         {act(Action::Late, 1, 121), act(Action::Connect), act(Action::Arm), wait(251), act(Action::Lost, 1), wait(8000)}, ""},
        {"a write cut short, its device pulled and a protected one put in while its late reply comes: not taken for the new one's",
         {act(Action::AckLost), act(Action::Late, 3, 190), act(Action::Arm), act(Action::Swap, 0, 751), wait(2451), act(Action::Pull),
          act(Action::Connect, 2), wait(6000)},
         "Unplugged, PROTECTION"},
        {"a damaged first reply at arming is a device, held",
         {act(Action::Connect), act(Action::Damaged, 1), act(Action::Arm), wait(8000)}, ""},
        {"a file saved while not armed, armed before the watcher looked: refused, prepared again, then armed",
         {act(Action::Save, 0, 1400), act(Action::Arm), act(Action::Arm), wait(2000), act(Action::Connect), wait(4000)}, "OK"},
        {"disarmed by a file saved during a write, armed again before the write ends: refused, the old batch is never armed again",
         {act(Action::Arm), wait(2000), act(Action::Connect), wait(300), act(Action::Save, 0, 0), wait(100), act(Action::Arm),
          wait(2000), act(Action::Swap, 0, 500), wait(8000)},
         "OK"},
        {"a record that cannot be made: nothing written, and the device is not tried again while it stays",
         {act(Action::RecordFails, 1), act(Action::Arm), wait(2000), act(Action::Connect), wait(6000)}, ""},
        {"Stop during a write: it is cancelled, and no device after it is written",
         {act(Action::Arm), wait(2000), act(Action::Connect), wait(500), act(Action::Stop), wait(2000), act(Action::Swap, 0, 500), wait(6000)},
         "Cancelled"},
        {"unticked during a write: it ends, and nothing new is written",
         {act(Action::Arm), wait(2000), act(Action::Connect), wait(500), act(Action::Disarm), wait(2000), act(Action::Swap, 0, 500), wait(6000)},
         "OK"},
        {"a device pulled mid-write and replaced within the acknowledgment limit: cut short, the next one its own record",
         {act(Action::Arm), wait(2000), act(Action::Connect), wait(600), act(Action::Swap, 0, 3000), wait(8000)}, "Unplugged, OK"},
        {"a device pulled during its read-back and another put in within a second: the first record fails, the other is written with its own",
         {act(Action::Arm), wait(2000), act(Action::Connect), wait(1300), act(Action::Swap, 0, 300), wait(8000)}, "Error After Read, OK"},
        {"a device pulled mid-write and not replaced ends cut short, at once",
         {act(Action::Arm), wait(2000), act(Action::Connect), wait(600), act(Action::Pull), wait(4000)}, "Unplugged"},
        {"a device that only lost an acknowledgment and stayed: cut short, then written whole",
         {act(Action::Arm), wait(2000), act(Action::Connect), wait(300), act(Action::AckLost), wait(10000)}, "Unplugged, OK"},
        {"a device swapped faster than a second after its write is a new device",
         {act(Action::Arm), wait(2000), act(Action::Connect), wait(3000), act(Action::Swap, 0, 100), wait(5000)}, "OK, OK"},
        {"a protected device: its refusal recorded once, not again while it stays",
         {act(Action::Arm), wait(2000), act(Action::Connect, 2), wait(6000)}, "PROTECTION"},
        {"the adapter pulled and back with its written device: held",
         {act(Action::Arm), wait(2000), act(Action::Connect), wait(3000), act(Action::AdapterGone), wait(2000), act(Action::AdapterBack), wait(6000)},
         "OK"},
        {"closed during a write: cancelled, nothing after it",
         {act(Action::Arm), wait(2000), act(Action::Connect), wait(500), act(Action::Close), act(Action::Swap, 0, 2000), wait(5000)}, "Cancelled"},
    };
    for (const auto& row : rows) {
        LineSim sim;
        EXPECT_EQ(sim.run(row.script), "") << row.what;
        EXPECT_EQ(outcomes(sim), row.records) << row.what << "\n  " << linesim::describe(row.script);
    }
}

// The line's own refusals: never a batch whose files differ on disk or whose records
// cannot be kept, and Start all not while armed.
TEST(LineRules, TheLineRefusesWithAReason) {
    using R = production::LineRules::Refusal;
    production::LineRules line;
    EXPECT_EQ(line.arm(), R::NoBatch);
    line.prepared(1, true, false);
    EXPECT_EQ(line.arm(), R::NoRecord);
    line.prepared(2, true, true);
    line.files(false);
    EXPECT_EQ(line.arm(), R::Outdated);
    EXPECT_EQ(line.mayStartAll(), R::Outdated);
    line.files(true);
    EXPECT_EQ(line.arm(), R::None);
    EXPECT_EQ(line.mayStartAll(), R::Armed);
    EXPECT_TRUE(line.files(false)); // armed, and its files changed: disarm now
    EXPECT_FALSE(line.armed());
    line.record(false);
    line.files(true);
    EXPECT_EQ(line.arm(), R::NoRecord);
}

namespace {

rc::Gen<Action> genAction() {
    int total = 0;
    for (const linesim::Weight& w : linesim::actionWeights()) total += w.weight;
    // A draw shrinks towards the first kind (time passing), so a failing line shrinks to fewer deeds.
    const auto kind = rc::gen::map(rc::gen::inRange(0, total), [](int draw) {
        for (const linesim::Weight& w : linesim::actionWeights()) {
            if (draw < w.weight) return w.kind;
            draw -= w.weight;
        }
        return Action::Wait;
    });
    return rc::gen::apply([](Action::Kind k, int ms, int arg) { return Action{k, ms, arg}; }, kind,
                          rc::gen::inRange(0, linesim::Max_Action_Ms + 1),
                          rc::gen::inRange(0, linesim::Max_Action_Arg + 1));
}

} // namespace

namespace {

// What the generated lines cost, said once the program's tests have run.
struct Tried : ::testing::Environment {
    static inline long lines = 0, steps = 0;
    void TearDown() override {
        if (lines) std::printf("generated lines tried: %ld, %ld steps of the rules\n", lines, steps);
    }
};
const auto* const tried = ::testing::AddGlobalTestEnvironment(new Tried);

} // namespace

// Generated lines: whatever the operator, the devices, the adapter and the files
// do, every promise holds after every step. A failing line shrinks to a short one.
RC_GTEST_PROP(LineRules, EveryGeneratedLineKeepsItsPromises, ()) {
    const bool deviceAtStart = *rc::gen::arbitrary<bool>(), armedAtStart = *rc::gen::arbitrary<bool>();
    const auto script = linesim::startOfDay(deviceAtStart, armedAtStart, *rc::gen::container<std::vector<Action>>(genAction()));
    LineSim sim;
    const std::string failure = sim.run(script);
    ++Tried::lines;
    Tried::steps += long(sim.steps());
    RC_LOG() << linesim::describe(script) << "\n";
    RC_ASSERT(failure == std::string());
    RC_TAG(sim.writes() > 1 ? "several writes" : sim.writes() == 1 ? "one write" : "no write");
}
