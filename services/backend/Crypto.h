#pragma once

// The secrets the backend hands out and checks: random tokens, their SHA-256, and a
// comparison that takes the same time wherever two texts differ.

#include <string>
#include <string_view>

namespace quorlan::backend {

// Lowercase hex of n bytes from the system's secure random source.
std::string RandomHex(size_t bytes);

// A draw from [0, bound) using the secure random source, without modulo bias.
unsigned RandomBelow(unsigned bound);

// Lowercase hex SHA-256 of the text.
std::string Sha256Hex(std::string_view text);

// Compares two texts in time that depends only on their lengths.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace quorlan::backend
