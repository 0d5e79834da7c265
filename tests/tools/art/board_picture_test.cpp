// Checks the board's numbers (layout.json) against the rules' numbering and against the
// rendered board pictures of every theme: each square must fall on a cell of the right
// colour, each safe square must carry its mark, and each colour's entrance its arrow.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

// The source tree: QUORLAN_SOURCE_DIR when the test runner sets it, else the tree this
// test was configured from.
fs::path SourceDir() {
    // A variable that is set but empty counts as unset.
    const char* env = std::getenv("QUORLAN_SOURCE_DIR");
    return env != nullptr && *env != '\0' ? fs::path(env) : fs::path(QUORLAN_CONFIGURED_SOURCE_DIR);
}

using nlohmann::json;

const fs::path kAssets = QUORLAN_BUILT_ASSETS;
// These names are the keys of the per-colour objects in layout.json.
const std::vector<std::string> kColours = {"RED", "BLUE", "YELLOW", "GREEN"};

// A missing file is recorded as a failure and gives an empty object, so the caller goes on
// running; malformed JSON throws instead.
json ReadJson(const fs::path& path) {
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot open " << path;
        return json::object();
    }
    return json::parse(in);
}

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// Skips the leading '#' and splits six hex digits into bytes: "#1E90FF" gives 30, 144, 255. Text
// that is not hex throws from stoul.
Rgb ParseHex(const std::string& hex) {
    const auto value = std::stoul(hex.substr(1), nullptr, 16);
    return {static_cast<double>((value >> 16) & 0xFF), static_cast<double>((value >> 8) & 0xFF),
            static_cast<double>(value & 0xFF)};
}

// Straight-line distance in RGB space, from 0 for equal colours to about 442 between black and
// white.
double Distance(Rgb a, Rgb b) {
    return std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) +
                     (a.b - b.b) * (a.b - b.b));
}

std::string Describe(Rgb c) {
    return "(" + std::to_string(static_cast<int>(c.r)) + "," +
           std::to_string(static_cast<int>(c.g)) + "," + std::to_string(static_cast<int>(c.b)) +
           ")";
}

// Distance between two JSON points with `x` and `y`, in canvas units.
double Dist(const json& a, const json& b) {
    return std::hypot(a["x"].get<double>() - b["x"].get<double>(),
                      a["y"].get<double>() - b["y"].get<double>());
}

// The file is read afresh for each test, so nothing one test does to `layout_` reaches another.
class Layout : public ::testing::Test {
 protected:
    void SetUp() override { layout_ = ReadJson(kAssets / "board" / "layout.json"); }
    json layout_;
};

TEST_F(Layout, TrackIsOneClosedLoopOfAdjacentCells) {
    const auto& track = layout_["track"];
    // Fatal, because the loop below indexes all 52 squares.
    ASSERT_EQ(track.size(), 52u);
    const double cell = layout_["board"]["cell"];
    std::set<std::pair<double, double>> seen;
    for (int i = 0; i < 52; ++i) {
        const auto& sq = track[i];
        EXPECT_EQ(sq["index"], i);
        EXPECT_TRUE(seen.insert({sq["x"].get<double>(), sq["y"].get<double>()}).second)
            << "square " << i << " repeats";
        // Consecutive squares share a side, or a corner where the path turns round a yard.
        const double d = Dist(sq, track[(i + 1) % 52]);
        // The modulo pairs square 51 with square 0, which is what proves the loop closed. With a
        // cell of 60, the step must be 60 or about 84.85, within 0.01.
        EXPECT_TRUE(std::abs(d - cell) < 0.01 || std::abs(d - cell * std::sqrt(2.0)) < 0.01)
            << "squares " << i << " and " << (i + 1) % 52 << " are " << d << " apart";
    }
}

