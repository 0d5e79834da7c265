#pragma once

// Plays whole matches between computer seats on the real match code and a virtual clock,
// as fast as the CPU allows: frames are simulated one by one while something animates,
// and the clock jumps straight to the next due call while nothing does.

#include <cstdint>
#include <ostream>

#include "game/match/rules/MatchTypes.h"

namespace sim {

struct MatchSettings {
    std::uint64_t seed = 1;
    int seats = 4;
    game::GameMode mode = game::GameMode::Classic;
    int prize = 100;
    float frameSeconds = 1.0f / 30.0f;
    // Whether the clock may jump over idle stretches.
    bool skipIdle = true;
    // A match that has not shown its results after this much game time has failed.
    double maxGameSeconds = 36000;
};

struct MatchOutcome {
    bool ended = false;
    bool draw = false;  // ended because no pawn could move any more
    int turns = 0;      // turns that ended
    int rolls = 0;
    int moves = 0;  // moves and pawns leaving the yard
    int captures = 0;
    std::int64_t frames = 0;
    double gameSeconds = 0;
};

// Plays one match; writes its log lines to `log` when given.
MatchOutcome PlayMatch(const MatchSettings& settings, std::ostream* log);

}  // namespace sim
