#pragma once

// The enumerations the whole match shares, with the numeric values the menus, the stored
// preferences and the match messages use.

#include <cstdint>
#include <optional>
#include <string_view>

namespace game {

// How a match is played.
enum class GameType : std::int32_t {
    OnlineMultiplayer = 0,
    CreatePrivateMultiplayer = 1,
    JoinPrivateMultiplayer = 2,
    VSComputer = 3,
    OfflineMultiplayer = 4,
    FakeMultiplayer = 5,
};

// The rule variant.
enum class GameMode : std::int32_t {
    Classic = 0,  // a seat finishes when all four pawns are home
    Master = 1,   // no pawn enters its home column before its seat has captured
    Quick = 2,    // one pawn home finishes the seat
};

enum class PawnColor : std::int32_t {
    RED = 0,
    GREEN = 1,
    BLUE = 2,
    YELLOW = 3,
};

std::string_view ToString(GameType type);
std::string_view ToString(GameMode mode);
std::string_view ToString(PawnColor color);

// Case-insensitive parse of a mode name ("classic", "Master", ...).
std::optional<GameMode> ParseGameMode(std::string_view text);

}  // namespace game
