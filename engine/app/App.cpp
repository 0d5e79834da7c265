/*
 * Starts SDL, opens preferences and audio, then builds one World and ticks it frame by frame until
 * a quit or the frame limit. Run chooses between two loops: RunOffscreen, which uses a fixed step
 * and an in-memory canvas, and RunWindowed, which uses measured time and a real window. A missing
 * display or a window that cannot be opened leads to the off-screen loop instead of an error. Both
 * loops watch running_ and hand the world a record to draw into, which a Repainter compares with
 * what is already shown. The result is the process's exit code: 0 for a normal end, 1 for a
 * screenshot that was not saved, 2 for a failed start.
 */
#include "engine/app/App.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "engine/audio/Audio.h"
#include "engine/core/FrameRecord.h"
#include "engine/input/InputRouter.h"
#include "engine/log/Log.h"
#include "engine/platform/DataFolder.h"
#include "engine/platform/DesktopPlatform.h"
#include "engine/prefs/Prefs.h"
#include "engine/render/Offscreen.h"
#include "engine/render/Repainter.h"
#include "engine/render/SdlPainter.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

constexpr float kFixedStep = 1.0f / 60.0f;
constexpr double kFrameStep = 1.0 / 60.0;
// The longest step a windowed tick may take, in seconds. After a 2 second stall the world moves on
// by 0.1 s, so it falls behind real time instead of leaping.
constexpr float kMaxStep = 0.1f;

// Judges by the environment alone, so it can run before SDL starts. A named driver decides by
// itself: SDL_VIDEODRIVER=dummy gives false even with DISPLAY set. Variables that are set but
// empty count as unset.
bool DisplayAvailable() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && *driver)
        return std::string(driver) != "dummy" && std::string(driver) != "offscreen";
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// The name of the OpenGL implementation behind the window's renderer, when it has one.
std::string GlRendererName(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return {};
    const std::string name = info.name;
    // A prefix test, so "opengl" and "opengles2" both pass. Other backends give an empty name,
    // which RasterisedByCpu takes as not drawn by the CPU.
    if (name.rfind("opengl", 0) != 0) return {};
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = get != nullptr ? get(kGlRenderer) : nullptr;
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// OpenGL drawn by the CPU (Mesa's llvmpipe and softpipe, as on a virtual display) clears,
// draws and sends the whole window every frame; SDL's own software renderer costs the CPU
// less there, as it keeps the window's pixels and sends only the parts that changed.
bool RasterisedByCpu(const std::string& glRenderer) {
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (glRenderer.find(name) != std::string::npos) return true;
    return false;
}

}  // namespace

// Needs no SDL_Init, as the constructor calls it before Run. The last resort is relative to the
// working directory.
fs::path AssetFolderBesideExecutable() {
    if (char* base = SDL_GetBasePath()) {
        fs::path dir = base;
        // SDL hands over ownership of the string; the path has already copied it.
        SDL_free(base);
        return dir / "assets";
    }
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return exe.parent_path() / "assets";
    return fs::path("assets");
}

App::App(AppOptions options) : options_(std::move(options)) {
    if (options_.assetDir.empty()) options_.assetDir = AssetFolderBesideExecutable();
}

// Also covers the early returns in Run, which leave preferences open. SDL goes last, once audio
// has closed, and only if it started.
App::~App() {
    audio::Audio::Instance().Close();
    if (Prefs::IsOpen()) Prefs::Close();
    if (sdlStarted_) SDL_Quit();
}

// False means the name is not registered and no scene was loaded; Run then ends with code 2.
bool App::StartScene(World& world) {
    const std::string name = options_.scene.empty() ? options_.defaultScene : options_.scene;
    if (!SceneRegistry::Instance().Find(name)) {
        std::string names;
        for (const auto& n : SceneRegistry::Instance().Names())
            names += (names.empty() ? "" : ", ") + n;
        log::Error("no scene named '{}' (scenes: {})", name, names);
        return false;
    }
    world.LoadSceneNow(name);
    return true;
}

