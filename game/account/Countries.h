#pragma once

// Country names by two-letter code (ISO 3166-1 alpha-2, English short names), looked up
// ignoring letter case. Codes that name no country, the backend's unknown "XX" among them,
// give "No Country" (in the player's language, as the names are).

#include <string>
#include <string_view>

namespace game {

inline constexpr const char* kNoCountry = "No Country";

std::string CountryName(std::string_view code);

// The code in lower case, as the flag pictures are named; empty unless it is two letters.
std::string FlagCode(std::string_view code);
// The flag picture of a code ("flags/pk.png" for "PK"); empty for a code that is not two
// letters. A code without a picture gives a name that no picture has, so nothing shows.
std::string FlagSpriteName(std::string_view code);

}  // namespace game
