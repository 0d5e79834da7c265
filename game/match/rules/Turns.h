#pragma once

// Which authored seats take part and in which order they play.
//
// The four seats are authored in a fixed order. A match of n seats uses the first n of
// them; with four, the turn-order positions hold the authored seats 0, 3, 1, 2. The turn
// runs backwards through the positions: 0, then n-1, n-2, ..., 1.

#include <vector>

namespace game::rules {

inline constexpr int kMinSeats = 2;
inline constexpr int kMaxSeats = 4;

// The number of seats a configuration value stands for: 2 to 4; anything else is brought
// into that range, so a bad stored or received value cannot index outside the four seats.
int ClampSeatCount(int numberOfPlayers);

// The authored seat index at each turn-order position.
std::vector<int> ActiveSeatOrder(int numberOfPlayers);

// The position that plays after `current` among `activeCount` positions.
int NextTurnIndex(int current, int activeCount);

}  // namespace game::rules