TEST_F(Layout, StartSafeAndHomeSquaresFollowTheRules) {
    // Four starts 13 squares apart divide the 52 squares evenly.
    const std::map<std::string, int> start = {
        {"RED", 0}, {"BLUE", 13}, {"YELLOW", 26}, {"GREEN", 39}};
    // Each start square and the square 8 steps after it: 0 and 8, 13 and 21, 26 and 34, 39 and 47.
    const std::set<int> safe = {0, 8, 13, 21, 26, 34, 39, 47};
    EXPECT_EQ(layout_["safe"].get<std::set<int>>(), safe);
    // Checks the flag on every square in both directions, so an extra flag fails just as a missing
    // one does.
    for (const auto& sq : layout_["track"]) {
        EXPECT_EQ(sq["safe"].get<bool>(), safe.count(sq["index"].get<int>()) == 1) << sq;
    }
    const double cell = layout_["board"]["cell"];
    for (const auto& [colour, s] : start) {
        SCOPED_TRACE(colour);
        const auto& st = layout_["start"][colour];
        EXPECT_EQ(st["track"], s);
        EXPECT_EQ(layout_["track"][s]["start"], colour);
        EXPECT_DOUBLE_EQ(Dist(st, layout_["track"][s]), 0.0);
        // A colour leaves the track 50 steps after its start, so it never enters the square just
        // behind it. RED gives 50, BLUE 63 % 52 = 11, YELLOW 24 and GREEN 37.
        const int last = (s + 50) % 52;
        EXPECT_EQ(layout_["lastTrack"][colour], last);
        const auto& home = layout_["home"][colour];
        ASSERT_EQ(home.size(), 6u);
        for (int k = 0; k < 6; ++k) {
            // Numbering runs on from the last track square without wrapping: RED's column is 51 to
            // 56 and BLUE's is 12 to 17. BLUE's numbers also occur on the track, so a home index
            // means something only together with its colour.
            EXPECT_EQ(home[k]["index"], last + k + 1);
            EXPECT_EQ(home[k]["final"].get<bool>(), k == 5);
        }
        // The column starts beside the last track square and runs inwards cell by cell.
        EXPECT_NEAR(Dist(home[0], layout_["track"][last]), cell, 0.01);
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(Dist(home[k], home[k + 1]), cell, 0.01);
    }
}

// The area's `x` and `y` are its lowest corner. The comparisons are strict, so a spot on the
// border fails.
TEST_F(Layout, YardSpotsLieInsideTheirYard) {
    for (const auto& colour : kColours) {
        const auto& area = layout_["yardAreas"][colour];
        const auto& spots = layout_["yards"][colour];
        ASSERT_EQ(spots.size(), 4u) << colour;
        for (const auto& p : spots) {
            EXPECT_GT(p["x"].get<double>(), area["x"].get<double>()) << colour;
            EXPECT_LT(p["x"].get<double>(), area["x"].get<double>() + area["width"].get<double>());
            EXPECT_GT(p["y"].get<double>(), area["y"].get<double>()) << colour;
            EXPECT_LT(p["y"].get<double>(), area["y"].get<double>() + area["height"].get<double>());
        }
    }
}

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// One rendered board picture, sampled in canvas units.
class BoardPicture {
 public:
    BoardPicture(const fs::path& file, const json& board) : board_(board) {
        Surface loaded(IMG_Load(file.string().c_str()));
        if (!loaded) return;
        // RGBA32 puts the bytes in memory as R, G, B, A on any byte order, which At relies on when
        // it reads p[0] to p[2].
        surface_.reset(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
    }
    bool ok() const { return surface_ != nullptr; }
    int width() const { return surface_->w; }
    int height() const { return surface_->h; }

    // Mean colour of a 5 x 5 pixel block around a canvas point.
    Rgb At(double x, double y) const {
        // Pixels per canvas unit, taken from the width and used for both axes. At a scale of 2
        // with the board's left edge at 40, canvas x 100 becomes pixel (100 - 40) * 2 = 120.
        const double scale = surface_->w / board_["width"].get<double>();
        const int cx = static_cast<int>(std::lround((x - board_["x"].get<double>()) * scale));
        const int cy = static_cast<int>(std::lround((y - board_["y"].get<double>()) * scale));
        Rgb sum;
        int n = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const int px = cx + dx, py = cy + dy;
                // Near an edge, the mean covers just the pixels that exist.
                if (px < 0 || py < 0 || px >= surface_->w || py >= surface_->h) continue;
                // Rows are `pitch` bytes apart, which can be more than 4 * width because of
                // padding.
                const auto* p = static_cast<const std::uint8_t*>(surface_->pixels) +
                                py * surface_->pitch + px * 4;
                sum.r += p[0];
                sum.g += p[1];
                sum.b += p[2];
                ++n;
            }
        }
        // A block wholly outside the picture gives a colour more than 1700 away from any real one,
        // so the colour checks fail instead of dividing by zero.
        if (n == 0) return {-1000, -1000, -1000};
        return {sum.r / n, sum.g / n, sum.b / n};
    }

 private:
    json board_;
    Surface surface_;
};

