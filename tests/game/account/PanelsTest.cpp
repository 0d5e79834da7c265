// The player's own panels on the home screen, and the photo store: what the badge and the
// profile panel show, what they send, and which picked files become the photo.

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>
#include <fstream>

#include "engine/core/PictureFiles.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "game/account/AccessGallery.h"
#include "game/account/Analytics.h"
#include "game/account/LoginController.h"
#include "game/account/UserLoginController.h"
#include "game/account/UserProfile.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/match/MatchServices.h"
#include "game/match/PlayersManager.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game {
namespace {

using testing::ShellTestWorld;

// A home screen over an identity whose requests the test sees (and never answers unless it
// says so), with a data folder of its own.
class Panels : public ::testing::Test {
 protected:
    // Fills in a known player by hand, so the home screen opens as it would for someone already
    // registered. FirstRun below undoes part of this to get a player without an account.
    void SetUp() override {
        // The process id and the test name keep runs side by side out of each other's folders. A
        // leftover folder of the same name is deleted before use.
        dir_ = std::filesystem::temp_directory_path() /
               ("quorlan-panels-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        w_ = std::make_unique<ShellTestWorld>();
        w_->platform->dataFolder = dir_ / "data";
        UserLoginController::ResetInstance();
        UserLoginController& c = UserLoginController::Instance();
        // Addresses and handlers are kept in two lists that grow together, so handlers[i] answers
        // the request in sent[i].
        c.SetTransport([this](engine::HttpRequest r, engine::HttpClient::Handler done) {
            sent.push_back(r.url);
            handlers.push_back(std::move(done));
        });
        c.HostAddress = "https://backend.test/games_db/";
        c.userID = 12;
        c.userIdentifier = "K7P2QX9M";
        c.displayName = "Maya";
        c.countryCode = "PK";
        c.avatarID = 4;
        CoinsAndGemsBank::SetSender(&c);
    }
    // The world goes while the identity its panels show still exists. The folder is removed last,
    // once nothing in the world can use its files.
    void TearDown() override {
        CoinsAndGemsBank::SetSender(nullptr);
        w_.reset();
        UserLoginController::ResetInstance();
        std::filesystem::remove_all(dir_);
    }

    ShellTestWorld& w() { return *w_; }
    // Inactive objects are found as well, so a test can read the text of something that isn't on
    // screen. Whether it is visible needs a separate check.
    engine::ui::Text& TextAt(const std::string& path) {
        engine::GameObject* o = w().world().FindIncludingInactive(path);
        EXPECT_NE(o, nullptr) << path;
        return *o->GetComponent<engine::ui::Text>();
    }
    engine::ui::Image& ImageAt(const std::string& path) {
        engine::GameObject* o = w().world().FindIncludingInactive(path);
        EXPECT_NE(o, nullptr) << path;
        return *o->GetComponent<engine::ui::Image>();
    }
    // Goes the player's way, by tapping the badge. The frame after loading lets the screen start
    // before the tap, and the one after it lets the panel open.
    UserProfile& OpenProfile() {
        w().tw().LoadScene("home");
        w().tw().Frames(1);
        EXPECT_TRUE(w().tw().Tap("Home/Badge/UserInfo"));
        w().tw().Frames(1);
        return *w().world().FindIncludingInactive("Home/UserProfile")->GetComponent<UserProfile>();
    }
    // Counts every request made since the test began, answered or not, so an expected 0 means that
    // none was ever sent.
    int SentContaining(const std::string& fragment) const {
        int n = 0;
        for (const auto& url : sent) n += url.find(fragment) != std::string::npos ? 1 : 0;
        return n;
    }
    // A picture file of the given size, written by SDL_image.
    std::filesystem::path Picture(int width, int height) {
        // Only the width is part of the file name. Two pictures of equal width in one test would
        // overwrite each other, so tests use different widths.
        const auto file = dir_ / ("picked-" + std::to_string(width) + ".png");
        SDL_Surface* s =
            SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 200, 40, 40));
        EXPECT_EQ(IMG_SavePNG(s, file.string().c_str()), 0);
        SDL_FreeSurface(s);
        return file;
    }

