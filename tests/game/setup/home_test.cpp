// The home screen: what opening it does, the mode buttons with their half-second delay,
// and the panels.

#include <gtest/gtest.h>

#include "engine/core/WallClock.h"
#include "engine/ui/Text.h"
#include "game/account/UserLoginController.h"
#include "game/account/VersionManager.h"
#include "game/ads/AdManager.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/economy/Links.h"
#include "game/setup/CoinShower.h"
#include "game/shell/Localization.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game {
namespace {

using testing::FakeRoomService;
using testing::ShellTestWorld;

// A path that leads to nothing on screen comes back as null, which is how these tests tell a
// closed panel from an open one. A misspelt path also reads as hidden, so a new check for false
// should be paired with one that sees the same path shown.
bool Shown(ShellTestWorld& w, const char* path) {
    return w.tw().Find(path) != nullptr;
}

TEST(Home, ConnectsOnlyWhenNotConnected) {
    for (bool connected : {false, true}) {
        ShellTestWorld w;
        // The service has to be installed before the scene loads, because opening home is what
        // decides whether to connect. Each pass starts with a new world and service, so the
        // expected count is 0 or 1 and not a running total.
        FakeRoomService service;
        service.connected = connected;
        service.ready = connected;
        MultiplayerController::SetInstance(&service);
        w.tw().LoadScene("home");
        w.tw().Frames(1);
        EXPECT_EQ(service.connectRequests(), connected ? 0 : 1) << "connected " << connected;
    }
}

TEST(Home, OpeningStartsGuestLoginKeepsScreenAwakeAndHidesPanels) {
    ShellTestWorld w;
    // The controller is a shared instance, so the test compares with the count from before the
    // scene opens and does not assume it starts at 0.
    const int logins = UserLoginController::Instance().guestLoginRequests();
    // Cleared first so that the true value checked below can come only from opening the screen.
    CoinShower::StarAnimation = false;
    w.tw().LoadScene("home");
    w.tw().Frames(1);
    EXPECT_EQ(UserLoginController::Instance().guestLoginRequests(), logins + 1);
    EXPECT_TRUE(w.platform->keepScreenAwake);
    EXPECT_TRUE(CoinShower::StarAnimation);
    // The names must match the scene's objects letter for letter, "FreeCoinsPenal" included. A
    // corrected spelling would find nothing and pass whatever the screen shows.
    for (const char* panel : {"ExitPanel", "RateUsPanel", "SettingsPanel", "MoreGamesPanel",
                              "FreeCoinsPenal", "ShopPanel", "StakePanel", "UpdateUI"})
        EXPECT_EQ(w.tw().Find(panel), nullptr) << panel;
    EXPECT_TRUE(Shown(w, "Home/Effects"));
}

// Only a well-formed, newer version brings up the notice. Against build 1.0.0, "1.0.1" shows it,
// while "9" does not, although 9 is the larger number: a version without all its parts counts as
// no information. When the notice is up the effects are hidden, so the two checks are opposites.
TEST(Home, UpdateNoticeNeedsReliableInformation) {
    struct Case {
        const char* published;
        bool shown;
    };
    // The recording platform's build is 1.0.0.
    for (Case c : {Case{"1.0.1", true}, Case{"1.0", false}, Case{"2.x", false}, Case{"9", false}}) {
        ShellTestWorld w;
        auto& version = VersionManager::Instance();
        // The reply is delivered inside the call itself, with no network or waiting. The lambda
        // holds the loop's case by reference, so it must not be called after this pass ends.
        version.transport = [&c](engine::HttpRequest, engine::HttpClient::Handler done) {
            engine::HttpResponse r;
            r.outcome = engine::HttpResponse::Outcome::Success;
            r.status = 200;
            r.body = c.published;
            done(r);
        };
        // The version has to be fetched before home opens, since the notice is expected one frame
        // after loading. The two extra frames leave room for the answer to be taken in.
        ASSERT_TRUE(w.tw().RunUntil([&] { return version.attempts() > 0; }, 1.0f));
        w.tw().Frames(2);
        w.tw().LoadScene("home");
        w.tw().Frames(1);
        EXPECT_EQ(Shown(w, "Home/UpdateUI"), c.shown) << c.published;
        EXPECT_EQ(Shown(w, "Home/Effects"), !c.shown) << c.published;
    }
}

TEST(Home, ModeButtonSetsItsFlagAtOnceAndOpensTheStakePanelHalfASecondLater) {
    ShellTestWorld w;
    w.tw().LoadScene("home");
    w.tw().Frames(1);
    ASSERT_TRUE(w.tw().Tap("Home/Modes/VsComputer"));
    EXPECT_TRUE(MainMenu::VsComputerBool);
    EXPECT_FALSE(CoinShower::StarAnimation);
    // The two waits bracket the half second: at 0.45 s nothing has opened and the game type is
    // still the earlier one, and at 0.55 s the panel is up and the whole configuration is set.
    w.tw().Seconds(0.45f);
    EXPECT_FALSE(Shown(w, "Home/StakePanel"));
    EXPECT_EQ(PlayersManager::gameType, GameType::FakeMultiplayer);
    w.tw().Seconds(0.1f);
    EXPECT_TRUE(Shown(w, "Home/StakePanel"));
    EXPECT_FALSE(Shown(w, "Home/Effects"));
    EXPECT_EQ(PlayersManager::gameType, GameType::VSComputer);
    EXPECT_TRUE(PlayersManager::vsComputer);
    EXPECT_FALSE(PlayersManager::isMultiplayer);
    EXPECT_EQ(PlayersManager::numberOfPlayers, 2);
}

// The taps come at 0 s and 0.2 s, so their delays end at about 0.5 s and 0.7 s. The flags change
// at the second tap, while the player count and game type are checked at 1.2 s, when both delays
// are over and the later choice must stand.
TEST(Home, TwoTapsWithinHalfASecondEndConfiguredByTheLastRoutine) {
    ShellTestWorld w;
    w.tw().LoadScene("home");
    w.tw().Frames(1);
    ASSERT_TRUE(w.tw().Tap("Home/Modes/TwoPlayers"));
    w.tw().Seconds(0.2f);
    ASSERT_TRUE(w.tw().Tap("Home/Modes/Offline"));
    EXPECT_TRUE(MainMenu::OfflineGameBool);
    EXPECT_FALSE(MainMenu::TwoPlayersBool);
    w.tw().Seconds(1);
    EXPECT_TRUE(MainMenu::OfflineGameBool);
    EXPECT_EQ(PlayersManager::gameType, GameType::OfflineMultiplayer);
    EXPECT_FALSE(PlayersManager::isMultiplayer);
    EXPECT_FALSE(PlayersManager::vsComputer);
    EXPECT_EQ(PlayersManager::numberOfPlayers, 2);
    EXPECT_TRUE(Shown(w, "Home/StakePanel/OfflineUI"));
    EXPECT_TRUE(w.tw().logs().Contains("off_line_multiplayer_OfflineMultiplayer"));
}

TEST(Home, PrivateButtonRequestsItsAdvertisementAtTheTapOthersAfterTheDelay) {
    ShellTestWorld w;
    w.tw().LoadScene("home");
    w.tw().Frames(1);
    AdManager& ads = AdManager::Instance();
    // A request that is dropped still raises this counter, so the test can see when an
    // advertisement was asked for without any being loaded.
    int before = ads.droppedRequests();
    ASSERT_TRUE(w.tw().Tap("Home/Modes/PrivateGame"));
    EXPECT_EQ(ads.droppedRequests(), before + 1);
    EXPECT_TRUE(w.tw().logs().Contains("Cloud Region : asia"));
    w.tw().Seconds(0.6f);
    EXPECT_EQ(PlayersManager::gameType, GameType::CreatePrivateMultiplayer);
    EXPECT_EQ(PlayersManager::numberOfPlayers, 4);

    // A new baseline, so that whatever the private game asked for does not count towards the next
    // button.
    before = ads.droppedRequests();
    ASSERT_TRUE(w.tw().Tap("Home/StakePanel/Close"));
    ASSERT_TRUE(w.tw().Tap("Home/Modes/FourPlayers"));
    EXPECT_EQ(ads.droppedRequests(), before);
    w.tw().Seconds(0.6f);
    EXPECT_EQ(ads.droppedRequests(), before + 1);
    EXPECT_EQ(PlayersManager::numberOfPlayers, 4);
    // Both modes seat four, so the player count alone could not show that the second button took
    // effect; the game type does.
    EXPECT_EQ(PlayersManager::gameType, GameType::OnlineMultiplayer);
}

TEST(Home, PanelsOpenAfterTheDelayAndCloseWithTheirButtonOrEscape) {
    ShellTestWorld w;
    w.tw().LoadScene("home");
    w.tw().Frames(1);
    ASSERT_TRUE(w.tw().Tap("Home/TopBar/Settings"));
    w.tw().Seconds(0.4f);
    EXPECT_FALSE(Shown(w, "Home/SettingsPanel"));
    w.tw().Seconds(0.2f);
    EXPECT_TRUE(Shown(w, "Home/SettingsPanel"));
    EXPECT_FALSE(Shown(w, "Home/Effects"));
    // Back closes the panel at once: the checks follow with no frame or delay between, unlike
    // opening.
    w.world().Back();
    EXPECT_FALSE(Shown(w, "Home/SettingsPanel"));
    EXPECT_TRUE(Shown(w, "Home/Effects"));

    ASSERT_TRUE(w.tw().Tap("Home/BottomBar/Exit"));
    w.tw().Seconds(0.6f);
    ASSERT_TRUE(w.tw().Tap("Home/ExitPanel/Card/Quit"));
    EXPECT_EQ(w.platform->quitCount, 1);
}

// The settings panel's language buttons switch every text at once, the hidden panels
// included, store the choice, and lay the panel out right to left; English puts it back.
TEST(Home, TheLanguageRowSwitchesEveryTextAndStoresTheChoice) {
    ShellTestWorld w;
    w.tw().LoadScene("home");
    w.tw().Frames(1);
    ASSERT_TRUE(w.tw().Tap("Home/TopBar/Settings"));
    w.tw().Seconds(0.6f);
    // Reports a missing object as a failure and returns null instead of following the pointer.
    // ASSERT macros cannot be used here, because they return nothing and this lambda returns a
    // value.
    auto text = [&](const char* path) {
        engine::GameObject* o = w.tw().Find(path);
        EXPECT_NE(o, nullptr) << path;
        return o != nullptr ? o->GetComponent<engine::ui::Text>() : nullptr;
    };
    // These pointers are kept through both language changes, so the test relies on the switch
    // altering the existing text objects and not rebuilding them. The settings panel must be open
    // by now for its caption to be found.
    engine::ui::Text* mode = text("Home/Modes/TwoPlayers/Label");
    engine::ui::Text* music = text("Home/SettingsPanel/Card/MusicCaption");
    ASSERT_TRUE(mode && music);
    EXPECT_EQ(mode->text, "2 Players Online");
    const float musicX = music->transform().WorldCenter().x;
    const float switchX = w.tw().Find("Home/SettingsPanel/Card/Music")->transform().WorldCenter().x;
    EXPECT_LT(musicX, switchX);

    ASSERT_TRUE(w.tw().Tap("Home/SettingsPanel/Card/Arabic"));
    EXPECT_EQ(w.prefs().GetString("selected-locale"), "ar");
    // The choice must already be saved, not just set, so that it survives the app being closed
    // straight after the tap.
    EXPECT_FALSE(w.prefs().HasUnsavedChanges());
    const std::string arabicMode = mode->text;
    // Tr answers in the current language, so the comparison with it would also pass if nothing had
    // switched. Differing from the English text rules that out.
    EXPECT_NE(arabicMode, "2 Players Online");
    EXPECT_EQ(arabicMode, Tr("home.online_2"));
    EXPECT_EQ(mode->style.direction, engine::TextStyle::Direction::RightToLeft);
    EXPECT_EQ(music->style.align, engine::TextStyle::Align::Right);
    // Caption and switch trade sides: the caption started left of the switch and is now right of
    // 360, with the switch left of it.
    EXPECT_GT(music->transform().WorldCenter().x, 360);
    EXPECT_LT(w.tw().Find("Home/SettingsPanel/Card/Music")->transform().WorldCenter().x, 360);
    // A panel that was hidden at the switch shows Arabic when it opens.
    w.world().Back();
    ASSERT_TRUE(w.tw().Tap("Home/BottomBar/Exit"));
    w.tw().Seconds(0.6f);
    engine::ui::Text* exitBody = text("Home/ExitPanel/Card/Body");
    ASSERT_NE(exitBody, nullptr);
    EXPECT_EQ(exitBody->text, Tr("exit.body"));
    EXPECT_NE(exitBody->text, "Do you really want to quit the game?");

    w.world().Back();
    ASSERT_TRUE(w.tw().Tap("Home/TopBar/Settings"));
    w.tw().Seconds(0.6f);
    ASSERT_TRUE(w.tw().Tap("Home/SettingsPanel/Card/English"));
    EXPECT_EQ(w.prefs().GetString("selected-locale"), "en");
    EXPECT_EQ(mode->text, "2 Players Online");
    // Exact equality is intended: going back must restore the original position, with no drift
    // from mirroring twice.
    EXPECT_EQ(music->transform().WorldCenter().x, musicX);
}

TEST(Home, OutsidePagesAndShare) {
    ShellTestWorld w;
    w.tw().LoadScene("home");
    w.tw().Frames(1);
    // The menu's instance is read after the scene has loaded, and its methods are called directly,
    // so this test does not cover the buttons that lead to them.
    MainMenu& menu = *MainMenu::Instance;
    menu.UpdateGame();
    menu.MoreGames();
    menu.Share();
    // An assertion, because the entries are indexed next. UpdateGame ran first, so its store page
    // is entry 0 and the page from MoreGames is entry 1.
    ASSERT_EQ(w.platform->openedUrls.size(), 2u);
    EXPECT_EQ(w.platform->openedUrls[0],
              "https://play.google.com/store/apps/details?id=com.quorlan.ludo");
    ASSERT_EQ(w.platform->shares.size(), 1u);
    EXPECT_NE(w.platform->shares[0].message.find("com.quorlan.ludo"), std::string::npos);
    // The share is confirmed on the screen for a few seconds, above the bottom toolbar.
    engine::GameObject* toast = w.tw().Find("Home/Toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->Find("Message")->GetComponent<engine::ui::Text>()->text,
              "Thanks for sharing Quorlan!");
    const engine::Transform& bar = w.tw().Find("Home/BottomBar/FreeCoins")->transform();
    // y grows downwards here, so the toast's lower edge, its centre plus half its height, must be
    // less than the toolbar button's upper edge.
    EXPECT_LT(toast->transform().WorldCenter().y + toast->transform().WorldSize().y / 2,
              bar.WorldCenter().y - bar.WorldSize().y / 2);
    // The toast must outlast 3 s and be gone by 4 s, so its lifetime can be tuned only between
    // those.
    w.tw().Seconds(3);
    EXPECT_NE(w.tw().Find("Home/Toast"), nullptr);
    w.tw().Seconds(1);
    EXPECT_EQ(w.tw().Find("Home/Toast"), nullptr);
    menu.BlackScreenToggleOn();
    EXPECT_TRUE(Shown(w, "Home/BlackScreen"));
    menu.BlackScreenToggleOff();
    // Switching the black screen off is not immediate: it is still there after 0.05 s and gone by
    // 0.15 s.
    w.tw().Seconds(0.05f);
    EXPECT_TRUE(Shown(w, "Home/BlackScreen"));
    w.tw().Seconds(0.1f);
    EXPECT_FALSE(Shown(w, "Home/BlackScreen"));
}

TEST(Home, HourlyGiftFromTheFreeCoinsPanelReachesTheBalanceOnScreen) {
    // Installed before the world is built and, by the order of declaration, removed after it is
    // destroyed, so the world never sees another wall clock. Keep these three lines in this order.
    engine::ManualWallClock clock;
    engine::ScopedWallClock installed(clock);
    ShellTestWorld w;
    w.tw().LoadScene("home");
    w.tw().Frames(1);
    ASSERT_TRUE(w.tw().Tap("Home/BottomBar/FreeCoins"));
    w.tw().Seconds(0.6f);
    ASSERT_TRUE(w.tw().Tap("Home/FreeCoinsPenal/Card/Content/Hourly/Collect"));
    w.tw().Frames(1);
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1025);
    EXPECT_TRUE(Shown(w, "Home/FreeCoinsPenal/Card/Content/Hourly/Timer"));
    auto text = [&](const char* path) {
        return w.tw().Find(path)->GetComponentInChildren<engine::ui::Text>()->text;
    };
    // The balance appears in the panel and in the top bar. Both must follow the bank, so an update
    // that reaches only one label fails.
    EXPECT_EQ(text("Home/FreeCoinsPenal/Card/Content/Balance/Amount"), "1025");
    EXPECT_EQ(text("Home/TopBar/Coins/Amount"), "1025");
    // The tap lands on the countdown now, and pays nothing.
    w.tw().Tap("Home/FreeCoinsPenal/Card/Content/Hourly/Collect");
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1025);
}

