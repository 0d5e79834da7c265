// Renders the economy panels into PNG files for docs/screens, beside the other screens: the
// free-coins panel, the wheel mid-spin, both shops with their confirmation dialog, a match in
// a bought theme and pawn set, and the rate-us dialog. Runs only when QUORLAN_SCREENSHOT_DIR
// names the folder to write to.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/WallClock.h"
#include "engine/render/Offscreen.h"
#include "game/economy/Rewards.h"
#include "tests/game/setup/ScreenRender.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game {
namespace {

// Drives the home panels, both shop tabs and a match through taps on object paths, and saves a
// frame whenever the wanted state is on screen. Each test builds its own world, brings it to that
// state by letting game time run between taps, then hands it to the inherited Shoot. Tests that
// start from home go through OpenHomePanel, while the match test sets preferences and the static
// match settings before it loads its scene.
class EconomyScreens : public testing::ScreenRender {
 protected:
    void OpenHomePanel(testing::ShellTestWorld& w, const char* button) {
        w.tw().LoadScene("home");
        w.tw().Frames(1);
        ASSERT_TRUE(w.tw().Tap(button)) << button;
        w.tw().Seconds(0.8f);
    }
    engine::ManualWallClock clock;
    // Holds a reference to clock, so it must stay declared after it: members are built in order
    // and destroyed in reverse.
    engine::ScopedWallClock installed{clock};
};

TEST_F(EconomyScreens, FreeCoinsAndTheWheel) {
    testing::ShellTestWorld w;
    OpenHomePanel(w, "Home/BottomBar/FreeCoins");
    ASSERT_TRUE(w.tw().Tap("Home/FreeCoinsPenal/Card/Content/Hourly/Collect"));
    w.tw().Seconds(0.9f);
    Shoot(w, "economy-free-coins");

    w.tw().Seconds(3);
    ASSERT_TRUE(w.tw().Tap("Home/FreeCoinsPenal/Card/Content/Daily/Collect"));
    w.tw().Frames(2);
    auto* wheel = w.world().FindObjectOfType<SpinnerWheel>();
    ASSERT_NE(wheel, nullptr);
    // The press is held for 2.5 seconds of game time before the release, and the picture follows
    // 1.2 seconds later, before the wait for collected.
    wheel->Pressed();
    w.tw().Seconds(2.5f);
    wheel->Released();
    w.tw().Seconds(1.2f);
    Shoot(w, "economy-wheel-spinning");
    ASSERT_TRUE(w.tw().RunUntil([&] { return wheel->collected; }, 20));
    w.tw().Seconds(0.6f);
    Shoot(w, "economy-wheel-prize");
}

TEST_F(EconomyScreens, ShopsWithTheirConfirmation) {
    testing::ShellTestWorld w;
    OpenHomePanel(w, "Home/TopBar/Shop");
    ASSERT_TRUE(w.tw().Tap("Home/ShopPanel/Card/Themes/Entry3"));
    w.tw().Frames(2);
    Shoot(w, "economy-shop-themes");
    ASSERT_TRUE(w.tw().Tap("Home/ShopPanel/Card/Themes/Confirmation/Card/Cancel"));
    ASSERT_TRUE(w.tw().Tap("Home/ShopPanel/Card/PawnsTab"));
    w.tw().Frames(1);
    ASSERT_TRUE(w.tw().Tap("Home/ShopPanel/Card/Pawns/Entry2"));
    w.tw().Frames(2);
    Shoot(w, "economy-shop-pawns");
}

TEST_F(EconomyScreens, MatchInABoughtThemeAndPawnSet) {
    testing::ShellTestWorld w;
    // Each chosen number goes with its own bought flag, whose key has the number in two digits:
    // Theme 2 with Theme02Bought, Token 5 with Token05Bought.
    w.prefs().SetInt("Theme", 2);
    w.prefs().SetInt("Theme02Bought", 1);
    w.prefs().SetInt("Token", 5);
    w.prefs().SetInt("Token05Bought", 1);
    PlayersManager::gameType = GameType::VSComputer;
    PlayersManager::isMultiplayer = false;
    PlayersManager::vsComputer = true;
    PlayersManager::numberOfPlayers = 4;
    w.tw().LoadScene("play");
    ASSERT_TRUE(w.tw().RunUntil([&] { return w.tw().Find("Play") != nullptr; }, 8));
    w.tw().Seconds(8);
    Shoot(w, "economy-match-theme");
}

TEST_F(EconomyScreens, RateUs) {
    testing::ShellTestWorld w;
    OpenHomePanel(w, "Home/BottomBar/RateUs");
    ASSERT_TRUE(w.tw().Tap("Home/RateUsPanel/Card/Star3"));
    w.tw().Seconds(0.3f);
    Shoot(w, "economy-rate-us");
}

}  // namespace
}  // namespace game
