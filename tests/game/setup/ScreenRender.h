#pragma once

// The fixture of the screen renderers: skipped unless QUORLAN_SCREENSHOT_DIR names the folder
// to write to, drawn in the language QUORLAN_SCREENSHOT_LANGUAGE names, one frame a picture.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/render/Offscreen.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game::testing {

// Draws the world's next frame into a `width` x `height` picture at `file`.
inline void ShootAt(ShellTestWorld& w, int width, int height, const std::filesystem::path& file) {
    engine::render::OffscreenCanvas canvas(QUORLAN_ASSET_DIR, width, height);
    ASSERT_TRUE(canvas.ok());
    canvas.painter().BeginFrame(engine::Color::Hex(0x10141C));
    w.world().Tick(w.tw().frameSeconds(), &canvas.painter());
    ASSERT_TRUE(canvas.SavePng(file)) << file;
}

class ScreenRender : public ::testing::Test {
 protected:
    void SetUp() override {
        const char* dir = std::getenv("QUORLAN_SCREENSHOT_DIR");
        if (dir == nullptr || *dir == '\0') GTEST_SKIP() << "QUORLAN_SCREENSHOT_DIR not set";
        out = dir;
        std::filesystem::create_directories(out);
        ShellTestWorld::UseScreenshotLanguage();
    }
    void TearDown() override { ShellTestWorld::language = "en"; }
    // Draws one frame of the world into `name`.png.
    void Shoot(ShellTestWorld& w, const std::string& name) {
        ShootAt(w, 720, 1280, out / (name + ".png"));
    }
    std::filesystem::path out;
};

}  // namespace game::testing
