// The main screens as a player sees them, at three phone sizes and in a landscape window,
// compared with the pictures under docs/screens/sizes. The comparison allows small
// differences (antialiasing, font hinting), so only a moved, missing or resized element
// fails it.
//
// After a deliberate change of a screen, take the new pictures as the reference and look at
// them before committing:
//   QUORLAN_UPDATE_GOLDEN=1 ctest --preset default -R GoldenScreens

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/render/Offscreen.h"
#include "engine/testing/UiTestWorld.h"
#include "tests/game/setup/ScreenRender.h"
#include "tests/game/setup/ScreenTour.h"

namespace game {
namespace {

namespace fs = std::filesystem;

// A channel must differ by more than this to count, and fewer than one pixel in 500 may.
constexpr int kChannelTolerance = 24;
constexpr std::size_t kPixelsAllowedPer = 500;

TEST(GoldenScreens, EveryMainScreenAtEveryWindowSize) {
    const char* src = std::getenv("QUORLAN_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const fs::path golden = fs::path(src) / "docs/screens/sizes";
    const fs::path scratch =
        fs::path(::testing::TempDir()) / ("quorlan-golden-" + std::to_string(::getpid()));
    const char* updateFlag = std::getenv("QUORLAN_UPDATE_GOLDEN");
    const bool update = updateFlag != nullptr && std::string(updateFlag) == "1";
    for (const testing::WindowSize& size : testing::kWindowSizes) {
        SCOPED_TRACE(size.name);
        testing::TourScreens([&](testing::ShellTestWorld& w, const std::string& name) {
            const fs::path shot = scratch / size.name / (name + ".png");
            testing::ShootAt(w, size.width, size.height, shot);
            const fs::path expected = golden / size.name / (name + ".png");
            if (update) {
                fs::create_directories(expected.parent_path());
                fs::copy_file(shot, expected, fs::copy_options::overwrite_existing);
                return;
            }
            const auto diff = engine::testing::CompareImages(shot, expected, kChannelTolerance);
            ASSERT_TRUE(diff.comparable) << name << ": " << diff.error;
            const std::size_t allowed =
                static_cast<std::size_t>(size.width * size.height) / kPixelsAllowedPer;
            EXPECT_LT(diff.pixelsOver, allowed)
                << name << " differs from " << expected << " in " << diff.pixelsOver
                << " pixels (largest channel difference " << diff.maxChannelDelta
                << "); the new picture is " << shot
                << ". If the change is deliberate: QUORLAN_UPDATE_GOLDEN=1 ctest -R GoldenScreens";
        });
    }
    if (update) GTEST_SKIP() << "reference pictures replaced under " << golden;
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(scratch, ec);
}

}  // namespace
}  // namespace game
