#pragma once

// The program around the world: the window (or an offscreen canvas when headless), the frame
// loop, input, audio, the platform, the preference store, and screenshots.
//
// Windowed: a resizable portrait window (or the whole screen) showing the 720 x 1280 canvas
// scaled to fit, with bars where the shapes differ. Each frame takes the real time since the
// last one, capped at 0.1 s so a stall does not turn into a leap.
//
// Headless (asked for, or no display to open a window on): SDL's software renderer draws
// into a 720 x 1280 surface, one pixel a canvas unit; frames run in fixed steps of 1/60 s.
// A screenshot always comes from that surface, with or without a display, so it is the same
// picture on every machine: `--screenshot out.png` runs `--frames` frames (1 unless given) of
// the scene and writes the last one.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/core/World.h"

namespace engine {

struct AppOptions {
    std::string title = "Quorlan";
    bool headless = false;
    bool fullscreen = false;
    // Headless and running until stopped: game seconds per real second. Above 1 the
    // frames are not drawn (unless a screenshot is asked for), for scripted runs.
    double speed = 1;
    std::string screenshot;  // PNG to write; empty for none
    std::string scene;       // empty: defaultScene
    std::string defaultScene;
    int frames = 0;  // frames to run before stopping; 0 runs until quit (1 for a screenshot)
    std::optional<std::uint64_t> seed;
    std::string dataDir;  // --data-dir; see engine/platform/DataFolder.h
    std::filesystem::path assetDir;
    int windowWidth = 450;
    int windowHeight = 800;
    Color background = Color::Hex(0x10141C);
    // Called once the world exists, before the first scene is built (for example to add
    // objects that survive every scene).
    std::function<void(World&)> onWorldReady;
    // Called once the frames are over, while the world still exists (for example to stop
    // network clients that post to its dispatcher).
    std::function<void(World&)> onWorldClosing;
};

// The folder `assets` beside the running executable.
std::filesystem::path AssetFolderBesideExecutable();

class App {
 public:
    explicit App(AppOptions options);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs until quit or until the frames asked for are done. Returns the process exit code:
    // 0, 1 when the screenshot could not be written, 2 for an unknown scene or when SDL did
    // not start.
    int Run();
    // Ends the run after the current frame.
    void Quit() { running_ = false; }

 private:
    int RunOffscreen(World& world);
    int RunWindowed(World& world);
    bool StartScene(World& world);

    AppOptions options_;
    bool running_ = true;
    bool sdlStarted_ = false;
};

}  // namespace engine
