#pragma once

// The short labels of the stake list ("2 K", "1 M"); any other amount is shown as its
// decimal number.

#include <string>

namespace game {

std::string StakeLabel(int amount);

// A coin amount in thousands or millions when it is a whole number of them ("8 K",
// "40 M"); otherwise its decimal number.
std::string ShortAmount(long long amount);

}  // namespace game
