// Leaving an online match from the pause panel, through a real room service on 127.0.0.1:
// the seat leaves the room at the tap, so the other phones hear it before this phone's
// clock has moved at all, while this phone waits through the quit flow's advertisement and
// goes home, its match stopped without results. A seat that has finished leaves with its
// results and its share instead, and a panel still open when the match ends gives way to
// the results. The same panel on one phone, for a finished seat, closes the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/ui/Text.h"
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
        port_ = server_->Start();
        MatchServices::Instance().RecordMatchPlayed = [this](bool, bool) { ++recorded_; };
        MatchServices::Instance().RequestInterstitial = [this](bool) { ++resultsAds_; };
    }
    // An online match of one seat per user, this phone the first user's, with the pause
    // panel; play has started.
    void Join(const std::vector<std::string>& users, int prize) {
        PlayersManager::gameType = GameType::OnlineMultiplayer;
        PlayersManager::isMultiplayer = true;
        PlayersManager::vsComputer = false;
        PlayersManager::numberOfPlayers = static_cast<std::uint8_t>(users.size());
        PlayersManager::prize = prize;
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
            RoomServiceSettings("ws://127.0.0.1:" + std::to_string(port_) + "/", "", "asia");
        ASSERT_TRUE(settings);
        for (const std::string& user : users) {
            phones_.push_back(
                std::make_unique<RoomServiceController>(tw().world().dispatcher(), *settings));
            RoomServiceController& phone = *phones_.back();
            SetIdentity(user);
            phone.ConnectToRoomService();
            ASSERT_TRUE(PumpUntil([&] { return phone.IsReady(); })) << user;
            phone.StartMultiplayerGame(nullptr);
            ASSERT_TRUE(PumpUntil([&] { return phone.client().InRoom(); })) << user;
        }
        ASSERT_TRUE(PumpUntil([&] { return me().CurrentRoomMembers().size() == users.size(); }));
        opponent().SetUpdateListener(&heard_);
        // The identity is this phone's again (its reconnection after leaving logs in with it).
        SetIdentity(users[0]);
        MultiplayerController::SetInstance(&me());
        screen_.flow->SetMultiplayerGame();
        tw().Seconds(2.5f);
        ASSERT_EQ(seat(0).playerID, users[0]);
        SceneLoader::sceneToLoad.clear();
    }
    // The rank and prize texts of the results rows, in drawing order.
    std::vector<std::string> ResultRows() {
        std::vector<std::pair<std::size_t, std::string>> rows;
        for (ListItem* item : screen_.results->listItems) {
            if (!item->gameObject().activeSelf()) continue;
            rows.emplace_back(item->gameObject().GetSiblingIndex(),
                              item->rankLabel->text + " " + item->prizeLabel->text);
        }
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (auto& r : rows) out.push_back(r.second);
        return out;
    }
    void TearDown() override {
        AdManager::Instance().Stop();
        MatchServices::Instance().RecordMatchPlayed = nullptr;
        MatchServices::Instance().RequestInterstitial = nullptr;
        MultiplayerController::SetInstance(nullptr);
        // The phones' network threads post to the world's dispatcher until they stop.
        phones_.clear();
        tw_.reset();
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
    std::uint16_t port_ = 0;
    int recorded_ = 0;
    int resultsAds_ = 0;  // interstitials asked for by the end of the match
};

TEST_F(LeaveOnlineMatch, TheOtherPhoneHearsTheLeaveAtTheTapAndThisOneGoesHomeAfterTheAd) {
    ASSERT_NO_FATAL_FAILURE(Join({"ua", "ub"}, 200));
    const int coins = CoinsAndGemsBank::GetCoins();
    pause_->Open();
    EXPECT_EQ(pause_->note->text,
              "The match goes on for the other players while this panel is open.");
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

// The local seat has finished first of three while the others play on: its place and
// share are won, so Leave shows the results, which pay the share once and leave the room.
TEST_F(LeaveOnlineMatch, AFinishedSeatLeavesWithItsResultsAndItsShare) {
    ASSERT_NO_FATAL_FAILURE(Join({"ua", "ub", "uc"}, 300));
    FinishLocalSeat();
    const int coins = CoinsAndGemsBank::GetCoins();
    pause_->Open();
    EXPECT_EQ(pause_->note->text,
              "You finished in place 1 and won 180 coins. Leave now to see the results and "
              "collect them.");
    pause_->Leave();
    EXPECT_FALSE(pause_->open());
    EXPECT_FALSE(pause_->quitAd->adLoadingPanel->activeSelf()) << "no quit flow";
    EXPECT_FALSE(seat(0).hasLeft);
    ASSERT_TRUE(tw().RunUntil([&] { return screen_.results->gameObject().activeSelf(); }, 5));
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), coins + 180);
    EXPECT_EQ(ResultRows(), (std::vector<std::string>{"RANK 1 180", "Playing -", "Playing -"}));
    EXPECT_EQ(resultsAds_, 1);
    EXPECT_EQ(recorded_, 1);
    // The results left the room: the others hear it and go on without the seat.
    ASSERT_TRUE(PumpUntil([&] { return !heard_.lines.empty(); }));
    EXPECT_EQ(heard_.lines, std::vector<std::string>{"left:ua"});
    EXPECT_EQ(me().leaveRequests(), 1);
    tw().Seconds(9);
    EXPECT_TRUE(SceneLoader::sceneToLoad.empty()) << "home waits for the results' button";
    EXPECT_FALSE(pause_->quitAd->adLoadingPanel->activeSelf());
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), coins + 180);
}