    std::filesystem::path dir_;
    std::unique_ptr<ShellTestWorld> w_;
    std::vector<std::string> sent;
    std::vector<engine::HttpClient::Handler> handlers;
};

TEST_F(Panels, TheBadgeAndTheProfileShowTheIdentity) {
    OpenProfile();
    EXPECT_EQ(TextAt("Home/Badge/UserInfo/Name").text, "Maya");
    EXPECT_EQ(TextAt("Home/Badge/UserInfo/Id").text, "<b>ID</b>:K7P2QX9M");
    // Avatar 4 is written with two digits in the picture path. The country code PK likewise turns
    // into a full name and a lower-case flag file.
    EXPECT_EQ(ImageAt("Home/Badge/UserInfo/Picture").sprite, "avatars/avatar_04.png");
    const std::string card = "Home/UserProfile/Card/";
    EXPECT_EQ(TextAt(card + "UserId").text, "<b>ID</b>:K7P2QX9M");
    EXPECT_EQ(TextAt(card + "Country").text, "Pakistan");
    EXPECT_EQ(ImageAt(card + "CountryFlag").sprite, "flags/pk.png");
    EXPECT_EQ(ImageAt(card + "UserImage").sprite, "avatars/avatar_04.png");
    EXPECT_EQ(w().world().Find(card + "NickName")->GetComponent<engine::ui::InputField>()->text(),
              "Maya");
    // No statistics yet in this run: opening the panel reads them once, and meanwhile shows
    // this machine's balances.
    EXPECT_EQ(SentContaining("GetUserData.php"), 1);
    EXPECT_EQ(TextAt(card + "Coins").text, "1000");
}

TEST_F(Panels, RenamesAreCheckedBeforeAnyRequest) {
    UserProfile& profile = OpenProfile();
    // The name already in use causes no request. The next one, at 33 characters, is too long and
    // shows a message as well.
    profile.UpdateUserDisplayName("Maya");
    EXPECT_EQ(SentContaining("UpdateDisplayName"), 0);
    profile.UpdateUserDisplayName(std::string(33, 'x'));
    EXPECT_EQ(SentContaining("UpdateDisplayName"), 0);
    EXPECT_TRUE(w().world().Find("Home/UserProfile/Card/Message") != nullptr);
    EXPECT_FALSE(TextAt("Home/UserProfile/Card/Message").text.empty());
    profile.UpdateUserDisplayName("Maya & Co");
    EXPECT_EQ(SentContaining("nick_name=Maya%20%26%20Co"), 1);
    // A valid name takes the earlier message away. Find is used here and not TextAt, since TextAt
    // also returns inactive objects and couldn't show that the message is gone.
    EXPECT_EQ(w().world().Find("Home/UserProfile/Card/Message"), nullptr);
}

TEST_F(Panels, AnAvatarChoiceShowsAtOnceAndDropsThePhoto) {
    w().prefs().SetString("SavedFilePath", "/somewhere/texture.png");
    UserProfile& profile = OpenProfile();
    ASSERT_TRUE(w().tw().Tap("Home/UserProfile/Card/Avatars/Avatar9"));
    // No reply has been given at this point, so the panel shows the choice on its own while the
    // request is still open.
    EXPECT_EQ(ImageAt("Home/UserProfile/Card/UserImage").sprite, "avatars/avatar_09.png");
    // The stored photo path must be emptied, or the photo would keep taking the place of the
    // avatar just chosen.
    EXPECT_EQ(w().prefs().GetString("SavedFilePath"), "");
    EXPECT_EQ(SentContaining("action=UpdateAvatar&user_id=12&avatar_id=9"), 1);
    // Until the backend took it, the identity keeps the old avatar.
    EXPECT_EQ(UserLoginController::Instance().avatarID, 4);
    profile.Hide();
    EXPECT_FALSE(profile.shown());
}

