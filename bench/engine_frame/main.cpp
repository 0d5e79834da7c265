// Per-frame cost of the engine on a scene of 2,000 pictures, half of them moved by a
// component every frame, drawn by the headless software renderer at 720 x 1280.
//
// Prints the median and 99th percentile in microseconds of
//   update      World::Tick without drawing (lifecycle, Update, routines, end of frame)
//   frame       the same plus clearing and drawing every object
//   raw draw    the baseline: the same 2,000 pictures drawn straight through SDL, no engine
// and the ratios of frame to raw draw, so the engine's own share stands out on any machine.
//
//   engine_frame [--frames N] [--assets DIR]

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/render/Offscreen.h"
#include "engine/ui/Image.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kObjects = 2000;
constexpr const char* kSprite = "ui/coin.png";

class Mover : public engine::Component {
 public:
    float phase = 0;

 protected:
    void Update() override {
        phase += world().clock().deltaTime() * 3;
        transform().localPosition.x += std::sin(phase) * 2;
        transform().localPosition.y += std::cos(phase) * 2;
    }
};

engine::Vec2 Spot(int i) {
    return {18.0f + static_cast<float>(i % 40) * 17.5f, 20.0f + static_cast<float>(i / 40) * 24.8f};
}

void Build(engine::World& world) {
    for (int i = 0; i < kObjects; ++i) {
        auto& o = world.CreateObject("Coin" + std::to_string(i));
        o.transform().localPosition = Spot(i);
        o.transform().size = {24, 24};
        o.AddComponent<engine::ui::Image>(kSprite);
        if (i % 2 == 0) o.AddComponent<Mover>().phase = static_cast<float>(i);
    }
}

struct Stats {
    double median;
    double p99;
};

Stats Summarize(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    auto at = [&](double q) {
        return us[std::min(us.size() - 1,
                           static_cast<std::size_t>(q * static_cast<double>(us.size())))];
    };
    return {at(0.5), at(0.99)};
}

template <typename F>
Stats Measure(int frames, F&& frame) {
    for (int i = 0; i < 30; ++i) frame();  // warm caches and textures
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const auto start = Clock::now();
        frame();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return Summarize(std::move(us));
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 600;
    std::string assets;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(10, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--assets") == 0) assets = argv[i + 1];
    }
    if (assets.empty()) {
        const char* env = std::getenv("QUORLAN_ASSET_DIR");
        assets = env && *env ? env : QUORLAN_BENCH_ASSET_DIR;
    }
    engine::log::SetLevel("warn");

    engine::render::OffscreenCanvas canvas(assets, 720, 1280);
    if (!canvas.ok()) return 1;
    auto& painter = canvas.painter();
    if (painter.ImageSize(kSprite).x <= 0) {
        std::fprintf(stderr, "picture %s not found under %s (build the quorlan_assets target)\n",
                     kSprite, assets.c_str());
        return 1;
    }

    engine::World world(1);
    engine::SceneRegistry::Instance().Register("bench", Build);
    world.LoadSceneNow("bench");
    const float dt = 1.0f / 60.0f;

    const Stats update = Measure(frames, [&] { world.Tick(dt); });
    const Stats frame = Measure(frames, [&] {
        painter.BeginFrame();
        world.Tick(dt, &painter);
    });

    // The baseline: the same pictures straight through the renderer.
    SDL_Renderer* renderer = painter.renderer();
    const std::string file = assets + "/" + kSprite;
    SDL_Surface* picture = IMG_Load(file.c_str());
    if (!picture) return 1;
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, picture);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    SDL_FreeSurface(picture);
    const Stats raw = Measure(frames, [&] {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (int i = 0; i < kObjects; ++i) {
            const engine::Vec2 p = Spot(i);
            const SDL_FRect dst{p.x - 12, p.y - 12, 24, 24};
            SDL_RenderCopyF(renderer, texture, nullptr, &dst);
        }
        SDL_RenderFlush(renderer);
    });
    SDL_DestroyTexture(texture);

    std::printf("engine_frame: %d objects (%d moving), %d frames, software renderer 720x1280\n",
                kObjects, kObjects / 2, frames);
    std::printf("  %-10s median %9.1f us   p99 %9.1f us\n", "update", update.median, update.p99);
    std::printf("  %-10s median %9.1f us   p99 %9.1f us\n", "frame", frame.median, frame.p99);
    std::printf("  %-10s median %9.1f us   p99 %9.1f us   (baseline)\n", "raw draw", raw.median,
                raw.p99);
    std::printf("  frame / raw draw: median %.2fx, p99 %.2fx; update share of frame %.0f%%\n",
                frame.median / raw.median, frame.p99 / raw.p99,
                100.0 * update.median / frame.median);
    return 0;
}
