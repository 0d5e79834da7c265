// The back key (Escape) on every screen: an open panel closes first; otherwise home asks
// whether to quit, the waiting room leaves as its Leave button does, and a match opens its
// pause panel, which freezes a match on one phone but never an online one.

#include <gtest/gtest.h>

#include "game/match/GameOver.h"
#include "game/match/TempScript.h"
#include "game/setup/PausePanel.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game {
namespace {

using testing::ShellTestWorld;

bool Shown(ShellTestWorld& w, const char* path) {
    return w.tw().Find(path) != nullptr;
}

void ComputerGame() {
    PlayersManager::gameType = GameType::VSComputer;
    PlayersManager::isMultiplayer = false;
    PlayersManager::vsComputer = true;
    PlayersManager::numberOfPlayers = 2;
}

TEST(BackKey, HomeClosesTheOpenPanelFirstThenAsksWhetherToQuit) {
    ShellTestWorld w;
    w.tw().LoadScene("home");
    w.tw().Frames(1);
    ASSERT_TRUE(w.tw().Tap("Home/TopBar/Settings"));
    w.tw().Seconds(0.6f);
    ASSERT_TRUE(Shown(w, "Home/SettingsPanel"));
    w.world().Back();
    w.tw().Seconds(0.6f);
    EXPECT_FALSE(Shown(w, "Home/SettingsPanel"));
    EXPECT_FALSE(Shown(w, "Home/ExitPanel"));

    w.world().Back();
    w.tw().Seconds(0.6f);
    EXPECT_TRUE(Shown(w, "Home/ExitPanel"));
    w.world().Back();  // the exit panel is a panel too: the key closes it
    w.tw().Seconds(0.6f);
    EXPECT_FALSE(Shown(w, "Home/ExitPanel"));
    EXPECT_EQ(w.platform->quitCount, 0);
}

TEST(BackKey, WaitingRoomLeavesForHome) {
    ShellTestWorld w;
    ComputerGame();
    w.tw().LoadScene("play");
    w.tw().Frames(1);
    ASSERT_TRUE(Shown(w, "WaitingRoom"));
    w.world().Back();
    ASSERT_TRUE(w.tw().RunUntil([&] { return w.world().sceneName() == "home"; }, 10));
}

TEST(BackKey, MatchPausesAndResumesAndLeavesThroughThePausePanel) {
    ShellTestWorld w;
    ComputerGame();
    w.tw().LoadScene("play");
    ASSERT_TRUE(w.tw().RunUntil([&] { return Shown(w, "Play/Pause/PauseButton"); }, 10));
    w.tw().Seconds(1);
    EXPECT_FALSE(Shown(w, "Play/Pause/PausePanel"));

    w.world().Back();
    EXPECT_TRUE(Shown(w, "Play/Pause/PausePanel"));
    EXPECT_EQ(w.world().clock().timeScale(), 0.0f);
    w.world().Back();
    EXPECT_FALSE(Shown(w, "Play/Pause/PausePanel"));
    EXPECT_EQ(w.world().clock().timeScale(), 1.0f);

    // An online match goes on while its panel is up.
    PlayersManager::isMultiplayer = true;
    ASSERT_TRUE(w.tw().Tap("Play/Pause/PauseButton"));
    EXPECT_TRUE(Shown(w, "Play/Pause/PausePanel"));
    EXPECT_EQ(w.world().clock().timeScale(), 1.0f);
    PlayersManager::isMultiplayer = false;
    ASSERT_TRUE(w.tw().Tap("Play/Pause/PausePanel/Card/Resume"));
    EXPECT_FALSE(Shown(w, "Play/Pause/PausePanel"));

    w.world().Back();
    ASSERT_TRUE(w.tw().Tap("Play/Pause/PausePanel/Card/Leave"));
    EXPECT_EQ(w.world().clock().timeScale(), 1.0f);
    ASSERT_TRUE(w.tw().RunUntil([&] { return w.world().sceneName() == "home"; }, 10));
}

TEST(BackKey, NoPauseOnceTheMatchHasEnded) {
    ShellTestWorld w;
    ComputerGame();
    w.tw().LoadScene("play");
    ASSERT_TRUE(w.tw().RunUntil([&] { return Shown(w, "Play/Pause/PauseButton"); }, 10));
    w.world().FindObjectOfType<TempScript>()->GameOver();
    w.world().Back();
    EXPECT_FALSE(Shown(w, "Play/Pause/PausePanel"));
    EXPECT_EQ(w.world().clock().timeScale(), 1.0f);
}

}  // namespace
}  // namespace game
