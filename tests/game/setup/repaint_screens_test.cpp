// The game's moving screens drawn the way the window draws them, only the parts that changed
// from one frame to the next, come out the same as the same frames drawn whole: nothing the
// rays, the turning coins, the mode buttons or the match leave behind stays on the screen,
// and nothing is cut at the edge of a region.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "engine/render/Offscreen.h"
#include "engine/render/Repainter.h"
#include "tests/game/setup/ScreenTour.h"

namespace game {
namespace {

const engine::Color kBackground = engine::Color::Hex(0x10141C);
// Rounding where the canvas meets the bars moves a channel by a few steps; anything left
// behind or cut off differs by far more.
constexpr int kTolerance = 8;

// Where two pictures differ by more than `tolerance` in a channel.
struct Apart {
    int pixels = 0;
    int largest = 0;
    SDL_Rect around{};
};

Apart PixelsApart(SDL_Surface* a, SDL_Surface* b, int tolerance) {
    Apart apart;
    int left = a->w, top = a->h, right = -1, bottom = -1;
    for (int y = 0; y < a->h; ++y) {
        const auto* ra = static_cast<const Uint8*>(a->pixels) + y * a->pitch;
        const auto* rb = static_cast<const Uint8*>(b->pixels) + y * b->pitch;
        for (int x = 0; x < a->w; ++x) {
            int delta = 0;
            for (int c = 0; c < 3; ++c)
                delta = std::max(delta, std::abs(ra[4 * x + c] - rb[4 * x + c]));
            if (delta <= tolerance) continue;
            ++apart.pixels;
            apart.largest = std::max(apart.largest, delta);
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    apart.around = {left, top, right - left + 1, bottom - top + 1};
    return apart;
}

// Paints the pixels of `a` that differ from `b` red, to show where they are.
void MarkApart(SDL_Surface* a, SDL_Surface* b, int tolerance) {
    for (int y = 0; y < a->h; ++y) {
        auto* ra = static_cast<Uint8*>(a->pixels) + y * a->pitch;
        const auto* rb = static_cast<const Uint8*>(b->pixels) + y * b->pitch;
        for (int x = 0; x < a->w; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(ra[4 * x + c] - rb[4 * x + c]) > tolerance) {
                    const Uint32 red = SDL_MapRGBA(a->format, 255, 0, 0, 255);
                    std::memcpy(ra + 4 * x, &red, 4);
                    break;
                }
    }
}

struct Screen {
    const char* name;
    std::function<void(testing::ShellTestWorld&)> prepare;
};

TEST(RepaintedScreens, DrawnInPartTheyMatchTheSameFramesDrawnWhole) {
    const Screen screens[] = {
        {"home", [](testing::ShellTestWorld& w) { w.tw().LoadScene("home"); }},
        {"match",
         [](testing::ShellTestWorld& w) {
             testing::ConfigureFakeFourSeatMatch();
             w.tw().LoadScene("play");
             w.tw().Seconds(7);
         }},
    };
    const testing::WindowSize sizes[] = {testing::kWindowSizes[0], testing::kWindowSizes[3]};
    for (const testing::WindowSize& size : sizes)
        for (const Screen& screen : screens) {
            SCOPED_TRACE(std::string(screen.name) + " at " + size.name);
            testing::ShellTestWorld w(3);
            screen.prepare(w);
            engine::render::OffscreenCanvas part(QUORLAN_ASSET_DIR, size.width, size.height);
            engine::render::OffscreenCanvas whole(QUORLAN_ASSET_DIR, size.width, size.height);
            ASSERT_TRUE(part.ok() && whole.ok());
            engine::render::Repainter repainter(part.painter(), true);
            // Ten seconds of the screen: the home screen's mode buttons each move in that
            // time, and in the match the computer's seats roll and walk.
            for (int frame = 0; frame < 600; ++frame) {
                repainter.next().Clear();
                w.world().Tick(w.tw().frameSeconds(), &repainter.next());
                repainter.Show(frame == 0, kBackground);
                // Every frame, so that both painters keep the same copies of pictures.
                whole.painter().BeginFrame(kBackground);
                repainter.shown().DrawInto(whole.painter());
                if (frame < 3 || frame % 5 != 0) continue;
                SDL_RenderFlush(part.painter().renderer());
                SDL_RenderFlush(whole.painter().renderer());
                const Apart apart = PixelsApart(part.surface(), whole.surface(), kTolerance);
                if (apart.pixels != 0) {
                    const std::string base = ::testing::TempDir() + "/repaint-" + screen.name +
                                             "-" + size.name + "-" + std::to_string(frame);
                    part.SavePng(base + "-part.png");
                    MarkApart(part.surface(), whole.surface(), kTolerance);
                    part.SavePng(base + "-apart.png");
                    whole.SavePng(base + "-whole.png");
                    FAIL() << apart.pixels << " pixels differ in frame " << frame << " (by up to "
                           << apart.largest << ", within " << apart.around.w << "x"
                           << apart.around.h << " at " << apart.around.x << "," << apart.around.y
                           << "); the pictures: " << base << "-part.png and -whole.png";
                }
            }
            // Most frames were drawn in part, not whole.
            EXPECT_GT(repainter.partFrames(), 4 * repainter.wholeFrames());
        }
}

}  // namespace
}  // namespace game
