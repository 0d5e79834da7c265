#include "game/match/BoardLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "game/match/rules/Board.h"

namespace game {
namespace {

std::filesystem::path SourceDir() {
    const char* dir = std::getenv("QUORLAN_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

// The start squares of the layout file sit where the numbering puts them, and each colour's
// home column leads from its last track square towards the centre.
TEST(BoardLayout, TheBoardsLayoutFileFollowsTheNumbering) {
    const auto file = SourceDir() / "assets/board/layout.json";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no layout file at " << file;
    const auto layout = BoardLayout::Load(file);
    ASSERT_TRUE(layout.has_value());
    const auto computed = BoardLayout::Computed();
    for (PawnColor color : rules::kAllColors) {
        SCOPED_TRACE(ToString(color));
        const int c = static_cast<int>(color);
        const engine::Vec2 last = layout->track[rules::HomeOffset(color)];
        const engine::Vec2 first = layout->home[c][0];
        const engine::Vec2 final = layout->home[c][5];
        const engine::Vec2 centre{360, 640};
        auto d = [](engine::Vec2 a, engine::Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); };
        EXPECT_LT(d(last, first), 60);  // neighbours
        EXPECT_LT(d(final, centre), d(first, centre));
        // Same quarter of the board as the computed layout.
        const engine::Vec2 a = layout->track[rules::StartSquare(color)];
        const engine::Vec2 b = computed.track[rules::StartSquare(color)];
        EXPECT_EQ(a.x < 360, b.x < 360);
        EXPECT_EQ(a.y < 640, b.y < 640);
    }
}

TEST(BoardLayout, UnusableFilesAreRefused) {
    // A folder of its own, so that runs side by side never share the file.
    std::string folder =
        (std::filesystem::temp_directory_path() / "quorlan-layout-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::filesystem::path dir = folder;
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"not JSON", "{"},
        {"no track", R"({"board": {"x": 0, "y": 280, "width": 720, "height": 720}})"},
        {"short track", R"({"board": {"x": 0, "y": 0, "width": 1, "height": 1}, "track": []})"},
        {"wrong types", R"({"board": {"x": "left", "y": 0, "width": 1, "height": 1}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / "layout.json";
        std::ofstream(file) << c.text;
        EXPECT_FALSE(BoardLayout::Load(file).has_value());
    }
    EXPECT_FALSE(BoardLayout::Load(dir / "absent.json").has_value());
    std::filesystem::remove_all(dir);
}

TEST(BoardLayout, ComputedLayoutNeighboursAreOneCellApart) {
    const BoardLayout layout = BoardLayout::Computed();
    for (int i = 0; i < rules::kTrackSquares; ++i) {
        const engine::Vec2 a = layout.track[i];
        const engine::Vec2 b = layout.track[(i + 1) % rules::kTrackSquares];
        const float step = std::hypot(a.x - b.x, a.y - b.y);
        // Straight neighbours are one cell apart, the corners into a new arm diagonal.
        EXPECT_LT(step, 48 * 1.5f) << i;
        EXPECT_GT(step, 40) << i;
    }
}

}  // namespace
}  // namespace game