int App::Run() {
    const bool screenshot = !options_.screenshot.empty();
    bool offscreen = options_.headless || screenshot;
    if (!offscreen && !DisplayAvailable()) {
        log::Info("no display found; running headless");
        offscreen = true;
    }
    // Only without a display: a headless run on a desktop keeps the real driver, and with it the
    // events and clipboard.
    if (offscreen && !DisplayAvailable()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    // Events and the clipboard need the video subsystem even without a window.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        log::Warn("video did not start ({}); trying without a display", SDL_GetError());
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
            log::Error("SDL did not start: {}", SDL_GetError());
            return 2;
        }
        offscreen = true;
    }
    sdlStarted_ = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    log::Debug("video driver: {}", driver ? driver : "none");
    // DisplayAvailable only read the environment; this goes by the driver SDL really started.
    if (!offscreen && driver &&
        (std::string(driver) == "dummy" || std::string(driver) == "offscreen")) {
        log::Info("no display found; running headless");
        offscreen = true;
    }
    // SDL 2 can switch text input on by itself when video starts. The window loop's SyncTextInput
    // settles it from then on.
    SDL_StopTextInput();

    auto platform = std::make_shared<DesktopPlatform>(
        DesktopPlatform::Options{.dataFolderFlag = options_.dataDir,
                                 .onQuit = [this] { Quit(); },
                                 .openCommand = "xdg-open"});
    Platform::SetInstance(platform);
    const fs::path data = platform->DataFolder();
    if (EnsureFolder(data))
        Prefs::Open(data / "prefs.json");
    else
        Prefs::Open({});  // in memory only; the error is logged
    audio::Audio::Instance().Open(options_.assetDir, offscreen);

    // A given seed is used even when it is 0. The log line lets a run with a random seed be
    // repeated.
    const std::uint64_t seed = options_.seed ? *options_.seed : std::random_device{}();
    log::Debug("random seed {}", seed);
    // The current world, the dispatcher and the ready callback are all in place before the first
    // scene loads, so the scene may use them.
    World world(seed);
    World::SetCurrent(&world);
    platform->SetMainThread(&world.dispatcher());
    if (options_.onWorldReady) options_.onWorldReady(world);
    if (!StartScene(world)) return 2;
    const int code = offscreen ? RunOffscreen(world) : RunWindowed(world);
    // Called while the world is alive and preferences are still open. The world itself is
    // destroyed after Prefs closes, when Run returns.
    if (options_.onWorldClosing) options_.onWorldClosing(world);
    platform->SetMainThread(nullptr);
    if (Prefs::IsOpen()) Prefs::Close();
    return code;
}

int App::RunOffscreen(World& world) {
    render::OffscreenCanvas canvas(options_.assetDir, static_cast<int>(render::kCanvasWidth),
                                   static_cast<int>(render::kCanvasHeight));
    if (!canvas.ok()) return 2;
    const bool screenshot = !options_.screenshot.empty();
    // 0 means no limit. A screenshot without a frame count takes one frame; with a count of 90 it
    // keeps the 90th.
    const int frames = options_.frames > 0 ? options_.frames : (screenshot ? 1 : 0);
    // Drawn as the window draws: only what changed; the frame a screenshot keeps, whole.
    render::Repainter repainter(canvas.painter(), true);
    auto due = std::chrono::steady_clock::now();
    for (int frame = 0; running_ && (frames == 0 || frame < frames); ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT) running_ = false;
        // Sped-up runs tick without recording or painting. The step stays at 1/60 s; speed only
        // shortens the wait between ticks, to about 4.17 ms at speed 4.
        if (options_.speed > 1 && !screenshot) {
            world.Tick(kFixedStep);
        } else {
            repainter.next().Clear();
            world.Tick(kFixedStep, &repainter.next());
            repainter.Show(screenshot && frame + 1 == frames, options_.background);
        }
        if (frames == 0) {
            // Running until stopped: keep to real time (or its multiple) rather than spinning.
            // Frames are due on a fixed schedule; after a stall the schedule starts afresh
            // instead of racing to catch up.
            due += std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / 60 / options_.speed));
            const auto now = std::chrono::steady_clock::now();
            // A tick 40 ms late is followed by others without sleep until the schedule is met;
            // beyond 100 ms the lost time is dropped.
            if (due > now) {
                std::this_thread::sleep_until(due);
            } else if (now - due > std::chrono::milliseconds(100)) {
                due = now;
            }
        }
    }
    if (screenshot) {
        if (!canvas.SavePng(options_.screenshot)) return 1;
        log::Info("screenshot written to {}", options_.screenshot);
    }
    return 0;
}