TEST_F(Panels, EachOpeningShowsTheBalancesOfThatMoment) {
    UserProfile& profile = OpenProfile();
    // The only request so far is the statistics read from opening the panel, so handlers[0] is the
    // one to answer.
    ASSERT_EQ(handlers.size(), 1u);
    engine::HttpResponse stats;
    stats.outcome = engine::HttpResponse::Outcome::Success;
    stats.status = 200;
    // The server's 0 coins lie below the local 1000. A server figure only ever raises the balance,
    // so the panel goes on showing 1000.
    stats.body = R"({"status":"success","game_id":"9","coins":"0","gems":"0"})";
    handlers[0](stats);
    EXPECT_EQ(TextAt("Home/UserProfile/Card/Coins").text, "1000");
    profile.Hide();
    // The coins are added while the panel is hidden, so 1250 can appear only if Show reads the
    // balance afresh. It sends no second statistics request, because the first was answered.
    CoinsAndGemsBank::AddCoins(250);
    profile.Show();
    EXPECT_EQ(TextAt("Home/UserProfile/Card/Coins").text, "1250");
    EXPECT_EQ(SentContaining("GetUserData.php"), 1);
}

TEST_F(Panels, PickedFilesBecomeThePhotoOnlyWhenTheyArePicturesOfAReasonableSize) {
    engine::GameObject& o = w().world().CreateObject("AccessGallery");
    auto& gallery = o.AddComponent<AccessGallery>();
    w().tw().Frames(1);
    ASSERT_EQ(AccessGallery::Instance, &gallery);
    std::vector<std::string> refusals;
    gallery.onRefused = [&](const std::string& why) { refusals.push_back(why); };

    // The picture is scaled so that its longer side becomes 256 and its shape is kept: 600 x 300
    // turns into 256 x 128, since 300 * 256 / 600 = 128.
    ASSERT_TRUE(gallery.SaveTextureToFile(Picture(600, 300).string()));
    const std::string stored = w().prefs().GetString("SavedFilePath");
    EXPECT_EQ(std::filesystem::path(stored).filename(), "texture.png");
    EXPECT_EQ(w().prefs().GetString("FileEmpty"), "FileFetched");
    EXPECT_TRUE(engine::PictureFiles::IsFileSprite(gallery.texture2D1));
    SDL_Surface* s = IMG_Load(stored.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 256);
    EXPECT_EQ(s->h, 128);
    SDL_FreeSurface(s);
    const std::string firstSprite = gallery.texture2D1;

    // A text file, a truncated picture and a 20,000 x 20,000 PNG header are refused.
    const auto text = dir_ / "notes.png";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // gallery opens the file. The .png name shows that the extension alone isn't believed.
    std::ofstream(text) << "not a picture";
    const auto huge = dir_ / "huge.png";
    {
        // Only these bytes are written and no pixel data follows, so the test needs no large file
        // to show that the size given in the header is enough for a refusal.
        const unsigned char header[] = {0x89, 'P', 'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A, 0,    0,
                                        0,    13,  'I',  'H',  'D',  'R',  0,    0,    0x4E, 0x20,
                                        0,    0,   0x4E, 0x20, 8,    6,    0,    0,    0};
        std::ofstream(huge, std::ios::binary)
            .write(reinterpret_cast<const char*>(header), sizeof header);
    }
    for (const auto& bad : {text, huge, dir_ / "absent.png"}) {
        EXPECT_FALSE(gallery.SaveTextureToFile(bad.string())) << bad;
    }
    // One refusal for each bad file. The checks after it show that neither the photo in use nor
    // the file on disk was touched by the failed attempts.
    EXPECT_EQ(refusals.size(), 3u);
    EXPECT_EQ(gallery.texture2D1, firstSprite);
    s = IMG_Load(stored.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 256);
    SDL_FreeSurface(s);

    // A second photo replaces the file and is drawn under a new name.
    ASSERT_TRUE(gallery.SaveTextureToFile(Picture(100, 200).string()));
    EXPECT_NE(gallery.texture2D1, firstSprite);
}

