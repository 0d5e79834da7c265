// Per-frame cost of the engine, drawn by the headless software renderer at 720 x 1280, on
// three scenes: a synthetic one of 2,000 pictures (half of them moved by a component every
// frame), the game's home screen, and a running four-seat match that the computer plays.
//
// Prints for each the median and 99th percentile in microseconds of
//   update      World::Tick without drawing (lifecycle, Update, routines, end of frame)
//   frame       the same plus drawing as the window does: the draws recorded, compared with
//               the frame on the output, and only the regions that changed drawn again
//   whole       the same plus clearing and drawing every object, every frame
//   raw draw    the baseline: the same pictures drawn straight through SDL, no engine (for
//               the real screens: every picture of one recorded frame, texts left out)
// and the ratios of frame and whole to raw draw, so the engine's own share stands out on any
// machine.
//
//   engine_frame [--frames N] [--assets DIR] [--cpu] [--size WIDTHxHEIGHT]
//
// --size draws into a picture of another size than 720 x 1280 (the window opens at 450 x 800).

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <map>
#include <memory>

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/platform/RecordingPlatform.h"
#include "engine/prefs/Prefs.h"
#include "engine/render/Offscreen.h"
#include "engine/render/Repainter.h"
#include "engine/ui/Image.h"
#include "game/match/Player.h"
#include "game/match/PlayersManager.h"
#include "game/scenes/home.h"
#include "game/scenes/play.h"
#include "game/shell/Localization.h"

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

// --cpu: frames are timed by the CPU time of the thread drawing them rather than by the
// wall clock, so that on a machine busy with other work the time spent waiting for a core
// is left out.
bool threadTime = false;

double NowMicros() {
    if (threadTime) {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
    }
    return std::chrono::duration<double, std::micro>(Clock::now().time_since_epoch()).count();
}

template <typename F>
Stats Measure(int frames, F&& frame) {
    for (int i = 0; i < 30; ++i) frame();  // warm caches and textures
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double start = NowMicros();
        frame();
        us.push_back(NowMicros() - start);
    }
    return Summarize(std::move(us));
}

// Passes every call on to the real painter and keeps the pictures of the frame, so the
// baseline can draw the very same pictures straight through SDL.
class RecordingPainter : public engine::Painter {
 public:
    explicit RecordingPainter(engine::Painter& inner) : inner_(inner) {}
    std::vector<engine::ImageDraw> images;
    int texts = 0;

    void DrawImage(const engine::ImageDraw& draw) override {
        images.push_back(draw);
        inner_.DrawImage(draw);
    }
    void DrawText(const engine::TextDraw& draw) override {
        ++texts;
        inner_.DrawText(draw);
    }
    void DrawRect(engine::Vec2 center, engine::Vec2 size, engine::Color color,
                  float rotationDegrees) override {
        inner_.DrawRect(center, size, color, rotationDegrees);
    }
    engine::Vec2 ImageSize(const std::string& sprite) override { return inner_.ImageSize(sprite); }
    engine::Vec2 MeasureText(const std::string& text, const engine::TextStyle& style,
                             float maxWidth) override {
        return inner_.MeasureText(text, style, maxWidth);
    }

 private:
    engine::Painter& inner_;
};

void Print(const char* scene, const Stats& update, const Stats& frame, const Stats& whole,
           const Stats& raw) {
    std::printf("  %-8s %-10s median %9.1f us   p99 %9.1f us\n", scene, "update", update.median,
                update.p99);
    std::printf("  %-8s %-10s median %9.1f us   p99 %9.1f us\n", scene, "frame", frame.median,
                frame.p99);
    std::printf("  %-8s %-10s median %9.1f us   p99 %9.1f us\n", scene, "whole", whole.median,
                whole.p99);
    std::printf("  %-8s %-10s median %9.1f us   p99 %9.1f us   (baseline)\n", scene, "raw draw",
                raw.median, raw.p99);
    std::printf(
        "  %-8s frame / raw draw: median %.2fx, p99 %.2fx; whole / raw draw: median "
        "%.2fx, p99 %.2fx; update share of frame %.0f%%\n",
        scene, frame.median / raw.median, frame.p99 / raw.p99, whole.median / raw.median,
        whole.p99 / raw.p99, 100.0 * update.median / frame.median);
}

// A frame as the window makes it: recorded, then only what changed drawn.
template <typename Tick>
Stats MeasureRepainted(int frames, engine::render::SdlPainter& painter, Tick&& tick) {
    engine::render::Repainter repainter(painter, true);
    long drawn = 0;
    const Stats stats = Measure(frames, [&] {
        repainter.next().Clear();
        tick(repainter.next());
        drawn += repainter.Show(false).empty() ? 0 : 1;
        SDL_RenderFlush(painter.renderer());
    });
    std::printf("  frames drawn: %ld of %d (%ld whole, %ld in part)\n", drawn, frames + 30,
                repainter.wholeFrames(), repainter.partFrames());
    return stats;
}

