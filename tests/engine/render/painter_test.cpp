#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "engine/log/Log.h"
#include "engine/render/CanvasFit.h"
#include "engine/render/MemoryPictures.h"
#include "engine/render/Offscreen.h"
#include "engine/render/Repainter.h"
#include "engine/testing/UiTestWorld.h"

using engine::Color;
using engine::ImageDraw;
using engine::TextDraw;
using engine::TextStyle;
using engine::Vec2;
using engine::render::CanvasFit;
using engine::render::OffscreenCanvas;

namespace {

struct Rgba {
    int r, g, b, a;
};

Rgba PixelAt(SDL_Surface* s, int x, int y) {
    const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    Uint32 v;
    std::memcpy(&v, row + x * 4, 4);
    Uint8 r, g, b, a;
    SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
    return {r, g, b, a};
}

// An asset folder of its own: the build's fonts and two made-up pictures, an opaque grey
// square ("solid.png", 200 x 200) and a 96 x 48 one ("wide.png"), so that new game art never
// changes what these tests see.
class TestAssets {
 public:
    TestAssets()
        : dir_(std::filesystem::temp_directory_path() /
               ("quorlan-painter-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_);
        std::filesystem::copy(engine::testing::UiTestWorld::DefaultAssetDir() / "fonts",
                              dir_ / "fonts",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::skip_existing);
        Save("solid.png", 200, 200);
        Save("wide.png", 96, 48);
    }
    ~TestAssets() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& dir() const { return dir_; }

 private:
    void Save(const char* name, int w, int h) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 200, 200, 255));
        IMG_SavePNG(s, (dir_ / name).string().c_str());
        SDL_FreeSurface(s);
    }
    std::filesystem::path dir_;
};

class PainterTest : public ::testing::Test {
 protected:
    TestAssets assets;
    OffscreenCanvas canvas{assets.dir()};
};

TextDraw Label(std::string text, float size = 30) {
    TextDraw d;
    d.text = std::move(text);
    d.style.size = size;
    d.center = {360, 640};
    d.size = {600, 100};
    return d;
}

}  // namespace

