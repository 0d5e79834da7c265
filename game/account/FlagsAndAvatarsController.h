#pragma once

// The avatar and flag lookups every screen uses: the built-in avatars by index, the flag
// picture and the country name by two-letter code (letter case ignored).

#include <string>
#include <vector>

#include "game/account/Avatars.h"
#include "game/account/Countries.h"

namespace game {

class FlagsAndAvatarsController {
 public:
    static FlagsAndAvatarsController& Instance() {
        static FlagsAndAvatarsController controller;
        return controller;
    }

    // The avatar pictures; index 0 is the default one.
    std::vector<std::string> avatars = [] {
        std::vector<std::string> names;
        for (int i = 0; i < kAvatarCount; ++i) names.push_back(AvatarSpriteName(i));
        return names;
    }();

    // An index outside the avatars (negative, or past the end) gives avatar 0.
    std::string avatarForIndex(int index) const { return AvatarSpriteName(index); }
    std::string flagForCountryCode(const std::string& code) const { return FlagSpriteName(code); }
    std::string nameForCountryCode(const std::string& code) const { return CountryName(code); }
};

}  // namespace game
