#pragma once

// Where the squares and yards sit on the 720 x 1280 canvas: read from the board's layout
// file (assets/board/layout.json) or, without one, computed on a 15 x 15 grid.

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/core/Math.h"

namespace game {

struct BoardLayout {
    std::string picture = "board/board.png";
    engine::Rect board{0, 280, 720, 720};
    std::array<engine::Vec2, 52> track{};
    // By colour value (RED 0, GREEN 1, BLUE 2, YELLOW 3).
    std::array<std::array<engine::Vec2, 6>, 4> home{};
    std::array<std::array<engine::Vec2, 4>, 4> yards{};
    engine::Vec2 pawnSize{48, 60};
    engine::Vec2 ringSize{64, 64};

    // The layout file, or nullopt (with the reason logged) when it is missing or does not
    // describe a whole board.
    static std::optional<BoardLayout> Load(const std::filesystem::path& file);
    static BoardLayout Computed();
    // The layout file found next to the program or in the source tree, else Computed().
    static BoardLayout Default();
};

}  // namespace game