TEST(CanvasFitTest, LetterboxesAndMapsBothWays) {
    struct Case {
        int w, h;
        float scale, offsetX, offsetY;
    };
    const Case cases[] = {
        {720, 1280, 1, 0, 0},
        {450, 800, 0.625f, 0, 0},
        {1000, 1280, 1, 140, 0},  // wider: bars left and right
        {720, 1480, 1, 0, 100},   // taller: bars above and below
        {1920, 1080, 0.84375f, 656.25f, 0},
    };
    for (const auto& c : cases) {
        const auto fit = CanvasFit::ForOutput(c.w, c.h);
        EXPECT_FLOAT_EQ(fit.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(fit.offsetX, c.offsetX) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(fit.offsetY, c.offsetY) << c.w << "x" << c.h;
        const Vec2 p = fit.ToCanvas(fit.ToPixels({123, 456}));
        EXPECT_NEAR(p.x, 123, 1e-3);
        EXPECT_NEAR(p.y, 456, 1e-3);
    }
    const auto wide = CanvasFit::ForOutput(1000, 1280);
    EXPECT_FALSE(wide.InsideCanvas(wide.ToCanvas({50, 640})));  // on the left bar
}

TEST_F(PainterTest, TextIsRenderedAgainOnlyWhenTextOrStyleChanges) {
    ASSERT_TRUE(canvas.ok());
    auto& p = canvas.painter();
    ASSERT_TRUE(p.fontsAvailable());
    auto frame = [&](const TextDraw& d) {
        p.BeginFrame();
        p.DrawText(d);
    };
    TextDraw d = Label("Coins: 100");
    frame(d);
    frame(d);
    d.center = {100, 100};  // moving or fading does not re-render
    d.alpha = 0.5f;
    frame(d);
    EXPECT_EQ(p.textRenders(), 1);
    d.text = "Coins: 150";
    frame(d);
    EXPECT_EQ(p.textRenders(), 2);
    d.style.color = Color::Hex(0xFF0000);
    frame(d);
    d.style.bold = true;
    frame(d);
    EXPECT_EQ(p.textRenders(), 4);
    // The first text is still kept: drawing it again costs nothing.
    frame(Label("Coins: 100"));
    EXPECT_EQ(p.textRenders(), 4);
    // A text not drawn for a long while is let go.
    for (int i = 0; i < 400; ++i) frame(d);
    EXPECT_EQ(p.cachedTexts(), 1u);
}

TEST_F(PainterTest, MeasuresWrapsAndScalesEmojiToTheFontSize) {
    auto& p = canvas.painter();
    TextStyle style;
    style.size = 30;
    const Vec2 one = p.MeasureText("Hello world", style, 0);
    EXPECT_GT(one.x, 100);
    EXPECT_LT(one.y, 60);
    const Vec2 wrapped = p.MeasureText("Hello world", style, one.x * 0.7f);
    EXPECT_LT(wrapped.x, one.x);
    EXPECT_NEAR(wrapped.y, 2 * one.y, 2);
    style.wrap = false;
    EXPECT_FLOAT_EQ(p.MeasureText("Hello world", style, one.x * 0.7f).y, one.y);
    style.wrap = true;
    // One word wider than the box is broken between letters rather than run out of it.
    const Vec2 word = p.MeasureText("Supercalifragilistic", style, 120);
    EXPECT_LE(word.x, 121);
    EXPECT_GE(word.y, 2.5f * one.y);

    // Emoji come as large fixed bitmaps; they must be scaled with the font size.
    style.wrap = true;
    const Vec2 small = p.MeasureText("\xF0\x9F\x8E\xB2", style, 0);
    style.size = 60;
    const Vec2 large = p.MeasureText("\xF0\x9F\x8E\xB2", style, 0);
    EXPECT_GT(small.x, 20);
    EXPECT_LT(small.x, 45);
    EXPECT_NEAR(large.x, 2 * small.x, 2);

    // Arabic letters come from the Arabic face, so they have width (no empty boxes).
    EXPECT_GT(p.MeasureText("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", style, 0).x, 60);
}

TEST_F(PainterTest, RadialFillIsAClockwisePieFromTheTop) {
    auto& p = canvas.painter();
    p.BeginFrame(Color::Black());
    ImageDraw d;
    d.sprite = "solid.png";
    d.center = {360, 640};
    d.size = {400, 400};
    d.fill = ImageDraw::Fill::Radial;
    d.fillAmount = 0.25f;
    p.DrawImage(d);
    SDL_Surface* s = canvas.surface();
    auto lit = [&](int x, int y) {
        const Rgba c = PixelAt(s, x, y);
        return c.r + c.g + c.b > 30;
    };
    EXPECT_TRUE(lit(360 + 100, 640 - 100));   // top right quarter: filled
    EXPECT_FALSE(lit(360 - 100, 640 - 100));  // top left: not yet
    EXPECT_FALSE(lit(360 + 100, 640 + 100));
    EXPECT_FALSE(lit(360 + 250, 640 - 100));  // outside the rectangle
}

TEST_F(PainterTest, TintAndBarsAndHorizontalFill) {
    // In a wider output the canvas is centred with black bars.
    OffscreenCanvas wide{assets.dir(), 1000, 1280};
    wide.painter().BeginFrame(Color::Hex(0x0000FF), Color::Black());
    wide.painter().DrawRect({360, 640}, {200, 200}, Color::Hex(0xFF0000));
    const Rgba bar = PixelAt(wide.surface(), 50, 640);
    const Rgba back = PixelAt(wide.surface(), 200, 100);
    const Rgba rect = PixelAt(wide.surface(), 500, 640);
    EXPECT_EQ(bar.b, 0);
    EXPECT_EQ(back.b, 255);
    EXPECT_EQ(rect.r, 255);
    EXPECT_EQ(rect.b, 0);
    // Drawing wider than the canvas stops at its edge: the bars stay black.
    wide.painter().DrawRect({360, 640}, {1000, 100}, Color::Hex(0xFF0000));
    EXPECT_EQ(PixelAt(wide.surface(), 50, 640).r, 0);
    EXPECT_EQ(PixelAt(wide.surface(), 950, 640).r, 0);
    EXPECT_EQ(PixelAt(wide.surface(), 150, 640).r, 255);

    auto& q = canvas.painter();
    q.BeginFrame(Color::Black());
    ImageDraw d;
    d.sprite = "solid.png";
    d.center = {360, 640};
    d.size = {400, 400};
    d.color = Color::Hex(0x00FF00);  // only green survives the tint
    d.fill = ImageDraw::Fill::Horizontal;
    d.fillAmount = 0.5f;
    q.DrawImage(d);
    const Rgba left = PixelAt(canvas.surface(), 260, 640);
    const Rgba right = PixelAt(canvas.surface(), 460, 640);
    EXPECT_EQ(left.r, 0);
    EXPECT_GT(left.g, 20);
    EXPECT_EQ(right.g, 0);
}

// A picture drawn at the same scaled size frame after frame is scaled once and then copied
// pixel for pixel; it looks as the picture scaled in each frame does, tint included. A turned
// picture and one whose size keeps changing are scaled as they are drawn.
TEST_F(PainterTest, PicturesKeptAtOneSizeAreScaledOnce) {
    auto& q = canvas.painter();
    ImageDraw d;
    d.sprite = "wide.png";  // 96 x 48 pixels, drawn at 60 x 30 canvas units
    d.center = {300.5f, 400.25f};
    d.size = {60, 30};
    d.color = Color::Hex(0xFF8080);
    std::vector<Rgba> first;
    for (int frame = 0; frame < 5; ++frame) {
        q.BeginFrame(Color::Black());
        q.DrawImage(d);
        std::vector<Rgba> now;
        for (int x : {271, 272, 300, 329}) now.push_back(PixelAt(canvas.surface(), x, 400));
        now.push_back(PixelAt(canvas.surface(), 300, 386));
        now.push_back(PixelAt(canvas.surface(), 300, 414));
        if (frame == 0) first = now;
        for (std::size_t i = 0; i < now.size(); ++i) {
            SCOPED_TRACE(std::to_string(frame) + "/" + std::to_string(i));
            EXPECT_NEAR(now[i].r, first[i].r, 2);
            EXPECT_NEAR(now[i].g, first[i].g, 2);
            EXPECT_NEAR(now[i].b, first[i].b, 2);
        }
    }
    EXPECT_EQ(first[2].r, 200);
    EXPECT_EQ(first[2].g, 100);
    EXPECT_EQ(q.scaledCopies(), 1u);
    d.rotationDegrees = 30;
    for (int frame = 0; frame < 5; ++frame) q.DrawImage(d);
    d.rotationDegrees = 0;
    for (int frame = 0; frame < 5; ++frame) {
        d.size = {60.0f + static_cast<float>(frame) * 7, 30};
        q.DrawImage(d);
    }
    EXPECT_EQ(q.scaledCopies(), 1u);
}

// A picture held in memory that is replaced under its name (a new photo) is drawn anew, even
// where a scaled copy of the old one was kept.
TEST_F(PainterTest, AReplacedMemoryPictureIsScaledAgain) {
    auto png = [](Uint8 r, Uint8 g, Uint8 b) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 96, 48, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, r, g, b, 255));
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() /
            ("quorlan-painter-memory-" + std::to_string(::getpid()) + ".png");
        IMG_SavePNG(s, file.string().c_str());
        SDL_FreeSurface(s);
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(file);
        return bytes;
    };
    std::string error;
    auto& memory = engine::MemoryPictures::Instance();
    ASSERT_TRUE(memory.Put("memory/test-photo", png(255, 0, 0), error)) << error;
    auto& q = canvas.painter();
    ImageDraw d;
    d.sprite = "memory/test-photo";
    d.center = {300, 400};
    d.size = {60, 30};
    for (int frame = 0; frame < 5; ++frame) {
        q.BeginFrame(Color::Black());
        q.DrawImage(d);
    }
    EXPECT_EQ(PixelAt(canvas.surface(), 300, 400).r, 255);
    ASSERT_TRUE(memory.Put("memory/test-photo", png(0, 255, 0), error)) << error;
    q.BeginFrame(Color::Black());
    q.DrawImage(d);
    EXPECT_EQ(PixelAt(canvas.surface(), 300, 400).r, 0);
    EXPECT_EQ(PixelAt(canvas.surface(), 300, 400).g, 255);
    memory.Remove("memory/test-photo");
}

