/*
 * Fills the tables of canvas positions for the track, home columns and yards that the match places
 * its pieces by. Default tries Load on its candidate paths in order and takes the first usable
 * layout; if none is usable, Computed builds the same tables on a grid. Load is all or nothing: a
 * failed check or missing required key throws inside it and comes out as nullopt, so a caller does
 * not see a half-filled layout.
 */
#include "game/match/BoardLayout.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/log/Log.h"
#include "game/match/rules/Board.h"

namespace game {

namespace {

// Throws when x or y is absent or not a number, so it has to be called inside Load's try block.
engine::Vec2 Point(const nlohmann::json& j) {
    return {j.at("x").get<float>(), j.at("y").get<float>()};
}

}  // namespace

// A file that cannot be opened gives nullopt without a log line; one that opens but fails to parse
// or validate is logged.
std::optional<BoardLayout> BoardLayout::Load(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    BoardLayout layout;
    try {
        const nlohmann::json j = nlohmann::json::parse(in);
        const auto& board = j.at("board");
        layout.picture = board.value("picture", layout.picture);
        layout.board = {board.at("x").get<float>(), board.at("y").get<float>(),
                        board.at("width").get<float>(), board.at("height").get<float>()};
        const auto& track = j.at("track");
        if (track.size() != 52) throw std::runtime_error("track must have 52 squares");
        // With exactly 52 entries, each in range and none repeated, every index is filled once and
        // no square keeps its default position. The file may therefore list the squares in any
        // order.
        std::array<bool, 52> seen{};
        for (const auto& square : track) {
            const int index = square.at("index").get<int>();
            if (index < 0 || index >= 52) throw std::runtime_error("track index out of range");
            if (seen[index]) throw std::runtime_error("track square listed twice");
            seen[index] = true;
            layout.track[index] = Point(square);
        }
        // The colour's name picks the file entry and its numeric value picks the array slot, so
        // ToString must match the keys in the file.
        for (PawnColor color : rules::kAllColors) {
            const std::string name(ToString(color));
            const auto& column = j.at("home").at(name);
            const auto& yard = j.at("yards").at(name);
            if (column.size() != 6 || yard.size() != 4) {
                throw std::runtime_error("home column or yard of " + name + " is incomplete");
            }
            const int c = static_cast<int>(color);
            // Unlike track squares, these entries carry no index: their order in the file is the
            // order of the squares.
            for (int k = 0; k < 6; ++k) layout.home[c][k] = Point(column[k]);
            for (int k = 0; k < 4; ++k) layout.yards[c][k] = Point(yard[k]);
        }
        // The pawn and ring blocks may be left out, which keeps the header's sizes, but a block
        // that is present needs both width and height or the whole layout is refused.
        if (j.contains("pawn")) {
            layout.pawnSize = {j["pawn"].at("width").get<float>(),
                               j["pawn"].at("height").get<float>()};
        }
        if (j.contains("ring")) {
            layout.ringSize = {j["ring"].at("width").get<float>(),
                               j["ring"].at("height").get<float>()};
        }
    } catch (const std::exception& e) {
        engine::log::Error("board layout {} is unusable: {}", file.string(), e.what());
        return std::nullopt;
    }
    return layout;
}

BoardLayout BoardLayout::Computed() {
    // A 15 x 15 grid with RED's yard bottom-left and travel clockwise on screen.
    BoardLayout layout;
    const float cell = 720.0f / 15;
    // Gives the centre of a grid cell, with 280 as the board's top edge. For at(6, 13), x is 6 *
    // 48 + 24 = 312 and y is 280 + 13 * 48 + 24 = 928.
    auto at = [&](int col, int row) {
        return engine::Vec2{static_cast<float>(col) * cell + cell / 2,
                            280 + static_cast<float>(row) * cell + cell / 2};
    };
    // The running index makes the order of these loops the travel order, so no run can be moved or
    // resized alone. The runs add up to exactly 52, the size of the track array.
    int i = 0;
    for (int r = 13; r >= 9; --r) layout.track[i++] = at(6, r);  // 0-4 up
    for (int c = 5; c >= 0; --c) layout.track[i++] = at(c, 8);   // 5-10 left
    layout.track[i++] = at(0, 7);                                // 11
    layout.track[i++] = at(0, 6);                                // 12
    for (int c = 1; c <= 5; ++c) layout.track[i++] = at(c, 6);   // 13-17 right
    for (int r = 5; r >= 0; --r) layout.track[i++] = at(6, r);   // 18-23 up
    layout.track[i++] = at(7, 0);                                // 24
    layout.track[i++] = at(8, 0);                                // 25
    for (int r = 1; r <= 5; ++r) layout.track[i++] = at(8, r);   // 26-30 down
    for (int c = 9; c <= 14; ++c) layout.track[i++] = at(c, 6);  // 31-36 right
    layout.track[i++] = at(14, 7);                               // 37
    layout.track[i++] = at(14, 8);                               // 38
    for (int c = 13; c >= 9; --c) layout.track[i++] = at(c, 8);  // 39-43 left
    for (int r = 9; r <= 14; ++r) layout.track[i++] = at(8, r);  // 44-49 down
    layout.track[i++] = at(7, 14);                               // 50
    layout.track[i++] = at(6, 14);                               // 51
    const int red = static_cast<int>(PawnColor::RED);
    const int blue = static_cast<int>(PawnColor::BLUE);
    const int yellow = static_cast<int>(PawnColor::YELLOW);
    const int green = static_cast<int>(PawnColor::GREEN);
    // Each column runs from the board's edge inward: RED goes from row 13 at k = 0 to row 8 at k =
    // 5, next to the centre cell (7, 7).
    for (int k = 0; k < 6; ++k) {
        layout.home[red][k] = at(7, 13 - k);
        layout.home[blue][k] = at(1 + k, 7);
        layout.home[yellow][k] = at(7, 1 + k);
        layout.home[green][k] = at(13 - k, 7);
    }
    // Four spots one cell diagonally off the yard's centre, upper pair first. For RED, yard(2, 12)
    // is centred on (120, 880), giving x of 72 or 168 and y of 832 or 928.
    auto yard = [&](int col, int row) {
        const engine::Vec2 c = at(col, row);
        return std::array<engine::Vec2, 4>{
            engine::Vec2{c.x - cell, c.y - cell}, engine::Vec2{c.x + cell, c.y - cell},
            engine::Vec2{c.x - cell, c.y + cell}, engine::Vec2{c.x + cell, c.y + cell}};
    };
    layout.yards[red] = yard(2, 12);
    layout.yards[blue] = yard(2, 2);
    layout.yards[yellow] = yard(12, 2);
    layout.yards[green] = yard(12, 12);
    return layout;
}

BoardLayout BoardLayout::Default() {
    // Order is priority: the path relative to the working directory, then the environment
    // variable, then the compiled-in path. A broken file does not end the search.
    std::vector<std::filesystem::path> candidates{"assets/board/layout.json"};
    if (const char* src = std::getenv("QUORLAN_SOURCE_DIR")) {
        candidates.push_back(std::filesystem::path(src) / "assets/board/layout.json");
    }
#ifdef QUORLAN_SOURCE_ASSETS
    candidates.push_back(std::filesystem::path(QUORLAN_SOURCE_ASSETS) / "board/layout.json");
#endif
    for (const auto& path : candidates) {
        if (auto layout = Load(path)) return *layout;
    }
    return Computed();
}

}  // namespace game
