/*
 * Reads stored choices and builds ownership keys, turning a bad choice into entry 0.
 */
#include "game/economy/Catalogue.h"

#include <cstdio>

#include "engine/prefs/Prefs.h"

namespace game::catalogue {

bool IsEntry(int index) {
    return index >= 0 && index < kEntries;
}

int StoredChoice(const std::string& key) {
    if (!engine::Prefs::IsOpen()) return 0;
    const int value = engine::Prefs::Instance().GetInt(key, 0);
    return IsEntry(value) ? value : 0;
}

std::string OwnedKey(const std::string& key, int index) {
    char digits[8];
    // Pads to two digits, so entry 1 of "Theme" gives "Theme01Bought".
    std::snprintf(digits, sizeof digits, "%02d", index);
    return key + digits + "Bought";
}

}  // namespace game::catalogue
