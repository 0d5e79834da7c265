/*
 * Maps the match enumerations to fixed names and reads a mode name back into its enumerator. The
 * returned views point at string literals, so callers may keep them without owning any storage.
 * Each mode name produced here is accepted by ParseGameMode.
 */
#include "game/match/rules/MatchTypes.h"

#include <cctype>
#include <string>

namespace game {

std::string_view ToString(GameType type) {
    switch (type) {
        case GameType::OnlineMultiplayer:
            return "OnlineMultiplayer";
        case GameType::CreatePrivateMultiplayer:
            return "CreatePrivateMultiplayer";
        case GameType::JoinPrivateMultiplayer:
            return "JoinPrivateMultiplayer";
        case GameType::VSComputer:
            return "VSComputer";
        case GameType::OfflineMultiplayer:
            return "OfflineMultiplayer";
        case GameType::FakeMultiplayer:
            return "FakeMultiplayer";
    }
    // Reached when a number with no enumerator, such as 6, has been cast to the type.
    return "Unknown";
}

std::string_view ToString(GameMode mode) {
    switch (mode) {
        case GameMode::Classic:
            return "Classic";
        case GameMode::Master:
            return "Master";
        case GameMode::Quick:
            return "Quick";
    }
    return "Unknown";
}

std::string_view ToString(PawnColor color) {
    switch (color) {
        case PawnColor::RED:
            return "RED";
        case PawnColor::GREEN:
            return "GREEN";
        case PawnColor::BLUE:
            return "BLUE";
        case PawnColor::YELLOW:
            return "YELLOW";
    }
    return "UNKNOWN";
}

std::optional<GameMode> ParseGameMode(std::string_view text) {
    std::string lower;
    // The cast to unsigned char matters: std::tolower has undefined behaviour for negative values
    // other than EOF, which a plain char can hold for non-ASCII text.
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "classic") return GameMode::Classic;
    if (lower == "master") return GameMode::Master;
    if (lower == "quick") return GameMode::Quick;
    // The whole text must match, so "quick " with a trailing space gives no mode.
    return std::nullopt;
}

}  // namespace game