TEST_F(PainterTest, MissingOrEscapingPicturesAreRefusedOnce) {
    engine::log::LogCapture logs;
    auto& p = canvas.painter();
    ImageDraw d;
    d.center = {10, 10};
    d.size = {10, 10};
    for (const char* name : {"no/such.png", "../../etc/passwd", "/etc/passwd"}) {
        d.sprite = name;
        p.DrawImage(d);
        p.DrawImage(d);
        EXPECT_EQ(p.ImageSize(name), (Vec2{0, 0}));
    }
    int warnings = 0;
    for (const auto& line : logs.Lines()) warnings += line.level == spdlog::level::warn;
    EXPECT_EQ(warnings, 3);
    EXPECT_EQ(p.ImageSize("wide.png"), (Vec2{48, 24}));  // pictures are made at 2x
}

TEST_F(PainterTest, RadialFillCoversItsSweepAtEverySizeAndAmount) {
    auto& p = canvas.painter();
    SDL_Surface* s = canvas.surface();
    for (float size : {40.0f, 104.0f, 140.0f, 400.0f}) {
        for (float amount : {0.05f, 0.3f, 0.5f, 0.74f, 0.91f, 0.99f}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " amount " << amount);
            p.BeginFrame(Color::Black());
            ImageDraw d;
            d.sprite = "solid.png";
            d.center = {360, 640};
            d.size = {size, size};
            d.fill = ImageDraw::Fill::Radial;
            d.fillAmount = amount;
            p.DrawImage(d);
            // Probe a third of the way out, just inside and just outside the sweep.
            auto lit = [&](float degrees) {
                const engine::Vec2 at =
                    engine::Vec2{360, 640} + engine::Rotate({0, -size / 3}, degrees);
                const Rgba c = PixelAt(s, static_cast<int>(at.x), static_cast<int>(at.y));
                return c.r + c.g + c.b > 30;
            };
            const float sweep = amount * 360;
            EXPECT_TRUE(lit(sweep * 0.5f));
            EXPECT_TRUE(lit(sweep - 8));
            if (sweep + 8 < 360) {
                EXPECT_FALSE(lit(sweep + 8));
            }
        }
    }
}

