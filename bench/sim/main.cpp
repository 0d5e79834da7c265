// Full four-seat Classic matches per core-second on the real match code, with every seat
// played by the computer, in this one process.
//
// The baseline, measured in the same run, plays the same matches as the game itself would:
// every frame at 60 a second, no jumps over idle stretches. The simulator's own pace
// (quorlan-sim --jobs 1: 30 frames a second while a pawn walks, jumps to the next due call
// otherwise) is measured against it.
// The goal is at least 100 matches per core-second.

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "engine/log/Log.h"
#include "tools/sim/Simulator.h"

namespace {

struct Run {
    double seconds = 0;
    double framesPerMatch = 0;
    int ended = 0;
};

Run Measure(int matches, bool skipIdle) {
    Run r;
    long long frames = 0;
    const std::clock_t start = std::clock();
    for (int m = 0; m < matches; ++m) {
        sim::MatchSettings s;
        s.seed = 1 + static_cast<std::uint64_t>(m);
        s.seats = 4;
        s.skipIdle = skipIdle;
        // The baseline is the game's own pace: every frame at 60 a second.
        if (!skipIdle) s.frameSeconds = 1.0f / 60.0f;
        const sim::MatchOutcome o = sim::PlayMatch(s, nullptr);
        frames += o.frames;
        r.ended += o.ended ? 1 : 0;
    }
    r.seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    r.framesPerMatch = static_cast<double>(frames) / matches;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int matches = argc > 1 ? std::atoi(argv[1]) : 200;
    const int baselineMatches = argc > 2 ? std::atoi(argv[2]) : 10;
    if (matches <= 0 || baselineMatches <= 0) {
        std::fprintf(stderr, "usage: %s [matches] [baseline matches]\n", argv[0]);
        return 2;
    }
    engine::log::SetLevel("warn");
    const Run baseline = Measure(baselineMatches, false);
    const Run fast = Measure(matches, true);
    const double baseRate = baselineMatches / baseline.seconds;
    const double rate = matches / fast.seconds;
    std::printf("4-seat Classic, one core\n");
    std::printf("matches per core-second (CPU time of this process)\n");
    std::printf("baseline (every frame) %8.1f matches/s  %9.0f frames/match  (%d of %d ended)\n",
                baseRate, baseline.framesPerMatch, baseline.ended, baselineMatches);
    std::printf("simulator (idle jumps) %8.1f matches/s  %9.0f frames/match  (%d of %d ended)\n",
                rate, fast.framesPerMatch, fast.ended, matches);
    std::printf("ratio                  %8.1fx\n", rate / baseRate);
    std::printf("goal 100 matches per core-second: %s\n", rate >= 100 ? "met" : "NOT met");
    return 0;
}
