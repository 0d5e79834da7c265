#pragma once

// Version texts such as "1.2.3", read part by part. Each part between dots is a 32-bit
// decimal integer (white space and a sign around it are allowed); a part that is not one
// counts as 0 and marks the text as unreadable. Versions compare part by part as numbers, a
// missing part counting as 0: 1.2.3 is older than 1.3, 1.10 newer than 1.9, 2.0 equals 2.

#include <string>
#include <string_view>
#include <vector>

namespace game {

struct VersionNumber {
    std::vector<int> parts;
    bool parsingFailed = false;

    static VersionNumber Parse(std::string_view text);
    // The parts joined by dots ("1.2.3"), as the log shows them.
    std::string ToString() const;
};

// Negative when `a` is older than `b`, zero when they are equal, positive when newer.
int CompareVersions(const VersionNumber& a, const VersionNumber& b);

}  // namespace game