// The pictures of one frame drawn straight through SDL: each file loaded once into a
// texture, then copied tinted and rotated into its rectangle, in the recorded order.
Stats RawDraw(int frames, SDL_Renderer* renderer, const std::string& assets,
              const std::vector<engine::ImageDraw>& images) {
    std::map<std::string, SDL_Texture*> textures;
    for (const engine::ImageDraw& d : images) {
        if (d.sprite.empty() || textures.count(d.sprite)) continue;
        SDL_Surface* s = IMG_Load((assets + "/" + d.sprite).c_str());
        SDL_Texture* t = s ? SDL_CreateTextureFromSurface(renderer, s) : nullptr;
        if (s) SDL_FreeSurface(s);
        if (t) {
            SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
        }
        textures[d.sprite] = t;
    }
    const Stats raw = Measure(frames, [&] {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (const engine::ImageDraw& d : images) {
            SDL_Texture* t = d.sprite.empty() ? nullptr : textures[d.sprite];
            const SDL_FRect dst{d.center.x - d.size.x / 2, d.center.y - d.size.y / 2, d.size.x,
                                d.size.y};
            if (t == nullptr) {
                SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(d.color.r * 255),
                                       static_cast<Uint8>(d.color.g * 255),
                                       static_cast<Uint8>(d.color.b * 255),
                                       static_cast<Uint8>(d.color.a * 255));
                SDL_RenderFillRectF(renderer, &dst);
                continue;
            }
            SDL_SetTextureColorMod(t, static_cast<Uint8>(d.color.r * 255),
                                   static_cast<Uint8>(d.color.g * 255),
                                   static_cast<Uint8>(d.color.b * 255));
            SDL_SetTextureAlphaMod(t, static_cast<Uint8>(d.color.a * 255));
            SDL_RenderCopyExF(renderer, t, nullptr, &dst, d.rotationDegrees, nullptr,
                              SDL_FLIP_NONE);
        }
        SDL_RenderFlush(renderer);
    });
    for (auto& [name, t] : textures)
        if (t) SDL_DestroyTexture(t);
    return raw;
}

// A real screen: `prepare` loads it and brings it to the moment measured; each measured
// frame then advances it by a 60th of a second.
void MeasureScreen(const char* name, int frames, engine::render::OffscreenCanvas& canvas,
                   const std::string& assets, const std::function<void(engine::World&)>& prepare) {
    engine::World world(7);
    engine::World::SetCurrent(&world);
    prepare(world);
    auto& painter = canvas.painter();
    const float dt = 1.0f / 60.0f;
    const Stats update = Measure(frames, [&] { world.Tick(dt); });
    const Stats frame =
        MeasureRepainted(frames, painter, [&](engine::Painter& into) { world.Tick(dt, &into); });
    const Stats whole = Measure(frames, [&] {
        painter.BeginFrame();
        world.Tick(dt, &painter);
        SDL_RenderFlush(painter.renderer());
    });
    RecordingPainter recorder(painter);
    painter.BeginFrame();
    world.Tick(dt, &recorder);
    const Stats raw = RawDraw(frames, painter.renderer(), assets, recorder.images);
    std::printf("%s: %zu pictures and %d texts a frame\n", name, recorder.images.size(),
                recorder.texts);
    Print(name, update, frame, whole, raw);
    engine::World::SetCurrent(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 600;
    int width = 720;
    int height = 1280;
    std::string assets;
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--cpu") == 0) threadTime = true;
        if (valued && std::strcmp(argv[i], "--frames") == 0)
            frames = std::max(10, std::atoi(argv[++i]));
        else if (valued && std::strcmp(argv[i], "--assets") == 0)
            assets = argv[++i];
        else if (valued && std::strcmp(argv[i], "--size") == 0 &&
                 std::sscanf(argv[++i], "%dx%d", &width, &height) != 2)
            return 2;
    }
    if (assets.empty()) {
        const char* env = std::getenv("QUORLAN_ASSET_DIR");
        assets = env && *env ? env : QUORLAN_BENCH_ASSET_DIR;
    }
    engine::log::SetLevel("warn");

    engine::render::OffscreenCanvas canvas(assets, width, height);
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
    const Stats frame =
        MeasureRepainted(frames, painter, [&](engine::Painter& into) { world.Tick(dt, &into); });
    const Stats whole = Measure(frames, [&] {
        painter.BeginFrame();
        world.Tick(dt, &painter);
        SDL_RenderFlush(painter.renderer());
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

    std::printf("engine_frame: %d frames a scene, software renderer %dx%d, %s\n", frames, width,
                height,
                threadTime ? "timed by the drawing thread's CPU time" : "timed by the wall clock");
    std::printf("synthetic: %d objects (%d moving)\n", kObjects, kObjects / 2);
    Print("synthetic", update, frame, whole, raw);

    // The game's own screens, set up as the app starts them but offline: an in-memory
    // store, a platform that opens nothing, no services.
    engine::ScopedPlatform platform(std::make_shared<engine::RecordingPlatform>());
    engine::Prefs::Open("");
    game::Localization::Instance().SelectLocale(game::Localization::kDefaultLocale);
    game::scenes::RegisterHomeScene();
    game::scenes::RegisterPlayScene();
    MeasureScreen("home", frames, canvas, assets, [](engine::World& w) {
        w.LoadSceneNow("home");
        for (int i = 0; i < 60; ++i) w.Tick(1.0f / 60.0f);
    });
    MeasureScreen("match", frames, canvas, assets, [](engine::World& w) {
        game::PlayersManager::ResetConfiguration();
        game::PlayersManager::gameType = game::GameType::VSComputer;
        game::PlayersManager::vsComputer = true;
        game::PlayersManager::numberOfPlayers = 4;
        w.LoadSceneNow("play");
        game::PlayersManager* m = nullptr;
        // Through the waiting room until the match runs, then the computer plays every seat.
        for (int i = 0; i < 60 * 8 && (m = game::PlayersManager::defaultManager()) == nullptr; ++i)
            w.Tick(1.0f / 60.0f);
        for (int i = 0; i < 60 * 6; ++i) w.Tick(1.0f / 60.0f);
        if ((m = game::PlayersManager::defaultManager()) != nullptr)
            for (game::Player* seat : m->activePlayers) seat->isCPU = true;
    });
    engine::Prefs::Close();
    return 0;
}
