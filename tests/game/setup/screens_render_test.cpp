// Renders every screen of the way from launch to a match and back into PNG files, for the
// pictures under docs/screens. It runs only when QUORLAN_SCREENSHOT_DIR names the folder to
// write to, in the language QUORLAN_SCREENSHOT_LANGUAGE names (English when unset):
//   QUORLAN_SCREENSHOT_DIR=docs/screens build/<dir>/tests/game/setup/game_screens_render
//   QUORLAN_SCREENSHOT_DIR=docs/screens/ar QUORLAN_SCREENSHOT_LANGUAGE=ar
//       build/<dir>/tests/game/setup/game_screens_render

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "engine/render/Offscreen.h"
#include "engine/ui/InputField.h"
#include "game/account/AccessGallery.h"
#include "game/account/UserLoginController.h"
#include "game/account/UserProfile.h"
#include "game/account/VersionManager.h"
#include "game/match/LudoBoard.h"
#include "game/match/LudoDice.h"
#include "game/match/MatchServices.h"
#include "game/match/Pawn.h"
#include "game/match/Player.h"
#include "game/match/PlayersManager.h"
#include "game/match/TempScript.h"
#include "game/match/rules/Board.h"
#include "game/online/OpponentProfile.h"
#include "game/setup/CoinShower.h"
#include "game/setup/PausePanel.h"
#include "game/shell/Localization.h"
#include "tests/game/setup/ScreenRender.h"
#include "tests/game/setup/ScreenTour.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game {
namespace {

class Screens : public testing::ScreenRender {
 protected:
    void OpenStake(testing::ShellTestWorld& w, const char* mode) {
        w.tw().LoadScene("home");
        w.tw().Frames(1);
        ASSERT_TRUE(w.tw().Tap(std::string("Home/Modes/") + mode));
        w.tw().Seconds(0.8f);
    }
    // Opens the match screen and waits for the local seat's first turn; null when it never
    // comes.
    static PlayersManager* PlayUntilLocalTurn(testing::ShellTestWorld& w) {
        w.tw().LoadScene("play");
        PlayersManager* m = nullptr;
        const bool turn = w.tw().RunUntil(
            [&] {
                m = PlayersManager::defaultManager();
                return m != nullptr && m->activePlayers[0]->myDice->isMyTurn;
            },
            20);
        return turn ? m : nullptr;
    }
};

TEST_F(Screens, StartUp) {
    testing::ShellTestWorld w;
    w.tw().LoadScene("startup");
    w.tw().Frames(2);
    Shoot(w, "1-startup-privacy");
    w.tw().Tap("Startup/PrivacyScreen/Card/Accept");
    w.tw().Seconds(1.6f);
    Shoot(w, "2-startup-loading");
}

TEST_F(Screens, Home) {
    testing::ShellTestWorld w;
    w.tw().LoadScene("home");
    w.tw().Seconds(1);
    Shoot(w, "3-home");
    w.tw().Tap("Home/TopBar/Settings");
    w.tw().Seconds(0.8f);
    Shoot(w, "3-home-settings");
}

TEST_F(Screens, StakePanel) {
    {
        testing::ShellTestWorld w;
        w.prefs().SetInt("coins", 12000);
        OpenStake(w, "TwoPlayers");
        w.tw().Tap("Home/StakePanel/Plus");
        w.tw().Frames(2);
        Shoot(w, "4-stake-two-players");
    }
    {
        testing::ShellTestWorld w;
        OpenStake(w, "VsComputer");
        w.tw().Tap("Home/StakePanel/ModeRight");
        w.tw().Frames(2);
        Shoot(w, "4-stake-computer");
    }
    {
        testing::ShellTestWorld w;
        OpenStake(w, "Offline");
        w.tw().Tap("Home/StakePanel/OfflineUI/Players3");
        w.tw().Frames(1);
        const char* typed[] = {"Ann", "Ben", "Cleo"};
        for (int i = 0; i < 3; ++i)
            w.tw()
                .Find("Home/StakePanel/OfflineUI/Name" + std::to_string(i + 1))
                ->GetComponent<engine::ui::InputField>()
                ->SetText(typed[i]);
        w.tw().Frames(2);
        Shoot(w, "4-stake-offline");
    }
    {
        testing::ShellTestWorld w;
        OpenStake(w, "PrivateGame");
        BidAmount::Instance()->SetPrivateRoomName("12a");
        BidAmount::Instance()->JoinPrivateGame();
        w.tw().Frames(2);
        Shoot(w, "4-stake-private-bad-code");
    }
}

TEST_F(Screens, WaitingRoomMatchAndResults) {
    testing::ShellTestWorld w(3);
    testing::ConfigureFakeFourSeatMatch();
    w.tw().LoadScene("play");
    w.tw().Seconds(0.75f);
    Shoot(w, "5-waiting-room-filling");
    w.tw().Seconds(0.8f);
    Shoot(w, "5-waiting-room-coins");
    w.tw().Seconds(6);
    Shoot(w, "6-match");
    MatchServices::Instance().ShowFakeProfile("Maya");
    w.tw().Frames(2);
    Shoot(w, "6-match-opponent-profile");
    w.world().FindObjectOfType<OpponentProfile>()->Hide();
    ASSERT_TRUE(w.tw().RunUntil([&] { return w.tw().Find("Play/GameOver") != nullptr; }, 7200));
    w.tw().Seconds(1);
    Shoot(w, "7-results");
}

// Every main screen at three phone sizes and in a landscape window, under sizes/.
TEST_F(Screens, EveryScreenAtEverySize) {
    for (const testing::WindowSize& size : testing::kWindowSizes) {
        SCOPED_TRACE(size.name);
        testing::TourScreens([&](testing::ShellTestWorld& w, const std::string& name) {
            testing::ShootAt(w, size.width, size.height,
                             out / "sizes" / size.name / (name + ".png"));
        });
    }
}

// A two-seat Master match online against a made-up opponent in which every pawn got stuck on
// its last track square without a capture: the draw, told in words, the fee returned.
TEST_F(Screens, DrawResults) {
    testing::ShellTestWorld w(3);
    PlayersManager::gameType = GameType::FakeMultiplayer;
    PlayersManager::gameMode = GameMode::Master;
    PlayersManager::isMultiplayer = false;
    PlayersManager::vsComputer = true;
    PlayersManager::numberOfPlayers = 2;
    PlayersManager::entryFee = 100;
    w.tw().LoadScene("play");
    PlayersManager* m = nullptr;
    ASSERT_TRUE(w.tw().RunUntil(
        [&] {
            m = PlayersManager::defaultManager();
            return m != nullptr && m->currentPlayer() != nullptr &&
                   m->currentPlayer()->myDice->isMyTurn;
        },
        20));
    for (Player* seat : m->activePlayers) {
        for (Pawn* p : seat->pawns) {
            p->isLocked = false;
            p->travelledSteps = rules::kLastTrackStep;
            p->worldPosition = rules::WorldPositionAt(p->color, p->travelledSteps);
            p->currentTarget = p->board->worldWaypoints[static_cast<std::size_t>(p->worldPosition)];
            p->transform().SetPosition(p->currentTarget->position());
        }
        for (int k = 0; k < 4; ++k) seat->pawns[k]->SetSize(k, false);
    }
    ASSERT_TRUE(w.tw().RunUntil([&] { return w.tw().Find("Play/GameOver") != nullptr; }, 60));
    w.tw().Seconds(1);
    Shoot(w, "draw-results");
}

// The match screen once the room of an online match is lost: the message and the way home.
TEST_F(Screens, OnlineConnectionLost) {
    testing::ShellTestWorld w(3);
    PlayersManager::gameType = GameType::FakeMultiplayer;
    PlayersManager::isMultiplayer = false;
    PlayersManager::vsComputer = true;
    PlayersManager::numberOfPlayers = 2;
    PlayersManager::entryFee = 100;
    w.tw().LoadScene("play");
    ASSERT_TRUE(w.tw().RunUntil(
        [&] {
            const PlayersManager* m = PlayersManager::defaultManager();
            return m != nullptr && m->currentPlayer() != nullptr &&
                   m->currentPlayer()->myDice->isMyTurn;
        },
        20));
    TempScript* flow = w.world().FindObjectOfType<TempScript>();
    ASSERT_NE(flow, nullptr);
    PlayersManager::isMultiplayer = true;  // the match's room goes away
    flow->LeftRoomConfirmed(MatchNetwork::Instance().GetMyParticipantId());
    ASSERT_TRUE(flow->roomLost());
    w.tw().Seconds(1);
    Shoot(w, "6-match-connection-lost");
}

// The pause panel of a seat still playing an online match (the match goes on behind it),
// then of the local seat that has finished first of four while the others play on: its
// place and share are won, and Leave shows the results with the seats still playing unranked.
TEST_F(Screens, PausePanelOfAPlayingAndAFinishedSeat) {
    testing::ShellTestWorld w(3);
    testing::ConfigureFakeFourSeatMatch();
    PlayersManager::entryFee = 500;
    PlayersManager* m = PlayUntilLocalTurn(w);
    ASSERT_NE(m, nullptr);
    MatchPause* pause = w.world().FindObjectOfType<MatchPause>();
    ASSERT_NE(pause, nullptr);
    PlayersManager::isMultiplayer = true;  // the panel as an online match shows it
    pause->Open();
    w.tw().Frames(2);
    Shoot(w, "6-match-paused-online");
    pause->Resume();
    PlayersManager::isMultiplayer = false;
    Player& local = *m->activePlayers[0];
    const std::vector<Waypoint*>& home = local.pawns[0]->board->HomeWaypoints(local.color());
    for (int k = 0; k < 4; ++k) {
        Pawn& p = *local.pawns[k];
        p.isLocked = false;
        p.travelledSteps = 57;
        p.worldPosition = -1;
        p.currentTarget = home.back();
        p.transform().SetPosition(p.currentTarget->position());
        p.SetSize(k + 1, true);
    }
    local.pawnsFinished = 4;
    m->winners.push_back(&local);
    m->NextTurn(false);
    w.tw().Seconds(1);
    w.world().Back();
    w.tw().Frames(1);
    Shoot(w, "6-match-paused-finished");
    pause->Leave();
    ASSERT_TRUE(w.tw().RunUntil([&] { return w.tw().Find("Play/GameOver") != nullptr; }, 10));
    w.tw().Seconds(1);
    Shoot(w, "7-results-finished-left");
}

// One roll of the local seat's dice, a picture every 0.15 s: the dice tumbles.
TEST_F(Screens, RollStrip) {
    testing::ShellTestWorld w(3);
    PlayersManager::gameType = GameType::VSComputer;
    PlayersManager::isMultiplayer = false;
    PlayersManager::vsComputer = true;
    PlayersManager::numberOfPlayers = 2;
    PlayersManager::name_player1 = Tr("names.you_upper");
    PlayersManager* m = PlayUntilLocalTurn(w);
    ASSERT_NE(m, nullptr);
    std::filesystem::create_directories(out / "roll");
    m->activePlayers[0]->myDice->RollDice();
    for (int k = 0; k < 5; ++k) {
        if (k > 0) w.tw().Seconds(0.15f - w.tw().frameSeconds());
        Shoot(w, "roll/" + std::to_string(k + 1));
    }
}

// The local seat's turn against three computers: two pawns stacked on one square, a
// rival's pawn ahead, the values 6 and 3 rolled, the movable pawns ringed and the timer
// running round the photo.
TEST_F(Screens, MatchTurnWithValuesAndAStack) {
    testing::ShellTestWorld w(3);
    PlayersManager::gameType = GameType::VSComputer;
    PlayersManager::isMultiplayer = false;
    PlayersManager::vsComputer = true;
    PlayersManager::numberOfPlayers = 4;
    PlayersManager::name_player1 = Tr("names.you_upper");  // as the computer-match panel writes it
    w.tw().LoadScene("play");
    w.tw().Seconds(1.6f);
    PlayersManager* m = nullptr;
    ASSERT_TRUE(w.tw().RunUntil(
        [&] {
            m = PlayersManager::defaultManager();
            return m != nullptr && m->activePlayers[0]->myDice->isMyTurn;
        },
        8));
    Player& local = *m->activePlayers[0];
    LudoBoard& board = *local.pawns[0]->board;
    auto place = [&](Pawn& p, int steps, int stackPlace) {
        p.isLocked = false;
        p.travelledSteps = steps;
        p.worldPosition = rules::WorldPositionAt(p.color, steps);
        p.currentTarget = board.worldWaypoints[static_cast<std::size_t>(p.worldPosition)];
        p.transform().SetPosition(p.currentTarget->position());
        p.SetSize(stackPlace, false);
    };
    place(*local.pawns[0], 9, 0);
    place(*local.pawns[1], 9, 1);
    for (Player* seat : m->activePlayers) {
        if (seat->color() == PawnColor::BLUE) place(*seat->pawns[0], 30, 0);
    }
    LudoDice& dice = *local.myDice;
    for (int value : {6, 3}) {
        ASSERT_TRUE(dice.isMyTurn);
        dice.RollDice();
        dice.CancelInvoke("SR");
        dice.StopRolling(value);
    }
    w.tw().Seconds(2);
    Shoot(w, "6-match-turn");
    // The player taps a pawn still in its yard: it may leave with the 6, not use the 3.
    w.tw().TapAt(local.pawns[2]->transform().position().xy());
    w.tw().Frames(2);
    Shoot(w, "6-match-value-picker");
    w.world().Back();
    w.tw().Frames(1);
    Shoot(w, "6-match-paused");
}

TEST_F(Screens, WaitingRoomSearchingAndOffline) {
    {
        testing::ShellTestWorld w;
        PlayersManager::gameType = GameType::OnlineMultiplayer;
        PlayersManager::isMultiplayer = true;
        PlayersManager::vsComputer = false;
        PlayersManager::numberOfPlayers = 4;
        PlayersManager::entryFee = 5000;
        w.tw().LoadScene("play");
        w.tw().Seconds(3.1f);
        Shoot(w, "5-waiting-room-searching");
    }
    {
        testing::ShellTestWorld w;
        PlayersManager::gameType = GameType::OfflineMultiplayer;
        PlayersManager::isMultiplayer = false;
        PlayersManager::vsComputer = false;
        PlayersManager::numberOfPlayers = 3;
        PlayersManager::name_player1 = "Ann";
        PlayersManager::name_player2 = "Ben";
        PlayersManager::name_player3 = "Cleo";
        CoinShower::StarAnimation = false;
        w.tw().LoadScene("play");
        w.tw().Seconds(1.4f);
        Shoot(w, "5-waiting-room-offline-dice");
    }
}

// The player's own panels: the home badge, the profile panel with an avatar and with a photo,
// and the update offer.
TEST_F(Screens, Account) {
    testing::ShellTestWorld w;
    const auto data =
        std::filesystem::temp_directory_path() / ("quorlan-screens-" + std::to_string(::getpid()));
    w.platform->dataFolder = data;
    UserLoginController::ResetInstance();
    UserLoginController& identity = UserLoginController::Instance();
    // The backend answers the statistics read; nothing else is needed for the pictures.
    identity.SetTransport([](engine::HttpRequest r, engine::HttpClient::Handler done) {
        if (r.url.find("GetUserData.php") == std::string::npos) return;
        engine::HttpResponse stats;
        stats.outcome = engine::HttpResponse::Outcome::Success;
        stats.status = 200;
        stats.body = R"({"status":"success","game_id":"9","coins":"1000","gems":"10"})";
        done(stats);
    });
    identity.userID = 12;
    identity.userIdentifier = "K7P2QX9M";
    identity.displayName = "Maya";
    identity.countryCode = "PK";
    identity.avatarID = 6;
    identity.games_played_online = 12;
    identity.games_won_online = 5;
    identity.kills_online = 17;
    identity.games_played_offline = 4;
    identity.games_won_offline = 3;
    identity.kills_offline = 6;
    CoinShower::StarAnimation = false;
    w.tw().LoadScene("home");
    w.tw().Frames(2);
    Shoot(w, "account-home-badge");
    ASSERT_TRUE(w.tw().Tap("Home/Badge/UserInfo"));
    w.tw().Frames(2);
    Shoot(w, "account-profile-avatar");

    engine::GameObject& store = w.world().CreateObject("AccessGallery");
    auto& gallery = store.AddComponent<AccessGallery>();
    w.tw().Frames(1);
    ASSERT_TRUE(
        gallery.SaveTextureToFile(std::string(QUORLAN_ASSET_DIR) + "/home/mode_computer.png"));
    w.world().FindIncludingInactive("Home/UserProfile")->GetComponent<UserProfile>()->Hide();
    w.tw().LoadScene("home");
    w.tw().Frames(2);
    ASSERT_TRUE(w.tw().Tap("Home/Badge/UserInfo"));
    w.tw().Frames(2);
    Shoot(w, "account-profile-photo");

    auto& version = VersionManager::Instance();
    version.transport = [](engine::HttpRequest, engine::HttpClient::Handler done) {
        engine::HttpResponse r;
        r.outcome = engine::HttpResponse::Outcome::Success;
        r.status = 200;
        r.body = "1.1.0";
        done(r);
    };
    ASSERT_TRUE(w.tw().RunUntil([&] { return version.HasReliableInfo(); }, 5.0f));
    w.tw().LoadScene("home");
    w.tw().Frames(2);
    Shoot(w, "account-update");
    UserLoginController::ResetInstance();
    std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace game
