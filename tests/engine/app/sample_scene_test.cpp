#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/app/App.h"
#include "engine/testing/UiTestWorld.h"
#include "engine/ui/Animator.h"
#include "engine/ui/ParticleBurst.h"
#include "game/scenes/sample.h"

namespace fs = std::filesystem;
using engine::testing::UiTestWorld;

namespace {

// A private data folder for one test, removed afterwards.
class TempFolder {
 public:
    explicit TempFolder(const std::string& tag)
        : path_(fs::temp_directory_path() / ("quorlan-" + tag + "-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
        setenv("QUORLAN_DATA_DIR", path_.c_str(), 1);
    }
    ~TempFolder() {
        unsetenv("QUORLAN_DATA_DIR");
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

 private:
    fs::path path_;
};

engine::AppOptions ScreenshotOptions(const fs::path& out, const fs::path& data) {
    engine::AppOptions o;
    o.screenshot = out.string();
    o.defaultScene = game::scenes::kSampleScene;
    o.frames = 30;
    o.seed = 1;
    o.dataDir = data.string();
    o.assetDir = UiTestWorld::DefaultAssetDir();
    return o;
}

}  // namespace

TEST(SampleScene, ButtonChangesTheTextAndTheRoutineTurnsTheWheel) {
    game::scenes::RegisterSampleScene();
    UiTestWorld t;
    t.LoadScene(game::scenes::kSampleScene);
    t.Frames(1);
    EXPECT_EQ(t.TextOf("Status"), "Tap the button");
    EXPECT_EQ(t.TextOf("Button"), "Tap me");

    ASSERT_TRUE(t.Tap("Button/Label"));
    EXPECT_EQ(t.TextOf("Status"), "Tapped 1 time");
    t.Frames(1);
    EXPECT_EQ(t.Find("Coin")->GetComponent<engine::ui::Animator>()->currentState(), "punch");
    EXPECT_TRUE(t.Find("Burst")->GetComponent<engine::ui::ParticleBurst>()->isPlaying());
    t.Tap("Button");
    EXPECT_EQ(t.TextOf("Status"), "Tapped 2 times");

    // Taps on the pictures around it do nothing.
    t.Tap("Wheel");
    t.Tap("Logo");
    EXPECT_EQ(t.TextOf("Status"), "Tapped 2 times");

    const float before = t.Find("Wheel")->transform().localRotation;
    t.Seconds(1);
    EXPECT_NEAR(t.Find("Wheel")->transform().localRotation - before, 30, 1);
}

TEST(SampleScene, HeadlessScreenshotMatchesTheReference) {
    game::scenes::RegisterSampleScene();
    TempFolder data("shot");
    const fs::path source =
        fs::path(std::getenv("QUORLAN_SOURCE_DIR") ? std::getenv("QUORLAN_SOURCE_DIR") : ".") /
        "tests/engine/app/reference";
    // The scene is drawn with a frozen copy of its pictures (made at one pixel a canvas unit)
    // and the build's fonts, so that new art for the game does not move the reference.
    const fs::path assets = data.path() / "assets";
    fs::copy(source / "pictures", assets, fs::copy_options::recursive);
    fs::copy(UiTestWorld::DefaultAssetDir() / "fonts", assets / "fonts",
             fs::copy_options::recursive);
    const fs::path shot = data.path() / "sample.png";
    auto options = ScreenshotOptions(shot, data.path());
    options.assetDir = assets;
    engine::App app(options);
    ASSERT_EQ(app.Run(), 0);
    ASSERT_TRUE(fs::exists(shot));

    const fs::path reference = source / "sample.png";
    // QUORLAN_UPDATE_REFERENCE=1 takes the new picture as the reference after a deliberate
    // change of the scene, its art or the renderer (look at it before committing).
    if (const char* update = std::getenv("QUORLAN_UPDATE_REFERENCE"); update && *update == '1') {
        fs::copy_file(shot, reference, fs::copy_options::overwrite_existing);
        GTEST_SKIP() << "reference replaced: " << reference;
    }
    const auto diff = engine::testing::CompareImages(shot, reference, 24);
    ASSERT_TRUE(diff.comparable) << diff.error;
    EXPECT_EQ(diff.width, 720);
    EXPECT_EQ(diff.height, 1280);
    // Antialiasing may differ by a step here and there; a moved or missing picture or text
    // changes thousands of pixels.
    EXPECT_LT(diff.pixelsOver, 720u * 1280u / 500u)
        << "largest channel difference " << diff.maxChannelDelta << "; the picture is at " << shot;
    if (diff.pixelsOver >= 720u * 1280u / 500u) {
        // Keep the failing picture for a look.
        std::error_code ec;
        fs::copy_file(shot, fs::temp_directory_path() / "quorlan-sample-actual.png",
                      fs::copy_options::overwrite_existing, ec);
    }
}

TEST(AppRun, UnknownSceneAndUnwritableScreenshotFail) {
    game::scenes::RegisterSampleScene();
    TempFolder data("app");
    auto options = ScreenshotOptions(data.path() / "x.png", data.path());
    options.scene = "no-such-scene";
    EXPECT_EQ(engine::App(options).Run(), 2);
    EXPECT_FALSE(fs::exists(data.path() / "x.png"));

    options = ScreenshotOptions(data.path() / "blocker" / "x.png", data.path());
    options.frames = 1;
    {
        std::ofstream blocker(data.path() / "blocker");  // a file where the folder would be
    }
    EXPECT_EQ(engine::App(options).Run(), 1);
}