// The software renderer turns a large faded picture from a copy with its tint in it, and
// copies an opaque upright one without blending; both must look as the picture drawn the
// usual way.
TEST_F(PainterTest, LargeTurnedAndOpaquePicturesLookAsDrawnTheUsualWay) {
    auto& q = canvas.painter();
    ImageDraw d;
    d.sprite = "solid.png";  // opaque grey 200
    d.center = {360, 640};
    d.size = {400, 400};
    d.rotationDegrees = 45;
    d.color = Color{1, 0.5f, 1, 0.35f};
    // Inside the turned square, beyond the upright one's corner, and outside the turned one.
    const int inside[][2] = {{360, 640}, {360, 460}, {540, 640}};
    const int outside[][2] = {{190, 470}, {530, 810}};
    for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE("turned, frame " + std::to_string(frame));
        q.BeginFrame(Color::Hex(0x0000FF));
        q.DrawImage(d);
        for (const auto& xy : inside) {
            const Rgba c = PixelAt(canvas.surface(), xy[0], xy[1]);
            EXPECT_NEAR(c.r, 70, 3);  // 200 at 35 % over black
            EXPECT_NEAR(c.g, 35, 3);
            EXPECT_NEAR(c.b, 236, 3);  // 200 * 0.35 + 255 * 0.65
        }
        for (const auto& xy : outside) {
            const Rgba c = PixelAt(canvas.surface(), xy[0], xy[1]);
            EXPECT_EQ(c.r, 0);
            EXPECT_EQ(c.b, 255);
        }
    }
    EXPECT_EQ(q.scaledCopies(), 1u);

    struct Case {
        const char* what;
        float degrees;
        float alpha;
        int centreRed;   // what the background (blue) lets through at the centre
        int cornerBlue;  // at (165, 445), the upright picture's corner
    };
    const Case cases[] = {
        {"upright, untinted", 0, 1, 200, 200},
        {"upright, half faded", 0, 0.5f, 100, 228},
        {"turned, untinted", 20, 1, 200, 255},
    };
    d.color = Color::White();
    d.size = {400, 400};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.rotationDegrees = c.degrees;
        d.color.a = c.alpha;
        for (int frame = 0; frame < 4; ++frame) {
            q.BeginFrame(Color::Hex(0x0000FF));
            q.DrawImage(d);
            EXPECT_NEAR(PixelAt(canvas.surface(), 360, 640).r, c.centreRed, 2);
            EXPECT_NEAR(PixelAt(canvas.surface(), 165, 445).b, c.cornerBlue, 2);
        }
    }
}

