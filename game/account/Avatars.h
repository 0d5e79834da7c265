#pragma once

// The built-in avatars: pictures "avatars/avatar_00.png" to "avatars/avatar_15.png", index 0
// being the default. An index from outside (the backend, another player) that names no
// avatar, negative or past the end, gives avatar 0.

#include <cstdio>
#include <string>

namespace game {

inline constexpr int kAvatarCount = 16;

inline std::string AvatarSpriteName(int index) {
    if (index < 0 || index >= kAvatarCount) index = 0;
    char name[32];
    std::snprintf(name, sizeof name, "avatars/avatar_%02d.png", index);
    return name;
}

}  // namespace game