// The split lies between stars 2 and 3, counted from 0: a tap on the fourth or fifth star leads to
// the store, and the third or lower to the mail. Tapping a star only selects it; the link opens
// with Rate.
TEST(Home, RateUsStarsChooseTheStorePageOrTheFeedbackMail) {
    struct Case {
        int star;  // the star tapped, from 0
        std::string link;
    };
    const Case cases[] = {
        {4, "https://play.google.com/store/apps/details?id=com.quorlan.ludo"},
        {3, "https://play.google.com/store/apps/details?id=com.quorlan.ludo"},
        {2,
         "mailto:feedback@quorlan.example?subject=Quorlan&body=Type%20your%20suggestions%20here.."
         "."},
        {0,
         "mailto:feedback@quorlan.example?subject=Quorlan&body=Type%20your%20suggestions%20here.."
         "."},
    };
    for (const Case& c : cases) {
        // A new world for each case empties the list of opened links, so exactly one entry is
        // expected every time.
        ShellTestWorld w;
        w.tw().LoadScene("home");
        w.tw().Frames(1);
        ASSERT_TRUE(w.tw().Tap("Home/BottomBar/RateUs"));
        w.tw().Seconds(0.6f);
        ASSERT_TRUE(w.tw().Tap("Home/RateUsPanel/Card/Star" + std::to_string(c.star)));
        ASSERT_TRUE(w.tw().Tap("Home/RateUsPanel/Card/Rate"));
        ASSERT_EQ(w.platform->openedUrls.size(), 1u) << c.star;
        EXPECT_EQ(w.platform->openedUrls[0], c.link) << c.star;
        EXPECT_FALSE(Shown(w, "Home/RateUsPanel"));
    }
}

TEST(Home, StoreItemOpensThePhonesStoreOrTheWebPage) {
    EXPECT_EQ(StoreItem::StoreLink("com.example.game", true),
              "market://details?id=com.example.game");
    EXPECT_EQ(StoreItem::StoreLink("com.example.game", false),
              "https://play.google.com/store/apps/details?id=com.example.game");
    // A space becomes %20, not a plus sign, and a real plus becomes %2B, so the two stay distinct
    // in the mail link.
    EXPECT_EQ(StarScript::MyEscapeURL("a b+c"), "a%20b%2Bc");
}

}  // namespace
}  // namespace game