struct ThemeCase {
    std::string key;
    std::string picture;
    Rgb cell;
    Rgb safeMark;
};

// GoogleTest finds this by argument type and shows the theme's key in messages instead of raw
// bytes.
void PrintTo(const ThemeCase& c, std::ostream* os) {
    *os << c.key;
}

// Runs while tests are being registered, before any fixture is set up, because the number of tests
// depends on the catalogue.
std::vector<ThemeCase> Themes() {
    std::vector<ThemeCase> cases;
    const json catalogue = ReadJson(kAssets / "themes" / "themes.json");
    for (const auto& t : catalogue["themes"]) {
        cases.push_back({t["key"], t["board"], ParseHex(t["cell"]), ParseHex(t["safeMark"])});
    }
    return cases;
}

// Runs each test below once per theme. The layout is the same for all of them; the picture, the
// cell colour and the safe mark colour come from the theme.
class BoardColours : public ::testing::TestWithParam<ThemeCase> {
 protected:
    static void SetUpTestSuite() { IMG_Init(IMG_INIT_PNG); }

    void SetUp() override {
        layout_ = ReadJson(kAssets / "board" / "layout.json");
        // The names used as keys here are the ones ExpectColour takes; an unknown name throws from
        // at().
        for (const auto& c : kColours) palette_[c] = ParseHex(layout_["colours"][c]);
        palette_["cell"] = GetParam().cell;
        palette_["safe mark"] = GetParam().safeMark;
        palette_["white"] = {255, 255, 255};
        picture_ = std::make_unique<BoardPicture>(kAssets / GetParam().picture, layout_["board"]);
        // A fatal failure in SetUp skips the test body, so the tests can use `picture_` without
        // checking it.
        ASSERT_TRUE(picture_->ok()) << GetParam().picture << ": " << IMG_GetError();
    }

    // The colour at (x, y) must be close to `expected` and closer to it than to any other
    // colour of the board that differs from it.
    void ExpectColour(double x, double y, const std::string& expected, const std::string& what,
                      double tolerance = 70) {
        const Rgb got = picture_->At(x, y);
        const Rgb want = palette_.at(expected);
        const double d = Distance(got, want);
        EXPECT_LT(d, tolerance) << what << " at (" << x << "," << y << ") is " << Describe(got)
                                << ", expected " << expected << " " << Describe(want);
        for (const auto& [name, colour] : palette_) {
            // Two names can share one colour, such as a theme whose cells are white, and neither
            // could then be the closer. Channels are whole numbers here, so a distance below 1
            // means equal.
            if (Distance(colour, want) < 1) continue;
            // Catches what the tolerance lets through: a sample 30 from the expected colour but 25
            // from another passes the first check and fails here. A tie fails too.
            EXPECT_GT(Distance(got, colour), d)
                << what << " at (" << x << "," << y << ") " << Describe(got) << " looks " << name
                << " rather than " << expected;
        }
    }

    // A point in the cell's corner, clear of the marks drawn in its middle.
    std::pair<double, double> Corner(const json& sq) const {
        // The cell reaches 0.5 of its size from the centre, so 0.3 stays inside: with a cell of
        // 60, the point is 18 off centre and 12 from the edge.
        const double off = layout_["board"]["cell"].get<double>() * 0.3;
        return {sq["x"].get<double>() + off, sq["y"].get<double>() + off};
    }

    json layout_;
    std::map<std::string, Rgb> palette_;
    std::unique_ptr<BoardPicture> picture_;
};

TEST_P(BoardColours, PictureIsRenderedAtTwiceTheBoardSize) {
    EXPECT_EQ(picture_->width(), 2 * layout_["board"]["width"].get<int>());
    EXPECT_EQ(picture_->height(), 2 * layout_["board"]["height"].get<int>());
}

