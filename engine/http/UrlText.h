#pragma once

// Small text helpers for building request addresses and reading reply fields.

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Percent-encodes a value for use as one query component (RFC 3986): letters, digits and
// "-._~" stay, every other byte becomes %XX, so "a b&c=d" arrives as one value.
std::string PercentEncodeQueryValue(std::string_view value);

// A plain decimal integer of 32 bits: an optional '-' and digits, nothing else. Empty
// text, other characters and values out of range give nothing.
std::optional<int> ParseDecimalInt(std::string_view text);

}  // namespace engine
