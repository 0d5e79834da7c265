/*
 * Maps a player count to the seats in play and steps the turn backwards through their positions.
 */
#include "game/match/rules/Turns.h"

#include <algorithm>

namespace game::rules {

int ClampSeatCount(int numberOfPlayers) {
    return std::clamp(numberOfPlayers, kMinSeats, kMaxSeats);
}

std::vector<int> ActiveSeatOrder(int numberOfPlayers) {
    switch (ClampSeatCount(numberOfPlayers)) {
        case 2:
            return {0, 1};
        case 3:
            return {0, 1, 2};
        default:
            return {0, 3, 1, 2};
    }
}

int NextTurnIndex(int current, int activeCount) {
    if (activeCount <= 0) return 0;
    // Position 0 and out-of-range values restart from the top: with four positions, 0 gives 3.
    const int from = (current <= 0 || current > activeCount) ? activeCount : current;
    return from - 1;
}

}  // namespace game::rules