namespace {

// One frame of a small screen: a picture, a turned picture, a label and a panel, with
// `change` applied to the draws before they are made.
using Draws = std::vector<engine::FrameRecord::Draw>;

Draws SmallScreen() {
    ImageDraw square;
    square.sprite = "solid.png";
    square.center = {200, 300};
    square.size = {100, 100};
    ImageDraw turned;
    turned.sprite = "wide.png";
    turned.center = {500, 900};
    turned.size = {192, 96};
    turned.rotationDegrees = 30;
    turned.color = Color::Hex(0x40C0FF);
    TextDraw label = Label("Coins: 100");
    engine::FrameRecord::Rect panel{{600, 200}, {80, 80}, Color::Hex(0xFF0000), 0};
    return {square, turned, label, panel};
}

int PixelsApart(SDL_Surface* a, SDL_Surface* b) {
    int apart = 0;
    for (int y = 0; y < a->h; ++y)
        for (int x = 0; x < a->w; ++x) {
            const Rgba p = PixelAt(a, x, y);
            const Rgba q = PixelAt(b, x, y);
            apart += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 3 ? 1 : 0;
        }
    return apart;
}

}  // namespace

TEST_F(PainterTest, ARepaintDrawsOnlyWhatChangedAndMatchesTheFrameDrawnWhole) {
    ASSERT_TRUE(canvas.ok());
    struct Case {
        const char* what;
        std::function<void(Draws&)> change;
        int width = 720;  // wider: bars left and right of the canvas
    };
    auto image = [](Draws& d, std::size_t i) -> ImageDraw& { return std::get<ImageDraw>(d[i]); };
    const Case cases[] = {
        {"a picture jumps far away",
         [&](Draws& d) {
             image(d, 0).center = {600, 1100};
         }},
        {"a picture goes", [](Draws& d) { d.erase(d.begin()); }},
        {"a picture comes on top",
         [&](Draws& d) {
             ImageDraw extra = image(d, 0);
             extra.center = {230, 330};
             extra.color = Color::Hex(0x00FF00);
             d.push_back(extra);
         }},
        {"a turned picture turns", [&](Draws& d) { image(d, 1).rotationDegrees = 75; }},
        {"a text gets shorter", [](Draws& d) { std::get<TextDraw>(d[2]).text = "Coins: 5"; }},
        {"a panel fades",
         [](Draws& d) { std::get<engine::FrameRecord::Rect>(d[3]).color.a = 0.3f; }},
        {"two overlapping draws swap",
         [](Draws& d) {
             std::get<engine::FrameRecord::Rect>(d[3]).center = {200, 300};
             std::swap(d[0], d[3]);
         }},
        {"a picture comes beyond the canvas's edge, in the bar",
         [&](Draws& d) {
             ImageDraw beyond = image(d, 0);
             beyond.center = {-80, 1100};
             d.push_back(beyond);
         },
         1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OffscreenCanvas part{assets.dir(), c.width};
        OffscreenCanvas whole{assets.dir(), c.width};
        engine::render::Repainter repainter(part.painter(), true);
        auto show = [&](const Draws& draws) {
            repainter.next().Clear();
            for (const auto& d : draws) engine::FrameRecord::DrawOne(repainter.next(), d);
            return repainter.Show(false);
        };
        Draws draws = SmallScreen();
        EXPECT_EQ(show(draws).size(), 1u);  // the first frame: whole
        EXPECT_TRUE(show(draws).empty());   // the same again: nothing to draw
        c.change(draws);
        const auto regions = show(draws);
        EXPECT_EQ(repainter.partFrames(), 1);
        // The regions hold the change, not the screen: the corner far from every draw
        // was not drawn again.
        for (const SDL_Rect& r : regions) {
            const SDL_Point corner{5, 1275};
            EXPECT_FALSE(SDL_PointInRect(&corner, &r));
        }
        whole.painter().BeginFrame();
        repainter.shown().DrawInto(whole.painter());
        SDL_RenderFlush(part.painter().renderer());
        SDL_RenderFlush(whole.painter().renderer());
        EXPECT_EQ(PixelsApart(part.surface(), whole.surface()), 0);
    }
}
