#pragma once

// The two catalogues of looks: board themes and pawn sets, seven entries each, entry 0 the
// free default. The choice of each lives in the preference store ("Theme", "Token"), and
// ownership of entry k under "<key><two digits>Bought" ("Theme01Bought" … "Token06Bought").

#include <string>

namespace game::catalogue {

inline constexpr int kEntries = 7;
inline constexpr const char* kThemeKey = "Theme";
inline constexpr const char* kTokenKey = "Token";

bool IsEntry(int index);
// The stored choice under `key`: 0 when it is absent, not a number or not an entry.
int StoredChoice(const std::string& key);
// "Theme01Bought" for ("Theme", 1).
std::string OwnedKey(const std::string& key, int index);

}  // namespace game::catalogue
