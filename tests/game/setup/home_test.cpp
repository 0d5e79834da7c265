// The home screen: what opening it does, the mode buttons with their half-second delay,
// and the panels.

#include <gtest/gtest.h>

#include "engine/ui/Text.h"
#include "game/account/UserLoginController.h"
#include "game/account/VersionManager.h"
#include "game/ads/AdManager.h"
#include "game/setup/CoinShower.h"
#include "game/shell/Localization.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game {
namespace {

using testing::FakeRoomService;
using testing::ShellTestWorld;

bool Shown(ShellTestWorld& w, const char* path) {
    return w.tw().Find(path) != nullptr;
}

TEST(Home, ConnectsOnlyWhenNotConnected) {
    for (bool connected : {false, true}) {
        ShellTestWorld w;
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
    const int logins = UserLoginController::Instance().guestLoginRequests();
    CoinShower::StarAnimation = false;
    w.tw().LoadScene("home");
    w.tw().Frames(1);
    EXPECT_EQ(UserLoginController::Instance().guestLoginRequests(), logins + 1);
    EXPECT_TRUE(w.platform->keepScreenAwake);
    EXPECT_TRUE(CoinShower::StarAnimation);
    for (const char* panel : {"ExitPanel", "RateUsPanel", "SettingsPanel", "MoreGamesPanel",
                              "FreeCoinsPenal", "StakePanel", "UpdateUI"})
        EXPECT_EQ(w.tw().Find(panel), nullptr) << panel;
    EXPECT_TRUE(Shown(w, "Home/Effects"));
}

TEST(Home, UpdateNoticeNeedsReliableInformation) {
    struct Case {
        const char* published;
        bool shown;
    };
    // The recording platform's build is 1.0.0.
    for (Case c : {Case{"1.0.1", true}, Case{"1.0", false}, Case{"2.x", false}, Case{"9", false}}) {
        ShellTestWorld w;
        auto& version = VersionManager::Instance();
        version.transport = [&c](engine::HttpRequest, engine::HttpClient::Handler done) {
            engine::HttpResponse r;
            r.outcome = engine::HttpResponse::Outcome::Success;
            r.status = 200;
            r.body = c.published;
            done(r);
        };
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
    int before = ads.droppedRequests();
    ASSERT_TRUE(w.tw().Tap("Home/Modes/PrivateGame"));
    EXPECT_EQ(ads.droppedRequests(), before + 1);
    EXPECT_TRUE(w.tw().logs().Contains("Cloud Region : asia"));
    w.tw().Seconds(0.6f);
    EXPECT_EQ(PlayersManager::gameType, GameType::CreatePrivateMultiplayer);
    EXPECT_EQ(PlayersManager::numberOfPlayers, 4);

    before = ads.droppedRequests();
    ASSERT_TRUE(w.tw().Tap("Home/StakePanel/Close"));
    ASSERT_TRUE(w.tw().Tap("Home/Modes/FourPlayers"));
    EXPECT_EQ(ads.droppedRequests(), before);
    w.tw().Seconds(0.6f);
    EXPECT_EQ(ads.droppedRequests(), before + 1);
    EXPECT_EQ(PlayersManager::numberOfPlayers, 4);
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
    auto text = [&](const char* path) {
        engine::GameObject* o = w.tw().Find(path);
        EXPECT_NE(o, nullptr) << path;
        return o != nullptr ? o->GetComponent<engine::ui::Text>() : nullptr;
    };
    engine::ui::Text* mode = text("Home/Modes/TwoPlayers/Label");
    engine::ui::Text* music = text("Home/SettingsPanel/Card/MusicCaption");
    ASSERT_TRUE(mode && music);
    EXPECT_EQ(mode->text, "2 Players Online");
    const float musicX = music->transform().WorldCenter().x;
    const float switchX = w.tw().Find("Home/SettingsPanel/Card/Music")->transform().WorldCenter().x;
    EXPECT_LT(musicX, switchX);

    ASSERT_TRUE(w.tw().Tap("Home/SettingsPanel/Card/Arabic"));
    EXPECT_EQ(w.prefs().GetString("selected-locale"), "ar");
    EXPECT_FALSE(w.prefs().HasUnsavedChanges());
    const std::string arabicMode = mode->text;
    EXPECT_NE(arabicMode, "2 Players Online");
    EXPECT_EQ(arabicMode, Tr("home.online_2"));
    EXPECT_EQ(mode->style.direction, engine::TextStyle::Direction::RightToLeft);
    EXPECT_EQ(music->style.align, engine::TextStyle::Align::Right);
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
    EXPECT_EQ(music->transform().WorldCenter().x, musicX);
}

TEST(Home, OutsidePagesAndShare) {
    ShellTestWorld w;
    w.tw().LoadScene("home");
    w.tw().Frames(1);
    MainMenu& menu = *MainMenu::Instance;
    menu.UpdateGame();
    menu.MoreGames();
    menu.Share();
    ASSERT_EQ(w.platform->openedUrls.size(), 2u);
    EXPECT_EQ(w.platform->openedUrls[0],
              "https://play.google.com/store/apps/details?id=com.quorlan.ludo");
    ASSERT_EQ(w.platform->shares.size(), 1u);
    EXPECT_NE(w.platform->shares[0].message.find("com.quorlan.ludo"), std::string::npos);
    menu.BlackScreenToggleOn();
    EXPECT_TRUE(Shown(w, "Home/BlackScreen"));
    menu.BlackScreenToggleOff();
    w.tw().Seconds(0.05f);
    EXPECT_TRUE(Shown(w, "Home/BlackScreen"));
    w.tw().Seconds(0.1f);
    EXPECT_FALSE(Shown(w, "Home/BlackScreen"));
}

}  // namespace
}  // namespace game