int App::RunWindowed(World& world) {
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // SDL reads this when a texture is created, so it must be set before the painter exists.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_Window* window =
        SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         options_.windowWidth, options_.windowHeight, flags);
    if (!window) {
        log::Warn("no window could be opened ({}); running headless", SDL_GetError());
        return RunOffscreen(world);
    }
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer != nullptr) {
        const std::string gl = GlRendererName(renderer);
        if (!gl.empty()) log::Debug("OpenGL renderer: {}", gl);
        if (RasterisedByCpu(gl)) {
            // A window holds one renderer at a time, so this one must go before the software one
            // is made.
            SDL_DestroyRenderer(renderer);
            renderer = nullptr;
        }
    }
    if (!renderer) {
        // The window's own pixels, sent to the display as they are (not through OpenGL).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer) {
        log::Error("no renderer for the window: {}", SDL_GetError());
        SDL_DestroyWindow(window);
        return 2;
    }
    int code = 0;
    {
        // The inner block makes the painter, router and repainter end before the renderer and
        // window they work with are destroyed.
        render::SdlPainter painter(renderer, options_.assetDir);
        input::InputRouter router(world);
        // Window size and output size differ on high-density displays, for example 1280x720
        // against 2560x1440, so the router needs both to map a tap.
        auto refit = [&] {
            painter.FitToOutput();
            int ww = 0, wh = 0, ow = 0, oh = 0;
            SDL_GetWindowSize(window, &ww, &wh);
            SDL_GetRendererOutputSize(renderer, &ow, &oh);
            router.SetGeometry(painter.fit(), ww, wh, ow, oh);
        };
        refit();
        const int frames = options_.frames;
        Uint64 last = SDL_GetPerformanceCounter();
        const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
        constexpr int kFrameTimeReport = 120;
        double workSum = 0;
        double workMax = 0;
        int workFrames = 0;
        int shownFrames = 0;
        // A frame is drawn and shown only when it differs from the one on screen, or the
        // window asks for its contents again; with the software renderer, only the parts of
        // it that changed are drawn and sent to the display.
        SDL_RendererInfo info{};
        const bool software =
            SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
        render::Repainter repainter(painter, software);
        FrameRecord& next = repainter.next();
        // Forces the first frame to be drawn, as nothing is on screen yet.
        bool stale = true;
        for (int frame = 0; running_ && (frames == 0 || frame < frames); ++frame) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (e.type == SDL_QUIT) running_ = false;
                if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                                                  e.window.event == SDL_WINDOWEVENT_RESIZED))
                    refit();
                if (e.type == SDL_WINDOWEVENT || e.type == SDL_RENDER_TARGETS_RESET ||
                    e.type == SDL_RENDER_DEVICE_RESET)
                    stale = true;
                router.Handle(e);
            }
            router.SyncTextInput();
            const Uint64 now = SDL_GetPerformanceCounter();
            const float dt =
                std::min(kMaxStep, static_cast<float>(static_cast<double>(now - last) / frequency));
            // Moves on by the full elapsed time even when dt was capped, so the excess is never
            // made up later.
            last = now;
            next.Clear();
            world.Tick(dt, &next);
            // Read just before Show so that a change made while drawing can be noticed.
            const float band = painter.fit().bottomBand;
            const std::vector<SDL_Rect>& drawn = repainter.Show(stale, options_.background);
            // Taps are mapped through the new fit too.
            if (painter.fit().bottomBand != band) refit();
            const bool draw = !drawn.empty();
            if (draw) {
                // Cleared only after something was drawn; otherwise the request carries over to
                // the next frame.
                stale = false;
                ++shownFrames;
            }
            // The frame's own work (update and draw, before presenting), for --log-level debug.
            const double work = static_cast<double>(SDL_GetPerformanceCounter() - now) / frequency;
            workSum += work;
            workMax = std::max(workMax, work);
            // Averages start afresh every 120 frames, about 2 seconds at full pace. Event handling
            // and presenting are not counted.
            if (++workFrames == kFrameTimeReport) {
                log::Debug(
                    "frame time: {:.2f} ms on average, {:.2f} ms at most over {} frames ({} drawn)",
                    workSum * 1000.0 / workFrames, workMax * 1000.0, workFrames, shownFrames);
                workSum = workMax = 0;
                workFrames = shownFrames = 0;
            }
            if (draw && software) {
                // Queued drawing must reach the window's surface before its rectangles are sent,
                // or old pixels would be shown.
                SDL_RenderFlush(renderer);
                SDL_UpdateWindowSurfaceRects(window, drawn.data(), static_cast<int>(drawn.size()));
            } else if (draw) {
                SDL_RenderPresent(renderer);
            }
            // Vertical sync paces a shown frame; without it (a virtual display), or when
            // nothing was shown, keep to about 60 frames a second.
            const double spent = static_cast<double>(SDL_GetPerformanceCounter() - now) / frequency;
            // The check keeps a negative wait from becoming a huge unsigned one. Fractions are
            // cut: after 5 ms of work the wait is 11 ms, not 11.67.
            if (spent < kFrameStep) SDL_Delay(static_cast<Uint32>((kFrameStep - spent) * 1000.0));
        }
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    return code;
}

}  // namespace engine
