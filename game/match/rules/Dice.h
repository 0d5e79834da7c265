#pragma once

// The dice's face table and the two-sixes limit of a turn.
//
// A roll picks one of seven equally likely entries, so a 6 comes with probability 2/7.
// Once the values drawn since the last clear hold two sixes, a 6 is drawn again, so the
// third roll of a turn is one of 1 to 5.

#include <algorithm>
#include <array>
#include <span>

namespace game::rules {

inline constexpr std::array<int, 7> kDiceFaces{1, 2, 3, 4, 5, 6, 6};

inline bool HasTwoSixes(std::span<const int> history) {
    return std::count(history.begin(), history.end(), 6) > 1;
}

// `rng.Range(min, maxExclusive)` must give a uniform integer, as engine::Random does.
template <typename Rng>
int DrawDiceValue(Rng& rng, std::span<const int> history) {
    const int size = static_cast<int>(kDiceFaces.size());
    int value = kDiceFaces[static_cast<std::size_t>(rng.Range(0, size))];
    while (value == 6 && HasTwoSixes(history)) {
        value = kDiceFaces[static_cast<std::size_t>(rng.Range(0, size))];
    }
    return value;
}

// The row of values shown under a dice: the values themselves while there are 1 to 4 of
// them, nothing with more (the row has four places).
inline constexpr int kValueRowPlaces = 4;
inline int VisibleValueCount(std::size_t values) {
    return values <= static_cast<std::size_t>(kValueRowPlaces) ? static_cast<int>(values) : 0;
}

}  // namespace game::rules