// The last opponent leaves while the panel is up: the match ends, the panel closes, and a
// late tap on Leave starts no quit flow, so the results and their advertisement come once
// and stay until the player picks their way home.
TEST_F(LeaveOnlineMatch, ThePanelOpenAtTheEndGivesWayToTheResults) {
    ASSERT_NO_FATAL_FAILURE(Join({"ua", "ub"}, 200));
    const int coins = CoinsAndGemsBank::GetCoins();
    pause_->Open();
    opponent().LeaveGame();
    ASSERT_TRUE(PumpUntil([&] { return seat(1).hasLeft; }));
    ASSERT_TRUE(tw().RunUntil([&] { return screen_.flow->gameOverStarted(); }, 2));
    tw().Frames(1);
    EXPECT_FALSE(pause_->open());
    pause_->Leave();  // the tap that came with the end
    EXPECT_FALSE(pause_->quitAd->adLoadingPanel->activeSelf());
    ASSERT_TRUE(tw().RunUntil([&] { return screen_.results->gameObject().activeSelf(); }, 5));
    tw().Seconds(9);
    EXPECT_TRUE(SceneLoader::sceneToLoad.empty());
    EXPECT_TRUE(screen_.results->gameObject().activeSelf());
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), coins + 200);
    EXPECT_EQ(resultsAds_, 1);
    EXPECT_EQ(recorded_, 1);
    EXPECT_EQ(me().leaveRequests(), 1) << "only the results left the room";
}

// On one phone: a seat that has finished against the computer (or made-up opponents) leaves
// with its results as online; pass and play belongs to everybody at the phone, so its panel
// keeps saying the match waits and Leave goes home.
class LeaveFinishedOffline : public MatchHarness {};

TEST_F(LeaveFinishedOffline, TheNoteAndLeaveFollowTheSeatsPlace) {
    struct Case {
        const char* what;
        GameType type;
        int seats, prize;
        std::vector<int> before;  // seats that finished before the local one
        const char* note;
        int paid;  // -1: no results, the way home
    };
    const Case cases[] = {
        {"computer, first of three",
         GameType::VSComputer,
         3,
         300,
         {},
         "You finished in place 1 and won 180 coins. Leave now to see the results and collect "
         "them.",
         180},
        {"computer, no prize",
         GameType::VSComputer,
         3,
         0,
         {},
         "You finished in place 1. Leave now to see the results.",
         0},
        {"made-up opponents, second of four",
         GameType::FakeMultiplayer,
         4,
         400,
         {2},
         "You finished in place 2 and won 120 coins. Leave now to see the results and collect "
         "them.",
         120},
        {"pass and play", GameType::OfflineMultiplayer, 3, 0, {}, "The match waits for you.", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayersManager::ResetConfiguration();
        PlayersManager::gameType = c.type;
        PlayersManager::vsComputer = c.type == GameType::VSComputer;
        PlayersManager::numberOfPlayers = static_cast<std::uint8_t>(c.seats);
        PlayersManager::prize = c.prize;
        SceneLoader::sceneToLoad.clear();
        Build();
        MatchPause* pause = nullptr;
        {
            engine::World::DeferAwake wiring(tw().world());
            pause = &BuildPausePanel(*screen_.root, *screen_.flow);
        }
        StartPlay();
        FinishLocalSeat(c.before);
        const int coins = CoinsAndGemsBank::GetCoins();
        pause->Open();
        EXPECT_EQ(tw().world().clock().timeScale(), 0) << "the match stands still";
        EXPECT_EQ(pause->note->text, c.note);
        pause->Leave();
        EXPECT_EQ(tw().world().clock().timeScale(), 1);
        if (c.paid < 0) {
            EXPECT_EQ(SceneLoader::sceneToLoad, "home");
            EXPECT_FALSE(screen_.flow->gameOverStarted());
        } else {
            ASSERT_TRUE(
                tw().RunUntil([&] { return screen_.results->gameObject().activeSelf(); }, 5));
            EXPECT_EQ(CoinsAndGemsBank::GetCoins(), coins + c.paid);
            EXPECT_TRUE(SceneLoader::sceneToLoad.empty());
        }
        tw_.reset();
    }
}

}  // namespace
}  // namespace game::testing
