// Leaving an online match from the pause panel, through a real room service on 127.0.0.1:
// the seat leaves the room at the tap, so the other phones hear it before this phone's
// clock has moved at all, while this phone waits through the quit flow's advertisement and
// goes home, its match stopped without results.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "game/account/UserLoginController.h"
#include "game/ads/AdManager.h"
#include "game/ads/AdPlacements.h"
#include "game/match/GameOver.h"
#include "game/online/RoomServiceController.h"
#include "game/setup/PausePanel.h"
#include "game/shell/SceneLoader.h"
#include "services/rooms/Server.h"
#include "services/rooms/Ticket.h"
#include "tests/game/ads/FakeAdService.h"
#include "tests/game/match/MatchHarness.h"

namespace game::testing {
namespace {

constexpr char kSecret[] = "leave-match-test-secret";

// What the opponent's phone hears of the match, as short lines.
struct Heard : MPUpdateListener {
    std::vector<std::string> lines;
    void NextTurn() override { lines.push_back("N"); }
    void NumberReceived(const std::string&, int) override { lines.push_back("D"); }
    void RollReceived(const std::string&) override { lines.push_back("R"); }
    void RedoReceived(const std::string&) override { lines.push_back("Redo"); }
    void PawnNumberReceived(const std::string&, int, int) override { lines.push_back("P"); }
    void MessageReceived(const std::string&, int) override {}
    void MessageReceived(const std::string&, const std::string&) override {}
    void LeftRoomConfirmed(const std::string& p) override { lines.push_back("confirmed:" + p); }
    void PlayerLeftRoom(const std::string& p) override { lines.push_back("left:" + p); }
};

class LeaveOnlineMatch : public MatchHarness {
 protected:
    void SetUp() override {
        MatchHarness::SetUp();
        quorlan::rooms::Config c;
        c.address = "127.0.0.1";
        c.port = 0;
        c.threads = 1;
        c.devPlainWs = true;
        c.ticketSecret = kSecret;
        server_ = std::make_unique<quorlan::rooms::Server>(c);
        const std::uint16_t port = server_->Start();
        PlayersManager::gameType = GameType::OnlineMultiplayer;
        PlayersManager::isMultiplayer = true;
        PlayersManager::vsComputer = false;
        PlayersManager::prize = 200;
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

        const auto settings =
            RoomServiceSettings("ws://127.0.0.1:" + std::to_string(port) + "/", "", "asia");
        ASSERT_TRUE(settings);
        for (const char* user : {"ua", "ub"}) {
            phones_.push_back(
                std::make_unique<RoomServiceController>(tw().world().dispatcher(), *settings));
            RoomServiceController& phone = *phones_.back();
            SetIdentity(user);
            phone.ConnectToRoomService();
            ASSERT_TRUE(PumpUntil([&] { return phone.IsReady(); })) << user;
            phone.StartMultiplayerGame(nullptr);
            ASSERT_TRUE(PumpUntil([&] { return phone.client().InRoom(); })) << user;
        }
        ASSERT_TRUE(PumpUntil([&] { return me().CurrentRoomMembers().size() == 2; }));
        opponent().SetUpdateListener(&heard_);
        // The identity is this phone's again (its reconnection after leaving logs in with it).
        SetIdentity("ua");
        MultiplayerController::SetInstance(&me());
        screen_.flow->SetMultiplayerGame();
        tw().Seconds(2.5f);
        ASSERT_EQ(seat(0).playerID, "ua");
        SceneLoader::sceneToLoad.clear();
    }
    void TearDown() override {
        AdManager::Instance().Stop();
        MatchServices::Instance().RecordMatchPlayed = nullptr;
        MultiplayerController::SetInstance(nullptr);
        tw_.reset();
        phones_.clear();
        server_.reset();
        UserLoginController::ResetInstance();
        MatchHarness::TearDown();
    }
    static void SetIdentity(const std::string& user) {
        UserLoginController& id = UserLoginController::Instance();
        id.userIdentifier = user;
        id.roomTicket = quorlan::rooms::SignTicket(
            kSecret, user,
            std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
    }
    RoomServiceController& me() { return *phones_[0]; }
    RoomServiceController& opponent() { return *phones_[1]; }
    // Runs the room reports, not the world: this phone's clock stands still meanwhile.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            tw().world().dispatcher().RunPending();
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::unique_ptr<quorlan::rooms::Server> server_;
    std::vector<std::unique_ptr<RoomServiceController>> phones_;
    Heard heard_;
    std::shared_ptr<FakeAdService> ads_ = std::make_shared<FakeAdService>();
    MatchPause* pause_ = nullptr;
    int recorded_ = 0;
};

TEST_F(LeaveOnlineMatch, TheOtherPhoneHearsTheLeaveAtTheTapAndThisOneGoesHomeAfterTheAd) {
    const int coins = CoinsAndGemsBank::GetCoins();
    pause_->Open();
    pause_->Leave();
    EXPECT_TRUE(pause_->quitAd->adLoadingPanel->activeSelf());
    EXPECT_TRUE(seat(0).hasLeft);
    EXPECT_EQ(me().updateListener(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !heard_.lines.empty(); }));
    EXPECT_EQ(heard_.lines, std::vector<std::string>{"left:ua"});
    // A late report of the leave, and the opponent's messages still on their way, change
    // nothing here.
    screen_.flow->LeftRoomConfirmed("ua");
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
    EXPECT_FALSE(screen_.results->gameObject().activeSelf());
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), coins);
    EXPECT_EQ(recorded_, 0);
    EXPECT_EQ(me().leaveRequests(), 1) << "the way home leaves nothing again";
    EXPECT_EQ(heard_.lines, std::vector<std::string>{"left:ua"});
}

}  // namespace
}  // namespace game::testing
