/*
 * Turns coin amounts into short text, StakeLabel from a fixed table and ShortAmount by division.
 */
#include "game/setup/StakeLabels.h"

namespace game {

std::string StakeLabel(int amount) {
    switch (amount) {
        case 2000:
            return "2 K";
        case 5000:
            return "5 K";
        case 10000:
            return "10 K";
        case 50000:
            return "50 K";
        case 250000:
            return "250 K";
        case 1000000:
            return "1 M";
        case 5000000:
            return "5 M";
        case 10000000:
            return "10 M";
        default:
            return std::to_string(amount);
    }
}

std::string ShortAmount(long long amount) {
    // Zero divides evenly and would read "0 M" without the first test. Millions come before
    // thousands, or 2000000 would give "2000 K"; 1500000 does give "1500 K".
    if (amount != 0 && amount % 1000000 == 0) return std::to_string(amount / 1000000) + " M";
    if (amount != 0 && amount % 1000 == 0) return std::to_string(amount / 1000) + " K";
    return std::to_string(amount);
}

}  // namespace game
