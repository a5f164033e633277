// The line's rules tried over many generated lines (the simulator of the tests,
// fed from a seeded random source instead of the property test's): how many lines
// a second it decides, and that every one keeps the line's promises.
//   bench_line_rules [lines] [seed]      (1000000 lines by default)
// Last line: lines=N lines_per_s=R steps_per_s=S with_writes_pct=W broken=B
//   B: lines that broke a promise (the first ten printed, each shrunk); 0 expected
#include "line_sim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// A broken line made as short as it stays broken: each action left out in turn, for
// as long as one can be (what a property test's shrinking does).
std::vector<linesim::Action> shrunk(std::vector<linesim::Action> script) {
    for (bool less = true; less;) {
        less = false;
        for (size_t i = 0; i < script.size(); ++i) {
            std::vector<linesim::Action> shorter = script;
            shorter.erase(shorter.begin() + long(i));
            if (!linesim::LineSim().run(shorter).empty()) {
                script = std::move(shorter);
                less = true;
                --i;
            }
        }
    }
    return script;
}

} // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 74390;
    std::mt19937_64 random(seed);
    std::vector<double> weights;
    for (const linesim::Weight& w : linesim::actionWeights()) weights.push_back(w.weight);
    std::discrete_distribution<size_t> kind(weights.begin(), weights.end());
    std::uniform_int_distribution<int> length(0, 80), ms(0, linesim::Max_Action_Ms), arg(0, linesim::Max_Action_Arg);
    std::bernoulli_distribution half(0.5);

    long broken = 0, withWrites = 0;
    long long steps = 0, actions = 0;
    double generating = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < lines; ++i) {
        const auto g0 = std::chrono::steady_clock::now();
        std::vector<linesim::Action> acts(size_t(length(random)));
        for (linesim::Action& a : acts) a = {linesim::actionWeights()[kind(random)].kind, ms(random), arg(random)};
        const bool device = half(random), armed = half(random);
        const std::vector<linesim::Action> script = linesim::startOfDay(device, armed, std::move(acts));
        generating += std::chrono::duration<double>(std::chrono::steady_clock::now() - g0).count();
        linesim::LineSim sim;
        const std::string failure = sim.run(script);
        steps += sim.steps();
        actions += static_cast<long long>(script.size());
        withWrites += sim.writes() > 0;
        if (!failure.empty() && ++broken <= 10) {
            const std::vector<linesim::Action> least = shrunk(script);
            std::printf("broken: %s\n  line %ld, shrunk: %s\n", linesim::LineSim().run(least).c_str(), i,
                        linesim::describe(least).c_str());
        }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld lines, %lld actions, %lld steps of the rules in %.2f s (%.2f s of it generating)\n", lines, actions, steps, s,
                generating);
    std::printf("lines=%ld lines_per_s=%.0f steps_per_s=%.0f with_writes_pct=%.1f broken=%ld\n", lines, lines / s, steps / s,
                100.0 * withWrites / double(std::max(lines, 1L)), broken);
    return broken ? 1 : 0;
}
