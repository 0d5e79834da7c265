#pragma once

// A TestWorld that can also look at what is on screen: the text an object shows, and a
// picture of the whole canvas drawn by the software renderer (720 x 1280 pixels, one a
// canvas unit), as the headless game draws it.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/render/Offscreen.h"
#include "engine/testing/TestWorld.h"

namespace engine::testing {

class UiTestWorld : public TestWorld {
 public:
    explicit UiTestWorld(std::uint64_t seed = 1, float frameSeconds = 1.0f / 60.0f,
                         std::filesystem::path assetDir = DefaultAssetDir());
    ~UiTestWorld();

    // The built asset folder: $QUORLAN_ASSET_DIR when set, otherwise the build's own.
    static std::filesystem::path DefaultAssetDir();

    // The text shown by the object at the path (its Text, or else the first active Text
    // under it; an input field's text for an input field). Empty when there is none.
    std::string TextOf(std::string_view nameOrPath) const;

    // Runs frames drawing each one, as the app does.
    void DrawnFrames(int count);
    // Draws the current state (without advancing time) and writes it as a PNG.
    bool Screenshot(const std::filesystem::path& file);
    render::SdlPainter& painter();
    render::OffscreenCanvas& canvas();

 private:
    std::filesystem::path assetDir_;
    std::unique_ptr<render::OffscreenCanvas> canvas_;
};

// How far two pictures are apart: pixels whose largest channel difference (alpha included)
// exceeds a tolerance.
struct ImageDifference {
    bool comparable = false;  // both loaded and of the same size
    std::string error;
    int width = 0;
    int height = 0;
    std::size_t pixelsOver = 0;
    int maxChannelDelta = 0;
};
ImageDifference CompareImages(const std::filesystem::path& actual,
                              const std::filesystem::path& expected, int tolerance);

}  // namespace engine::testing
