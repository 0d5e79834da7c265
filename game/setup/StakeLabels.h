#pragma once

// The short labels of the stake list ("2 K", "1 M"); any other amount is shown as its
// decimal number.

#include <string>

namespace game {

std::string StakeLabel(int amount);

}  // namespace game
