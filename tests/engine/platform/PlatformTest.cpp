/*
 * Tests how the desktop platform checks and opens links, builds share links, looks up installed
 * apps, and drives the clipboard, the screen saver, quitting and the data folder. The fixture
 * gives each of its tests a temporary folder and a small shell script that takes the place of the
 * real link opener. A test calls the platform, waits in WaitForOpeners, and only then reads the
 * file in which the script recorded its arguments. CheckLink and ShareLink are static and are
 * tested without starting a process. The last test swaps the process-wide instance for a recording
 * fake and checks that it is put back.
 */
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
        // mkdtemp overwrites the six X characters in place, so it needs this writable string, and
        // the folder's real name is known only after the call.
        std::string tmpl = (fs::temp_directory_path() / "quorlan-platform-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // SDL's video state belongs to the whole process. Left running, it would make the next
        // test's platform use SDL's clipboard where that test expects none. Teardown also runs
        // after a failed ASSERT, so the tests need no cleanup of their own.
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
    // Gives an empty string when the opener never ran. Call WaitForOpeners first, since the script
    // runs in a process of its own.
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
        // CheckLink answers with an empty string for a link it accepts and with some text for one
        // it refuses. A plain space, as in the mailto subject, is accepted.
        EXPECT_EQ(engine::DesktopPlatform::CheckLink(ok), "") << ok;
    }
    // Refused are empty text, a leading dash that a command could take for an option, control
    // characters including DEL, text without a valid scheme (none at all, empty, or starting with
    // a digit), and file links in either letter case.
    for (const char* bad :
         {"", "-", "--help", "-https://x", "https://a\nb", "https://a\tb", "https://a\x7f",
          "/etc/passwd", "no-scheme/path", "1http://x", ":x", "file:///etc/passwd", "FILE:/x"}) {
        EXPECT_NE(engine::DesktopPlatform::CheckLink(bad), "") << bad;
    }
}

TEST_F(DesktopPlatformTest, LinkReachesTheOpenerAsOneUntouchedArgument) {
    engine::DesktopPlatform platform(RecordingOpener());
    // Every special character here would mean something to a shell: & and ; would split the
    // command, and $( ) and the backquotes would run one. A count of 1 and unchanged text show
    // that no shell read the link.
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
    // Waiting first makes the missing file meaningful; otherwise a slow opener could still write
    // it after the check.
    platform.WaitForOpeners();
    EXPECT_FALSE(fs::exists(dir_ / "opener.args"));
    EXPECT_TRUE(logs.Contains("Not opening link"));

    engine::DesktopPlatform::Options missing;
    missing.openCommand = (dir_ / "no-such-opener").string();
    engine::DesktopPlatform broken(missing);
    // The link itself is acceptable, so this false comes from the opener that could not be
    // started, and OpenURL reports it at once.
    EXPECT_FALSE(broken.OpenURL("https://example.com/"));
    EXPECT_TRUE(logs.Contains("Cannot open link"));
}

// Without SDL video the clipboard stays inside the process; with it, SDL's clipboard is used.
TEST(DesktopPlatformShare, EachTargetOpensItsAppsLinkAndAnyAppTheMailComposer) {
    struct Case {
        const char* target;
        const char* link;
    };
    const std::string message = "Hi there, join me in Quorlan \nRoom ID: *1234567*";
    // A null link marks an app without a link of its own; for it only the mailto start is checked.
    // In the others the space becomes %20, the comma %2C, the newline %0A, the colon %3A and the
    // asterisk %2A.
    for (Case c : {Case{"com.whatsapp",
                        "whatsapp://send?text=Hi%20there%2C%20join%20me%20in%20Quorlan%20%0ARoom%20"
                        "ID%3A%20%2A1234567%2A"},
                   Case{"com.facebook.orca",
                        "fb-messenger://share?link=Hi%20there%2C%20join%20me%20in%20Quorlan%20%0A"
                        "Room%20ID%3A%20%2A1234567%2A"},
                   Case{"",
                        "mailto:?subject=Quorlan%20%26%20co%3F&body=Hi%20there%2C%20join%20me%"
                        "20in%20Quorlan%20%0ARoom%20ID%3A%20%2A1234567%2A"},
                   Case{"com.example.other", nullptr}}) {
        // The title holds & and ? on purpose: unescaped, the & would end the subject field of the
        // mail link. They must come out as %26 and %3F.
        engine::ShareRequest r{"Quorlan & co?", message, "Share Room ID", c.target};
        const std::string link = engine::DesktopPlatform::ShareLink(r);
        if (c.link != nullptr) {
            EXPECT_EQ(link, c.link) << c.target;
        } else {
            EXPECT_TRUE(link.starts_with("mailto:?")) << "an unknown app gets the mail composer";
        }
        // A share link has to pass the same check as any other link, which a raw newline from the
        // message would fail.
        EXPECT_EQ(engine::DesktopPlatform::CheckLink(link), "") << link;
    }
    // Non-ASCII text travels as its UTF-8 bytes.
    engine::ShareRequest arabic{"Quorlan", "\xD9\x85", "", "com.whatsapp"};
    EXPECT_EQ(engine::DesktopPlatform::ShareLink(arabic), "whatsapp://send?text=%D9%85");
}

