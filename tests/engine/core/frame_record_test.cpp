/*
 * Checks FrameRecord, a painter that stores draws instead of showing them, so that frames can be
 * compared and replayed. DrawScreen issues the same three draws each time, with an optional change
 * to the picture or the text. The first test compares such frames with an unchanged one, and the
 * second replays a record into Transcript, which turns each draw into a line of text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/FrameRecord.h"

using engine::Color;
using engine::FrameRecord;
using engine::ImageDraw;
using engine::NullPainter;
using engine::TextDraw;
using engine::Vec2;

namespace {

// Writes each draw it gets as a line, to see what reached the real painter and in what order.
class Transcript final : public engine::Painter {
 public:
    std::vector<std::string> lines;
    void DrawImage(const ImageDraw& d) override {
        // std::to_string prints six decimals, so a rotation of 30 reads "30.000000" in the
        // expected lines.
        lines.push_back("image " + d.sprite + " " + std::to_string(d.rotationDegrees));
    }
    void DrawText(const TextDraw& d) override { lines.push_back("text " + d.text); }
    void DrawRect(Vec2, Vec2 size, Color, float) override {
        lines.push_back("rect " + std::to_string(size.x));
    }
    // Made-up sizes that differ from those of MeasureText, so a test can tell which question
    // reached this painter.
    Vec2 ImageSize(const std::string&) override { return {12, 34}; }
    Vec2 MeasureText(const std::string&, const engine::TextStyle&, float) override {
        return {56, 78};
    }
};

// One frame of a small screen: a picture, a label and a panel.
void DrawScreen(engine::Painter& p, const std::function<void(ImageDraw&, TextDraw&)>& change) {
    ImageDraw image;
    image.sprite = "ui/coin.png";
    image.center = {100, 200};
    image.size = {40, 40};
    TextDraw text;
    text.text = "Play";
    text.center = {360, 640};
    text.size = {300, 60};
    // Calling an empty std::function throws, so a null change means the plain screen. The change
    // runs before the draws because the record must see the altered values.
    if (change) change(image, text);
    p.DrawImage(image);
    p.DrawText(text);
    p.DrawRect({10, 10}, {20, 20}, Color::White());
}

}  // namespace

// The changes are small on purpose, such as 0.25 of a unit or 0.01 of alpha: a comparison with a
// coarse tolerance would miss them and leave an outdated picture on screen.
TEST(FrameRecord, AFrameDiffersFromTheLastWhenAnyDrawnValueChanges) {
    NullPainter null;
    FrameRecord shown(null);
    DrawScreen(shown, nullptr);
    struct Case {
        const char* what;
        std::function<void(ImageDraw&, TextDraw&)> change;
        bool same;
    };
    const Case cases[] = {
        {"nothing", nullptr, true},
        {"a picture moved", [](ImageDraw& i, TextDraw&) { i.center.x += 0.25f; }, false},
        {"a picture turned", [](ImageDraw& i, TextDraw&) { i.rotationDegrees = 0.2f; }, false},
        {"a picture faded", [](ImageDraw& i, TextDraw&) { i.color.a = 0.99f; }, false},
        {"a fill ran down", [](ImageDraw& i, TextDraw&) { i.fillAmount = 0.9f; }, false},
        {"another picture", [](ImageDraw& i, TextDraw&) { i.sprite = "ui/gem.png"; }, false},
        {"a text changed", [](ImageDraw&, TextDraw& t) { t.text = "Play!"; }, false},
        {"a text's colour", [](ImageDraw&, TextDraw& t) { t.style.color.g = 0.5f; }, false},
        {"a text faded", [](ImageDraw&, TextDraw& t) { t.alpha = 0.5f; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new record for each case, so that draws do not pile up from one case to the next.
        FrameRecord next(null);
        DrawScreen(next, c.change);
        EXPECT_EQ(next.SameDraws(shown), c.same);
    }
    // The same draws after one more (a panel opened under them) are another frame.
    FrameRecord more(null);
    // Four draws against three, with the extra one in front.
    more.DrawRect({10, 10}, {20, 20}, Color::White());
    DrawScreen(more, nullptr);
    EXPECT_FALSE(more.SameDraws(shown));
}

TEST(FrameRecord, DrawsIntoThePainterInOrderAndAsksItForSizes) {
    Transcript real;
    FrameRecord record(real);
    DrawScreen(record, [](ImageDraw& i, TextDraw&) { i.rotationDegrees = 30; });
    // Recording alone must not reach the real painter; only DrawInto does that.
    EXPECT_TRUE(real.lines.empty());
    // Sizes cannot wait for the replay, so the record passes these questions on to its painter at
    // once.
    EXPECT_EQ(record.ImageSize("ui/coin.png"), (Vec2{12, 34}));
    EXPECT_EQ(record.MeasureText("Play", {}, 100), (Vec2{56, 78}));
    record.DrawInto(real);
    // The second replay shows that DrawInto leaves the record intact: three lines become six. Only
    // Clear empties it.
    record.DrawInto(real);
    const std::vector<std::string> once = {"image ui/coin.png 30.000000", "text Play",
                                           "rect 20.000000"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(real.lines, twice);
    record.Clear();
    EXPECT_EQ(record.size(), 0u);
}
