// Leaving an online match from the pause panel: the seat leaves the room at the tap, so the
// other phones go on without it at once, while this phone waits through the quit flow's
// advertisement and goes home, its match stopped without results.

#include <gtest/gtest.h>

#include <algorithm>

#include "game/ads/AdManager.h"
#include "game/ads/AdPlacements.h"
#include "game/match/GameOver.h"
#include "game/setup/PausePanel.h"
#include "game/shell/SceneLoader.h"
#include "tests/game/ads/FakeAdService.h"
#include "tests/game/match/MatchHarness.h"

namespace game::testing {
namespace {

class LeaveOnlineMatch : public MatchHarness {
 protected:
    void SetUp() override {
        MatchHarness::SetUp();
        PlayersManager::gameType = GameType::OnlineMultiplayer;
        PlayersManager::isMultiplayer = true;
        PlayersManager::vsComputer = false;
        PlayersManager::prize = 200;
        network_.myId = "u1";
        network_.members = {{"u2", 2, 0, 0}, {"u1", 1, 0, 0}};
        MatchServices::Instance().RecordMatchPlayed = [this](bool, bool) { ++recorded_; };
        Build();
        {
            engine::World::DeferAwake wiring(tw().world());  // as a scene builder does
            pause_ = &BuildPausePanel(*screen_.root, *screen_.flow);
        }
        // Advertising works, so the quit flow waits for its interstitial.
        AdManager::Instance().Start(
            tw().world(), ads_, AdUnits{},
            [](engine::GameObject& o, engine::GameObject*& waiting, engine::GameObject*& offline) {
                waiting = &o.AddChild("Waiting");
                offline = &o.AddChild("Offline");
            });
        tw().Frames(1);
        ads_->initialized();
        screen_.flow->SetMultiplayerGame();
        tw().Seconds(2.5f);
        SceneLoader::sceneToLoad.clear();
    }
    void TearDown() override {
        AdManager::Instance().Stop();
        MatchServices::Instance().RecordMatchPlayed = nullptr;
        MatchHarness::TearDown();
    }
    int Leaves() const {
        return static_cast<int>(std::count(network_.sent.begin(), network_.sent.end(), "Leave"));
    }

    std::shared_ptr<FakeAdService> ads_ = std::make_shared<FakeAdService>();
    MatchPause* pause_ = nullptr;
    int recorded_ = 0;
};

TEST_F(LeaveOnlineMatch, TheSeatLeavesAtTheTapAndThePhoneGoesHomeAfterTheAdWithoutResults) {
    const int coins = CoinsAndGemsBank::GetCoins();
    pause_->Open();
    pause_->Leave();
    EXPECT_EQ(Leaves(), 1) << "the room is left before the advertisement's wait";
    EXPECT_TRUE(pause_->quitAd->adLoadingPanel->activeSelf());
    EXPECT_TRUE(seat(0).hasLeft);
    EXPECT_EQ(network_.updateListener(), nullptr);
    // The room confirms the leave, and the opponent's messages still on their way arrive.
    screen_.flow->LeftRoomConfirmed("u1");
    screen_.flow->NextTurn();
    tw().Frames(1);
    ASSERT_NE(ads_->Latest(AdFormat::Interstitial), nullptr);
    ads_->Latest(AdFormat::Interstitial)->ReportLoaded();
    tw().Seconds(7.8f);
    EXPECT_TRUE(SceneLoader::sceneToLoad.empty()) << "still in the quit flow's wait";
    EXPECT_FALSE(screen_.results->gameObject().activeSelf());
    EXPECT_FALSE(screen_.flow->gameOverStarted());
    EXPECT_FALSE(screen_.flow->roomLost()) << "this phone left by itself";
    tw().Seconds(0.4f);
    EXPECT_EQ(SceneLoader::sceneToLoad, "home");
    EXPECT_EQ(ads_->Latest(AdFormat::Interstitial)->shows, 1);
    EXPECT_EQ(Leaves(), 1) << "the way home leaves nothing again";
    EXPECT_FALSE(screen_.results->gameObject().activeSelf());
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), coins);
    EXPECT_EQ(recorded_, 0);
}

}  // namespace
}  // namespace game::testing