TEST_F(Panels, ADamagedStoredPhotoLogsAndTheAvatarShows) {
    // The folder is made by hand because the damaged file has to be in place before the gallery
    // starts.
    std::filesystem::create_directories(dir_ / "data");
    const auto stored = dir_ / "data" / "texture.png";
    std::ofstream(stored) << "\x89PNG broken";
    // Set before the component is added, because the gallery looks for a stored photo when it
    // starts, which happens within the next frame.
    w().prefs().SetString("SavedFilePath", stored.string());
    engine::GameObject& o = w().world().CreateObject("AccessGallery");
    o.AddComponent<AccessGallery>();
    w().tw().Frames(1);
    EXPECT_TRUE(AccessGallery::Instance->texture2D1.empty());
    EXPECT_TRUE(w().tw().logs().Contains("Couldn't load texture from"));
    OpenProfile();
    // With no usable photo the panel falls back to the avatar of the identity, so a broken file
    // never leaves the picture empty.
    EXPECT_EQ(ImageAt("Home/UserProfile/Card/UserImage").sprite, "avatars/avatar_04.png");
}

TEST_F(Panels, TheGalleryButtonShowsThePickedPhotoOnThePlayersOwnPanels) {
    engine::GameObject& o = w().world().CreateObject("AccessGallery");
    o.AddComponent<AccessGallery>();
    OpenProfile();
    // Stands for the player's choice: the recording platform hands this file to the gallery when
    // the button asks for a picture.
    w().platform->pickedImage = Picture(300, 300);
    ASSERT_TRUE(w().tw().Tap("Home/UserProfile/Card/GalleryButton"));
    const std::string photo = AccessGallery::Instance->texture2D1;
    ASSERT_TRUE(engine::PictureFiles::IsFileSprite(photo));
    EXPECT_EQ(ImageAt("Home/UserProfile/Card/UserImage").sprite, photo);
    // A second photo shows at once too.
    w().platform->pickedImage = Picture(200, 100);
    ASSERT_TRUE(w().tw().Tap("Home/UserProfile/Card/GalleryButton"));
    EXPECT_NE(AccessGallery::Instance->texture2D1, photo);
    EXPECT_EQ(ImageAt("Home/UserProfile/Card/UserImage").sprite,
              AccessGallery::Instance->texture2D1);
    // Cancelling the chooser keeps the photo.
    const std::string second = AccessGallery::Instance->texture2D1;
    // An empty choice is how the platform reports that the player closed the chooser without
    // picking anything.
    w().platform->pickedImage.reset();
    ASSERT_TRUE(w().tw().Tap("Home/UserProfile/Card/GalleryButton"));
    EXPECT_EQ(AccessGallery::Instance->texture2D1, second);
    // The next screen's badge shows it too.
    w().tw().LoadScene("home");
    w().tw().Frames(1);
    EXPECT_EQ(ImageAt("Home/Badge/UserInfo/Picture").sprite, second);
}

}  // namespace
}  // namespace game

