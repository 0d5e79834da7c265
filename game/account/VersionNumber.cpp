/*
 * Turns a version text into a list of integers and compares two such lists. Parse cuts at the dots
 * and lets ParsePart judge each piece; a bad piece sets parsingFailed but keeps its place in the
 * list. CompareVersions ignores that flag, so callers must check it themselves.
 */
#include "game/account/VersionNumber.h"

#include <algorithm>
#include <charconv>

namespace game {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// One part: optional white space, an optional sign, digits, optional white space.
bool ParsePart(std::string_view part, int& value) {
    while (!part.empty() && IsSpace(part.front())) part.remove_prefix(1);
    while (!part.empty() && IsSpace(part.back())) part.remove_suffix(1);
    // std::from_chars accepts a minus sign but no plus sign.
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return false;
    const char* end = part.data() + part.size();
    auto [ptr, ec] = std::from_chars(part.data(), end, value);
    // Requiring the end of the part refuses "3b", and the error code refuses numbers too large for
    // an int.
    return ec == std::errc() && ptr == end;
}

}  // namespace

VersionNumber VersionNumber::Parse(std::string_view text) {
    VersionNumber version;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        int value = 0;
        if (!ParsePart(part, value)) {
            version.parsingFailed = true;
            // Needed because "3b" has already stored 3 in value before being refused.
            value = 0;
        }
        version.parts.push_back(value);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return version;
}

std::string VersionNumber::ToString() const {
    if (parts.empty()) return "0";
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '.';
        out += std::to_string(parts[i]);
    }
    return out;
}

// The first difference decides: 1.4 against 1.4.2 compares 0 with 2 in the third place and gives
// -1.
int CompareVersions(const VersionNumber& a, const VersionNumber& b) {
    const std::size_t n = std::max(a.parts.size(), b.parts.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = i < a.parts.size() ? a.parts[i] : 0;
        const int y = i < b.parts.size() ? b.parts[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace game