TEST_P(BoardColours, TrackCellsStartCellsAndMarks) {
    // Turns the layout's colour-to-square tables round, so each square can be looked up by its
    // index.
    std::map<int, std::string> startOf, lastOf;
    for (const auto& c : kColours) {
        startOf[layout_["start"][c]["track"]] = c;
        lastOf[layout_["lastTrack"][c]] = c;
    }
    for (const auto& sq : layout_["track"]) {
        const int i = sq["index"];
        const std::string name = "track square " + std::to_string(i);
        const auto [cx, cy] = Corner(sq);
        // Only start squares are filled with their colour; safe squares and entrances keep the
        // plain cell background.
        ExpectColour(cx, cy, startOf.count(i) ? startOf[i] : "cell", name + " background");
        const double x = sq["x"], y = sq["y"];
        // Start squares are also flagged safe, so they must be tested first, or their white star
        // would be compared with the safe mark colour.
        if (startOf.count(i)) {
            ExpectColour(x, y, "white", name + " start star");
        } else if (sq["safe"].get<bool>()) {
            ExpectColour(x, y, "safe mark", name + " safe star");
        } else if (lastOf.count(i)) {
            ExpectColour(x, y, lastOf[i], name + " entrance arrow");
        } else {
            ExpectColour(x, y, "cell", name + " centre");
        }
    }
}

TEST_P(BoardColours, HomeColumnsAndYards) {
    for (const auto& colour : kColours) {
        const auto& home = layout_["home"][colour];
        // Stops before the final square, which is sampled at its centre below instead of in a
        // corner.
        for (int k = 0; k < 5; ++k) {
            const auto [cx, cy] = Corner(home[k]);
            ExpectColour(cx, cy, colour, colour + " home square " + std::to_string(k));
        }
        ExpectColour(home[5]["x"], home[5]["y"], colour, colour + " final square");
        // The wider tolerance of 110 loosens only the first check; the sample must still be nearer
        // to its own colour than to any other.
        for (const auto& spot : layout_["yards"][colour]) {
            // The spot's rim, below the pale highlight in its middle.
            ExpectColour(spot["x"], spot["y"].get<double>() + 22, colour, colour + " yard spot",
                         110);
        }
    }
}

// The key becomes part of the test name, so each must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(AllThemes, BoardColours, ::testing::ValuesIn(Themes()),
                         [](const ::testing::TestParamInfo<ThemeCase>& p) { return p.param.key; });

// Every SVG source is rendered to a PNG of twice its size at the same path without art/.
TEST(ArtPipeline, EverySourceIsRenderedAtTwiceItsSize) {
    // Sources come from the source tree and the PNGs from the built assets, so this also catches a
    // source that the build left out.
    const fs::path art = SourceDir() / "assets" / "art";
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(art)) {
        if (entry.path().extension() != ".svg") continue;
        ++count;
        std::ifstream in(entry.path());
        // Only the first 512 bytes are searched, so the size must stand near the top. The first
        // match wins, so it must also come before any attribute such as stroke-width, which
        // contains the same text.
        std::string head(512, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        const auto wpos = head.find("width=\"");
        const auto hpos = head.find("height=\"");
        ASSERT_NE(wpos, std::string::npos) << entry.path();
        ASSERT_NE(hpos, std::string::npos) << entry.path();
        // 7 and 8 are the lengths of the matched texts, opening quote included. stod stops at the
        // first character that is not part of a number, so "48px" reads as 48.
        const double w = std::stod(head.substr(wpos + 7));
        const double h = std::stod(head.substr(hpos + 8));
        // Keeps the path below art/: art/board/a.svg is looked for as board/a.png in the built
        // assets.
        fs::path png = kAssets / fs::relative(entry.path(), art);
        png.replace_extension(".png");
        std::ifstream file(png, std::ios::binary);
        ASSERT_TRUE(file) << png << " was not rendered";
        // Enough for the start of a PNG: an 8-byte signature, the IHDR chunk's length and type,
        // then width at byte 16 and height at byte 20.
        unsigned char header[24] = {};
        file.read(reinterpret_cast<char*>(header), sizeof header);
        // PNG stores integers with the high byte first: 00 00 04 B0 is 4 * 256 + 176 = 1200.
        const auto be32 = [&](int at) {
            return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) |
                   header[at + 3];
        };
        // Doubling comes before rounding, so a source 12.5 wide must give 25 pixels.
        EXPECT_EQ(be32(16), static_cast<int>(std::lround(2 * w))) << png;
        EXPECT_EQ(be32(20), static_cast<int>(std::lround(2 * h))) << png;
    }
    // Without this, an empty or misplaced source folder would pass with nothing compared.
    EXPECT_GT(count, 100);
}

}  // namespace