namespace game {
namespace {

// The same world as Panels, but for a player who has no account yet, so the home screen shows the
// login panel and registers a guest.
class FirstRun : public Panels {
 protected:
    void SetUp() override {
        Panels::SetUp();
        UserLoginController::Instance().userID = 0;
        UserLoginController::Instance().displayName.clear();
    }
    // Only status 200 counts as a success here. The handler stays in the list after it is called,
    // so later indexes don't shift.
    void Answer(std::size_t i, long status, const std::string& body) {
        engine::HttpResponse r;
        r.status = status;
        r.body = body;
        r.outcome = status == 200 ? engine::HttpResponse::Outcome::Success
                                  : engine::HttpResponse::Outcome::HttpError;
        r.error = "HTTP " + std::to_string(status);
        handlers.at(i)(r);
    }
    // Goes through Find, so an object that exists but is hidden counts as not shown.
    bool Shown(const std::string& path) { return w().tw().Find(path) != nullptr; }
};

TEST_F(FirstRun, TheLoginPanelWaitsFailsOffersTheButtonAndStepsAsideOnSuccess) {
    w().tw().LoadScene("home");
    w().tw().Frames(1);
    const std::string panel = "Home/Badge/LoginPanel/";
    EXPECT_FALSE(Shown("Home/Badge/UserInfo"));
    EXPECT_EQ(TextAt(panel + "Message").text, "Logging In as <b>Guest</b>.");
    // The registration doesn't start at once: the panel first shows its greeting, and the loading
    // sign appears within this time.
    w().tw().Seconds(0.3f);
    EXPECT_TRUE(Shown(panel + "Loading"));  // the registration is under way
    EXPECT_FALSE(Shown(panel + "LoginButtons"));

    ASSERT_EQ(sent.size(), 1u);
    // A 503 brings up the failure text and the guest button. The green part of the text colour,
    // which is 0, is the sign that the failure style was applied.
    Answer(0, 503, "");
    EXPECT_EQ(TextAt(panel + "Message").text, "Login as guest failed.");
    EXPECT_EQ(TextAt(panel + "Message").style.color.g, 0);
    ASSERT_TRUE(Shown(panel + "LoginButtons/Guest"));

    // Too soon for another attempt: the panel says so again rather than waiting for ever.
    ASSERT_TRUE(w().tw().Tap(panel + "LoginButtons/Guest"));
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_TRUE(Shown(panel + "LoginButtons/Guest"));

    // Puts the clock far ahead, so the spacing between registrations has passed and the next tap
    // sends a second request.
    UserLoginController::Instance().realTime = [] { return 1e9; };
    ASSERT_TRUE(w().tw().Tap(panel + "LoginButtons/Guest"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(Shown(panel + "Loading"));
    Answer(1, 200,
           R"({"status":"success","user_id":"31","avatar_id":"2","user_identifier":"AB23CD45",)"
           R"("nick_name":"Guest5150","country_code":"GB"})");
    EXPECT_EQ(TextAt(panel + "Message").text, "Login as guest succeeded. Please wait.");
    // Just past the panel's own delay, so it has had time to hide and give way to the badge with
    // the new name and picture.
    w().tw().Seconds(LoginController::kHideAfterSuccess + 0.1f);
    EXPECT_FALSE(Shown("Home/Badge/LoginPanel"));
    ASSERT_TRUE(Shown("Home/Badge/UserInfo"));
    EXPECT_EQ(TextAt("Home/Badge/UserInfo/Name").text, "Guest5150");
    EXPECT_EQ(ImageAt("Home/Badge/UserInfo/Picture").sprite, "avatars/avatar_02.png");
}

TEST_F(FirstRun, AnalyticsRecordsEventsOnThisMachineAfterItsCheck) {
    // This instance is shared by the whole process, so the test gives it a file and a clock and
    // puts both back at the end.
    Analytics& analytics = Analytics::Instance();
    analytics.Open(dir_ / "data" / "analytics.jsonl");
    // A fixed clock makes the written time predictable: 1798000000 seconds end 16000 seconds into
    // a UTC day, which is 4 h 26 min 40 s and gives the 04:26:40 expected below.
    analytics.now = [] { return std::chrono::system_clock::from_time_t(1798000000); };
    engine::GameObject& o = w().world().CreateObject("Analytics");
    o.AddComponent<AnalyticsStartup>();
    // Stops 0.1 s before the check is due. The 0.2 s that follow pass the mark by the same amount,
    // so the delay is tested from both sides.
    w().tw().Seconds(AnalyticsStartup::kDelay - 0.1f);
    EXPECT_FALSE(w().tw().logs().Contains("Remote config ready!"));
    w().tw().Seconds(0.2f);
    EXPECT_TRUE(w().tw().logs().Contains("Remote config ready!"));

    analytics.LogEvent("vs_computer_VSComputer");
    analytics.LogEvent("off_line_multiplayer_OfflineMultiplayer");
    std::ifstream in(analytics.file());
    std::string first, second;
    // Each event is one line holding one JSON object, in the order logged, so two reads fetch both
    // events.
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, R"({"event":"vs_computer_VSComputer","time":"2026-12-23T04:26:40Z"})");
    EXPECT_NE(second.find("off_line_multiplayer_OfflineMultiplayer"), std::string::npos);

    // A folder that cannot be made (a file stands in its place) makes the check fail.
    std::ofstream(dir_ / "blocked") << "x";
    analytics.Open(dir_ / "blocked" / "analytics.jsonl");
    EXPECT_EQ(analytics.CheckAndFixDependencies(), Analytics::Status::UnavailableOther);
    analytics.LogEvent("lost");  // logged, and nothing breaks
    // Undoes the test's settings, so events logged later in this process don't go to its folder or
    // carry its fixed time.
    analytics.Open({});
    analytics.now = [] { return std::chrono::system_clock::now(); };
}

}  // namespace
}  // namespace game

namespace game {
namespace {

TEST_F(Panels, ThePhotoAndNameWidgetsShowThePlayer) {
    UserLoginController& identity = UserLoginController::Instance();
    identity.displayPicture = "avatars/avatar_04.png";
    struct Case {
        bool ready;
        const char* name;
    };
    // Until the room service is ready, ProfilePhoto shows "Guest" and no picture, and afterwards
    // the player's name and avatar. UserPhoto shows the player in both cases, because it doesn't
    // wait for the service.
    for (Case c : {Case{false, "Guest"}, Case{true, "Maya"}}) {
        identity.roomServiceReady = [&c] { return c.ready; };
        engine::GameObject& o = w().world().CreateObject("Widgets");
        auto& profile = o.AddComponent<ProfilePhoto>();
        profile.profilePhoto = &o.AddChild("Photo").AddComponent<engine::ui::Image>();
        profile.nameLabel = &o.AddChild("Name").AddComponent<engine::ui::Text>();
        // The label starts with text in it, so finding it empty proves that the widget cleared it.
        profile.rankLabel = &o.AddChild("Rank").AddComponent<engine::ui::Text>("12");
        auto& photo = o.AddComponent<UserPhoto>();
        photo.profilePhoto = &o.AddChild("Own").AddComponent<engine::ui::Image>();
        photo.nameLabel = &o.AddChild("OwnName").AddComponent<engine::ui::Text>();
        w().tw().Frames(1);
        EXPECT_EQ(profile.nameLabel->text, c.name);
        EXPECT_EQ(profile.rankLabel->text, "");
        EXPECT_EQ(profile.profilePhoto->sprite, c.ready ? "avatars/avatar_04.png" : "");
        EXPECT_EQ(photo.profilePhoto->sprite, "avatars/avatar_04.png");
        EXPECT_EQ(photo.nameLabel->text, "Maya");
        // Removed at once, so the second pass doesn't run beside the widgets and names of the
        // first.
        w().world().DestroyImmediate(o);
    }
    // The function refers to the loop variable, which no longer exists here, so it must not stay
    // in the identity.
    identity.roomServiceReady = nullptr;
}

TEST_F(Panels, TappingTheOwnSeatOnTheMatchScreenOpensTheProfile) {
    // These are static settings, chosen before the screen is loaded so that it starts as a match
    // of two against the computer.
    PlayersManager::gameType = GameType::VSComputer;
    PlayersManager::vsComputer = true;
    PlayersManager::numberOfPlayers = 2;
    w().tw().LoadScene("play");
    w().tw().Frames(2);
    ASSERT_TRUE(MatchServices::Instance().ShowUserProfile);
    EXPECT_EQ(w().tw().Find("Profile/UserProfile"), nullptr);
    // Calls the hook the match screen installed in place of an actual tap on the seat. The panel
    // is absent before the call and present after it.
    MatchServices::Instance().ShowUserProfile();
    ASSERT_NE(w().tw().Find("Profile/UserProfile"), nullptr);
    EXPECT_EQ(TextAt("Profile/UserProfile/Card/Country").text, "Pakistan");
    // Leaving the match screen takes the hook with it.
    w().tw().LoadScene("home");
    w().tw().Frames(1);
    // The hook opens a panel that belongs to the match screen, so it has to be empty once that
    // screen is gone, or a later call would reach objects that no longer exist.
    EXPECT_FALSE(MatchServices::Instance().ShowUserProfile);
}

}  // namespace
}  // namespace game
