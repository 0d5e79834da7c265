#include "engine/platform/DesktopPlatform.h"
#include "engine/platform/RecordingPlatform.h"

#include "engine/log/Log.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class DesktopPlatformTest : public ::testing::Test {
 protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "quorlan-platform-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        fs::remove_all(dir_);
    }

    // An opener that writes its argument count and each argument, bracketed, to a file.
    engine::DesktopPlatform::Options RecordingOpener() {
        fs::path script = dir_ / "opener";
        std::ofstream(script)
            << "#!/bin/sh\n"
               "out=\"$0.args\"\n"
               "printf '%s\\n' \"$#\" > \"$out.tmp\"\n"
               "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out.tmp\"; done\n"
               "mv \"$out.tmp\" \"$out\"\n";
        fs::permissions(script, fs::perms::owner_all);
        engine::DesktopPlatform::Options o;
        o.openCommand = script.string();
        return o;
    }
    std::string OpenerArgs() {
        std::ifstream in(dir_ / "opener.args");
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

TEST(DesktopPlatformLinks, OnlyPlainlyUnsafeLinksAreRefused) {
    for (const char* ok :
         {"https://quorlan.example/privacy", "http://example.com/a?b=c&d=e",
          "mailto:help@q.example", "market://details?id=com.quorlan.ludo",
          "mailto:a@q.example?subject=Hi there", "itms-apps://apps.example/app/1"}) {
        EXPECT_EQ(engine::DesktopPlatform::CheckLink(ok), "") << ok;
    }
    for (const char* bad :
         {"", "-", "--help", "-https://x", "https://a\nb", "https://a\tb", "https://a\x7f",
          "/etc/passwd", "no-scheme/path", "1http://x", ":x", "file:///etc/passwd", "FILE:/x"}) {
        EXPECT_NE(engine::DesktopPlatform::CheckLink(bad), "") << bad;
    }
}

TEST_F(DesktopPlatformTest, LinkReachesTheOpenerAsOneUntouchedArgument) {
    engine::DesktopPlatform platform(RecordingOpener());
    const std::string url = "https://example.com/?a=1&b=$(touch pwned);c='x'`id`|\"q\"";
    ASSERT_TRUE(platform.OpenURL(url));
    platform.WaitForOpeners();
    EXPECT_EQ(OpenerArgs(), "1\n[" + url + "]\n");
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(DesktopPlatformTest, RefusedLinkOrMissingOpenerStartsNothing) {
    engine::DesktopPlatform platform(RecordingOpener());
    engine::log::LogCapture logs;
    EXPECT_FALSE(platform.OpenURL("--help"));
    platform.WaitForOpeners();
    EXPECT_FALSE(fs::exists(dir_ / "opener.args"));
    EXPECT_TRUE(logs.Contains("Not opening link"));

    engine::DesktopPlatform::Options missing;
    missing.openCommand = (dir_ / "no-such-opener").string();
    engine::DesktopPlatform broken(missing);
    EXPECT_FALSE(broken.OpenURL("https://example.com/"));
    EXPECT_TRUE(logs.Contains("Cannot open link"));
}

// Without SDL video the clipboard stays inside the process; with it, SDL's clipboard is used.
TEST_F(DesktopPlatformTest, ClipboardShareAndGallery) {
    engine::DesktopPlatform platform;
    platform.SetClipboardText("1234567");
    EXPECT_EQ(platform.GetClipboardText(), "1234567");

    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    platform.SetClipboardText("Room \xD9\x85");
    char* sdlText = SDL_GetClipboardText();
    EXPECT_STREQ(sdlText, "Room \xD9\x85");
    SDL_free(sdlText);
    EXPECT_EQ(platform.GetClipboardText(), "Room \xD9\x85");

    engine::log::LogCapture logs;
    platform.ShareText({"Quorlan", "Hi there, join me in Quorlan \nRoom ID: *1234567*",
                        "Share Room ID", "com.whatsapp"});
    EXPECT_EQ(platform.GetClipboardText(), "Hi there, join me in Quorlan \nRoom ID: *1234567*");
    EXPECT_TRUE(logs.Contains("copied to the clipboard"));
    EXPECT_FALSE(platform.IsAppInstalled("com.whatsapp"));

    // Without a running app to answer on, the chooser does not open and the pick ends as
    // cancelled.
    bool answered = false;
    platform.PickImage(256, [&](std::optional<fs::path> picked) {
        answered = true;
        EXPECT_FALSE(picked.has_value());
    });
    EXPECT_TRUE(answered);
    EXPECT_TRUE(logs.Contains("no app runs to answer"));
}

TEST_F(DesktopPlatformTest, KeepScreenAwakeDrivesTheScreenSaver) {
    engine::DesktopPlatform platform;
    platform.SetKeepScreenAwake(true);  // before video: remembered, nothing to drive
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    platform.SetKeepScreenAwake(true);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    platform.SetKeepScreenAwake(false);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

TEST_F(DesktopPlatformTest, QuitBuildIdentityAndDataFolder) {
    engine::log::LogCapture logs;
    engine::DesktopPlatform::Options options;
    options.dataFolderFlag = (dir_ / "data").string();
    engine::DesktopPlatform platform(options);
    platform.Quit();
    EXPECT_TRUE(logs.Contains("no quit handler"));
    int quits = 0;
    platform.SetQuitHandler([&] { ++quits; });
    platform.Quit();
    EXPECT_EQ(quits, 1);

    platform.Vibrate();  // a no-op on the desktop

    EXPECT_EQ(platform.AppVersion(), EXPECTED_APP_VERSION);
    EXPECT_EQ(platform.AppIdentifier(), EXPECTED_APP_ID);

    if (getenv("QUORLAN_DATA_DIR") == nullptr) {
        EXPECT_FALSE(fs::exists(dir_ / "data"));  // created on demand only
        EXPECT_EQ(platform.DataFolder(), dir_ / "data");
        EXPECT_TRUE(fs::is_directory(dir_ / "data"));
    }
}

TEST(PlatformInstance, TestsCanInstallAFake) {
    auto fake = std::make_shared<engine::RecordingPlatform>();
    {
        engine::ScopedPlatform installed(fake);
        engine::Platform::Instance().OpenURL("mailto:help@q.example");
        engine::Platform::Instance().Vibrate();
        EXPECT_EQ(&engine::Platform::Instance(), fake.get());
    }
    EXPECT_EQ(fake->openedUrls, std::vector<std::string>{"mailto:help@q.example"});
    EXPECT_EQ(fake->vibrateCount, 1);
    EXPECT_NE(&engine::Platform::Instance(), fake.get());
    EXPECT_NE(dynamic_cast<engine::DesktopPlatform*>(&engine::Platform::Instance()), nullptr);
}

}  // namespace