TEST_F(DesktopPlatformTest, AnAppCountsAsInstalledWhenTheDesktopHandlesItsLinkScheme) {
    // A stand-in for xdg-mime that knows a WhatsApp handler only.
    fs::path mime = dir_ / "mime";
    // The script exits with 2 unless asked for "query default", prints a handler for the whatsapp
    // scheme, and for other schemes prints nothing yet exits with 0. So a successful exit alone
    // must not count as installed; the output decides.
    std::ofstream(mime) << "#!/bin/sh\n"
                           "[ \"$1 $2\" = \"query default\" ] || exit 2\n"
                           "[ \"$3\" = x-scheme-handler/whatsapp ] && echo whatsapp.desktop\n"
                           "exit 0\n";
    fs::permissions(mime, fs::perms::owner_all);
    engine::DesktopPlatform::Options o = RecordingOpener();
    o.mimeCommand = mime.string();
    engine::DesktopPlatform platform(o);
    EXPECT_TRUE(platform.IsAppInstalled("com.whatsapp"));
    EXPECT_FALSE(platform.IsAppInstalled("com.facebook.orca"));
    EXPECT_FALSE(platform.IsAppInstalled("com.example.other"));
    o.mimeCommand = (dir_ / "no-such-xdg-mime").string();
    EXPECT_FALSE(engine::DesktopPlatform(o).IsAppInstalled("com.whatsapp"));

    // A share opens the link through the opener, as one argument.
    platform.ShareText({"Quorlan", "Room ID: 7", "Share Room ID", "com.whatsapp"});
    platform.WaitForOpeners();
    EXPECT_EQ(OpenerArgs(), "1\n[whatsapp://send?text=Room%20ID%3A%207]\n");
}

TEST_F(DesktopPlatformTest, ClipboardShareAndGallery) {
    engine::DesktopPlatform platform(RecordingOpener());
    platform.SetClipboardText("1234567");
    EXPECT_EQ(platform.GetClipboardText(), "1234567");

    // The platform object was built before video started, so it has to look at SDL's state at each
    // call rather than once in its constructor.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    platform.SetClipboardText("Room \xD9\x85");
    // Asking SDL directly shows that the text left the platform object. SDL hands out an allocated
    // copy, which the caller must release with SDL_free.
    char* sdlText = SDL_GetClipboardText();
    EXPECT_STREQ(sdlText, "Room \xD9\x85");
    SDL_free(sdlText);
    EXPECT_EQ(platform.GetClipboardText(), "Room \xD9\x85");

    engine::log::LogCapture logs;
    platform.ShareText({"Quorlan", "Hi there, join me in Quorlan \nRoom ID: *1234567*",
                        "Share Room ID", "com.whatsapp"});
    EXPECT_EQ(platform.GetClipboardText(), "Hi there, join me in Quorlan \nRoom ID: *1234567*");
    EXPECT_TRUE(logs.Contains("also on the clipboard"));
    platform.WaitForOpeners();  // the share's link went to the opener, which writes here

    // Without a running app to answer on, the chooser does not open and the pick ends as
    // cancelled.
    bool answered = false;
    platform.PickImage(256, [&](std::optional<fs::path> picked) {
        answered = true;
        EXPECT_FALSE(picked.has_value());
    });
    // The callback has to run before PickImage returns, as this check follows at once and the
    // lambda writes to a local variable.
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
        // This must come before the DataFolder call, which creates the folder. With
        // QUORLAN_DATA_DIR set, the whole block is skipped.
        EXPECT_FALSE(fs::exists(dir_ / "data"));  // created on demand only
        EXPECT_EQ(platform.DataFolder(), dir_ / "data");
        EXPECT_TRUE(fs::is_directory(dir_ / "data"));
    }
}

TEST(PlatformInstance, TestsCanInstallAFake) {
    // The test keeps its own shared pointer so that the recorded calls can still be read after the
    // scope below has ended.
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
