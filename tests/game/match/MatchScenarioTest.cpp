#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "MatchHarness.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/match/GameOver.h"
#include "game/match/MatchLog.h"
#include "game/match/rules/PawnLayout.h"

namespace game::testing {
namespace {

class MatchScenario : public MatchHarness {};

TEST_F(MatchScenario, DefaultConfigurationIsTwoSeatsAgainstTheComputer) {
    Build();
    ASSERT_EQ(manager().activePlayers.size(), 2u);
    EXPECT_FALSE(seat(0).isCPU);
    EXPECT_TRUE(seat(1).isCPU);
    EXPECT_EQ(seat(0).color(), PawnColor::RED);
    EXPECT_EQ(seat(1).color(), PawnColor::YELLOW);
    EXPECT_EQ(dice(1).playerName->text, "Computer");
    EXPECT_EQ(manager().me(), &seat(0));
    EXPECT_EQ(screen_.flow->winner1Label->text, "100");
    EXPECT_FALSE(screen_.flow->winner2UI->activeSelf());
}

// A roll tumbles through the rolling frames for its 0.8 s and stops on the face drawn; the
// next roll starts again from the first frame.
TEST_F(MatchScenario, DiceTumblesWhileRollingAndStopsOnItsFace) {
    Build();
    StartPlay();
    LudoDice& d = dice(0);
    ASSERT_TRUE(d.isMyTurn);
    d.RollDice();
    std::set<std::string> frames;
    for (int f = 0; f < 45; ++f) {  // 0.75 s at 60 frames a second
        tw().Frames(1);
        ASSERT_EQ(d.diceImage->sprite.rfind("dice/roll_", 0), 0u) << d.diceImage->sprite;
        frames.insert(d.diceImage->sprite);
    }
    EXPECT_EQ(frames.size(), 8u);
    tw().Seconds(0.1f);
    ASSERT_NE(d.diceInputs.size(), 0u);
    const std::string face = "dice/face_" + std::to_string(d.diceInputs.back()) + ".png";
    EXPECT_EQ(d.diceImage->sprite, face);
    tw().Seconds(1);
    EXPECT_EQ(d.diceImage->sprite, face);

    d.ForceRoll();  // another phone rolls this seat
    tw().Frames(1);
    EXPECT_EQ(d.diceImage->sprite, "dice/roll_0.png");
}

// A movable pawn pulses until it is no longer offered, then rests at its size in the stack.
TEST_F(MatchScenario, MovablePawnPulsesUntilChosenAndKeepsItsStackSize) {
    Build();
    Pawn& p = pawn(0, 0);
    Place(p, 10);
    p.Highlight(true);
    float least = 10, most = 0;
    for (int f = 0; f < 60; ++f) {
        tw().Frames(1);
        least = std::min(least, p.pawn->transform().localScale.x);
        most = std::max(most, p.pawn->transform().localScale.x);
    }
    EXPECT_GT(most, 1.1f);
    EXPECT_LT(least, 1.0f);
    p.SetSize(1, false);  // another pawn arrives on its square meanwhile
    p.Highlight(false);
    tw().Seconds(0.5f);
    EXPECT_NEAR(p.pawn->transform().localScale.x, rules::StackScale(1), 1e-3);
    p.animator->SetTrigger("punch");
    tw().Seconds(0.08f);
    EXPECT_GT(p.pawn->transform().localScale.x, rules::StackScale(1) * 1.2f);
    tw().Seconds(0.5f);
    EXPECT_NEAR(p.pawn->transform().localScale.x, rules::StackScale(1), 1e-3);
}

TEST_F(MatchScenario, SixThenThreeBringsAPawnOutAndOnThenPasses) {
    PlayersManager::gameType = GameType::VSComputer;
    Build();
    StartPlay();
    Roll(0, 6);
    EXPECT_TRUE(dice(0).isMyTurn);  // the 6 gives another roll
    Roll(0, 3);
    tw().RunUntil([&] { return manager().currentPlayerIndex == 1; }, 5);
    EXPECT_EQ(pawn(0, 0).travelledSteps, 4);
    EXPECT_EQ(pawn(0, 0).worldPosition, 3);
    EXPECT_TRUE(pawn(0, 1).isLocked);
    EXPECT_EQ(manager().currentPlayerIndex, 1);
    EXPECT_TRUE(dice(0).diceInputs.empty());
}

TEST_F(MatchScenario, CaptureGrantsABonusRollAndKeepsTheOtherValue) {
    PlayersManager::gameType = GameType::OfflineMultiplayer;
    PlayersManager::vsComputer = false;
    Build();
    Place(pawn(0, 0), 5);        // RED on square 4
    Place(pawn(0, 1), 20);       // RED on square 19: two pawns in play, so nothing moves by itself
    Place(pawn(1, 0), 37);       // YELLOW on square 10
    std::vector<bool> captures;  // what the player's statistics hear
    MatchServices::Instance().RecordCapture = [&](bool online) { captures.push_back(online); };
    StartPlay();
    Roll(0, 6);
    Roll(0, 4);
    EXPECT_EQ(dice(0).diceInputs, (std::vector<int>{6, 4}));
    seat(0).PawnTaped(pawn(0, 0), 6);
    tw().RunUntil([&] { return !pawn(0, 0).jumping; }, 3);
    tw().Seconds(0.5f);
    MatchServices::Instance().RecordCapture = nullptr;
    EXPECT_TRUE(pawn(1, 0).isLocked);  // back in the yard
    EXPECT_TRUE(seat(0).hasKilledSomeone);
    EXPECT_EQ(captures, std::vector<bool>{false});
    EXPECT_TRUE(dice(0).isMyTurn);  // the bonus roll
    EXPECT_EQ(dice(0).diceInputs, std::vector<int>{4});
    Roll(0, 2);
    EXPECT_EQ(dice(0).diceInputs, (std::vector<int>{4, 2}));
    seat(0).PawnTaped(pawn(0, 1), 4);
    tw().RunUntil([&] { return !pawn(0, 1).jumping; }, 3);
    seat(0).PawnTaped(pawn(0, 1), 2);
    tw().RunUntil([&] { return manager().currentPlayerIndex == 1; }, 5);
    EXPECT_EQ(pawn(0, 1).travelledSteps, 26);
    EXPECT_EQ(manager().currentPlayerIndex, 1);
}

TEST_F(MatchScenario, TwoOfOneSeatOnTheArrivalSquareAreNotCapturedAndAllStack) {
    PlayersManager::gameType = GameType::OfflineMultiplayer;
    PlayersManager::vsComputer = false;
    Build();
    Place(pawn(0, 0), 5);
    Place(pawn(0, 1), 30);
    Place(pawn(1, 0), 37);
    Place(pawn(1, 1), 37);
    StartPlay();
    Roll(0, 6);
    Roll(0, 1);
    seat(0).PawnTaped(pawn(0, 0), 6);
    tw().RunUntil([&] { return !pawn(0, 0).jumping; }, 3);
    EXPECT_FALSE(pawn(1, 0).isLocked);
    EXPECT_FALSE(pawn(1, 1).isLocked);
    EXPECT_FALSE(seat(0).hasKilledSomeone);
    // The mover is drawn on top of the two it joined.
    EXPECT_EQ(pawn(1, 0).sortingOrder, 0);
    EXPECT_EQ(pawn(1, 1).sortingOrder, 1);
    EXPECT_EQ(pawn(0, 0).sortingOrder, 2);
    EXPECT_FLOAT_EQ(pawn(0, 0).pawn->transform().localScale.x, 0.8f);
}

TEST_F(MatchScenario, NoThirdSixBeforeTheNextBonus) {
    PlayersManager::gameType = GameType::VSComputer;
    Build(99);
    SCOPED_TRACE("seed 99");
    StartPlay();
    LudoDice& d = dice(0);
    for (int i = 0; i < 200; ++i) {
        d._history = {6, 6};
        d.diceInputs = {6, 6};
        d.isMyTurn = true;
        d.StopRolling(-1);
        ASSERT_NE(d.diceInput, 6) << "draw " << i;
        d.StopAllRoutines();
    }
}

TEST_F(MatchScenario, IdleSeatIsTakenOverAfterThirtySecondsAndGivenBack) {
    PlayersManager::gameType = GameType::VSComputer;
    Build();
    StartPlay();
    tw().Seconds(29.5f);
    EXPECT_FALSE(seat(0).isCPU);
    tw().Seconds(0.6f);
    EXPECT_TRUE(seat(0).isCPU);
    EXPECT_TRUE(dice(0).boatUI->activeSelf());
    tw().Seconds(1.9f);  // the computer rolls 1 s later, the value comes 0.8 s after that
    EXPECT_FALSE(dice(0).diceInputs.empty() && dice(0).isMyTurn);
    dice(0).boatUI->GetComponent<engine::ui::Button>()->onClick.Invoke();
    EXPECT_FALSE(seat(0).isCPU);
    EXPECT_FALSE(dice(0).boatUI->activeSelf());
}

TEST_F(MatchScenario, MoveTimerHandsAnUndecidedSeatToTheComputer) {
    PlayersManager::gameType = GameType::OfflineMultiplayer;
    PlayersManager::vsComputer = false;
    Build();
    Place(pawn(0, 0), 5);
    Place(pawn(0, 1), 9);
    StartPlay();
    Roll(0, 3);  // two pawns can move: the player must choose
    EXPECT_TRUE(dice(0).takeTurnTimer);
    tw().Seconds(29.0f);
    EXPECT_EQ(pawn(0, 0).travelledSteps + pawn(0, 1).travelledSteps, 14);
    tw().Seconds(1.2f);
    EXPECT_TRUE(seat(0).isCPU);
    EXPECT_TRUE(dice(0).boatUI->activeSelf());
    EXPECT_TRUE(tw().RunUntil(
        [&] { return pawn(0, 0).travelledSteps + pawn(0, 1).travelledSteps == 17; }, 3));
}

// Master before any capture, every pawn on its last track square: no value can be used, so
// every local roll ends in the redo offer.
class RedoOffer : public MatchHarness {
 protected:
    void SetUp() override {
        MatchHarness::SetUp();
        PlayersManager::gameType = GameType::FakeMultiplayer;
        PlayersManager::gameMode = GameMode::Master;
        Build(11);
        for (int k = 0; k < 4; ++k) Place(pawn(0, k), 51);
        StartPlay();
    }
    // A roll of the dice itself, with its seeded faces.
    void LocalRoll() {
        ASSERT_TRUE(dice(0).isMyTurn);
        dice(0).RollDice();
        tw().Seconds(0.85f);
    }
};

TEST_F(RedoOffer, WaitsTwoSecondsBeforeTheTurnPasses) {
    LocalRoll();
    EXPECT_TRUE(dice(0).redoShown());
    tw().Seconds(1.9f);
    EXPECT_EQ(manager().currentPlayerIndex, 0);
    tw().Seconds(0.6f);
    EXPECT_EQ(manager().currentPlayerIndex, 1);
    EXPECT_FALSE(dice(0).redoShown());
    EXPECT_EQ(CoinsAndGemsBank::GetGems(), 10);
}

TEST_F(RedoOffer, CostsAGemDropsTheValueAndStopsAfterThree) {
    for (int redo = 1; redo <= 3; ++redo) {
        SCOPED_TRACE(redo);
        LocalRoll();
        ASSERT_TRUE(dice(0).redoShown());
        dice(0).redoGO->GetComponent<engine::ui::Button>()->onClick.Invoke();
        tw().Seconds(0.1f);
        EXPECT_EQ(CoinsAndGemsBank::GetGems(), 10 - redo);
        EXPECT_TRUE(dice(0).isMyTurn);
        EXPECT_TRUE(dice(0).diceInputs.empty());  // the bought value is dropped
    }
    EXPECT_EQ(dice(0).redosDone, 3);
    LocalRoll();
    EXPECT_FALSE(dice(0).redoShown());  // a fourth redo is never offered
    tw().Seconds(0.4f);                 // without an offer the turn passes at once
    EXPECT_EQ(manager().currentPlayerIndex, 1);
    EXPECT_EQ(CoinsAndGemsBank::GetGems(), 7);
    // Each bought roll is announced; a fake match's controller drops the messages.
    EXPECT_EQ(network_.sent, (std::vector<std::string>{"Redo", "Redo", "Redo"}));
}

TEST_F(RedoOffer, IsNotMadeWithoutGems) {
    CoinsAndGemsBank::AddHeartsReward(0);
    LocalRoll();
    EXPECT_FALSE(dice(0).redoShown());
    tw().Seconds(0.4f);
    EXPECT_EQ(manager().currentPlayerIndex, 1);
}

TEST_F(MatchScenario, TurnOrderRunsBackwardsThroughTheActiveSeats) {
    struct Case {
        int seats;
        std::vector<std::string> authoredIds;  // player ids of the seats in playing order
    };
    const Case cases[] = {
        {2, {"1", "2", "1"}}, {3, {"1", "3", "2", "1"}}, {4, {"1", "3", "2", "4", "1"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seats);
        PlayersManager::gameType = GameType::OfflineMultiplayer;
        PlayersManager::vsComputer = false;
        PlayersManager::numberOfPlayers = static_cast<std::uint8_t>(c.seats);
        Build();
        StartPlay();
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < c.authoredIds.size(); ++i) {
            ids.push_back(manager().currentPlayer()->playerID);
            EXPECT_TRUE(manager().currentPlayer()->myDice->isMyTurn);
            manager().NextTurn(false);
            tw().Seconds(0.35f);
        }
        EXPECT_EQ(ids, c.authoredIds);
    }
}

TEST_F(MatchScenario, QuickWithThreeSeatsFinishesAtTheFirstPawnHome) {
    PlayersManager::gameType = GameType::OfflineMultiplayer;
    PlayersManager::vsComputer = false;
    PlayersManager::gameMode = GameMode::Quick;
    PlayersManager::numberOfPlayers = 3;
    Build();
    Place(pawn(0, 0), 55);
    Place(pawn(0, 1), 10);
    StartPlay();
    Roll(0, 2);  // only pawn 0 can use... pawn 1 too: choose pawn 0
    seat(0).PawnTaped(pawn(0, 0), 2);
    tw().RunUntil([&] { return manager().currentPlayerIndex != 0; }, 5);
    ASSERT_EQ(manager().winners.size(), 1u);
    EXPECT_EQ(manager().winners[0], &seat(0));
    EXPECT_TRUE(pawn(0, 1).isLocked);  // the others go back to the yard
    EXPECT_EQ(pawn(0, 0).travelledSteps, 57);
    EXPECT_EQ(manager().remainingPlayers(), 2);
    EXPECT_EQ(manager().currentPlayerIndex, 2);
    EXPECT_FALSE(screen_.flow->gameOverStarted());
    // The finished seat is skipped from now on.
    manager().NextTurn(false);
    tw().Seconds(0.35f);
    EXPECT_EQ(manager().currentPlayerIndex, 1);
    manager().NextTurn(false);
    tw().Seconds(0.7f);
    EXPECT_EQ(manager().currentPlayerIndex, 2);
}

TEST_F(MatchScenario, PassAndPlayByTappingTheDiceAndThePawn) {
    PlayersManager::gameType = GameType::OfflineMultiplayer;
    PlayersManager::vsComputer = false;
    Build(3);
    SCOPED_TRACE("seed 3");
    Place(pawn(0, 0), 5);
    Place(pawn(0, 1), 9);
    StartPlay();
    ASSERT_TRUE(tw().Tap("Play/Player1/Panel/Dice"));
    EXPECT_FALSE(dice(0).isMyTurn);  // rolling
    tw().Seconds(0.85f);
    ASSERT_EQ(dice(0).diceInputs.size(), 1u);
    const int value = dice(0).diceInputs[0];
    if (value == 6) GTEST_SKIP() << "a 6 gives another roll; this seed must roll another value";
    // Two pawns can move: the player chooses the second one.
    ASSERT_TRUE(pawn(0, 1).highlighted());
    tw().TapAt(pawn(0, 1).transform().position().xy());
    tw().RunUntil([&] { return manager().currentPlayerIndex == 1; }, 5);
    EXPECT_EQ(pawn(0, 1).travelledSteps, 9 + value);
    EXPECT_EQ(pawn(0, 0).travelledSteps, 5);
    EXPECT_EQ(dice(1).playerName->text, "Player2");
}

TEST_F(MatchScenario, ValuePanelShowsOneButtonPerValue) {
    PlayersManager::gameType = GameType::OfflineMultiplayer;
    PlayersManager::vsComputer = false;
    Build();
    Place(pawn(0, 1), 10);
    StartPlay();
    Roll(0, 6);
    Roll(0, 3);
    ASSERT_TRUE(pawn(0, 0).highlighted());
    tw().TapAt(pawn(0, 0).transform().position().xy());
    engine::GameObject* panel = pawn(0, 0).displayButtonsContainer;
    ASSERT_TRUE(panel->activeSelf());
    EXPECT_FLOAT_EQ(panel->transform().size.x, 184);
    ValueButton* three = nullptr;
    int shown = 0;
    for (ValueButton* b : pawn(0, 0).displayButtons) {
        if (!b->gameObject().activeSelf()) continue;
        ++shown;
        if (b->gameObject().name() == "3") three = b;
    }
    EXPECT_EQ(shown, 2);
    ASSERT_NE(three, nullptr);
    // A yard pawn cannot use the 3: its button is greyed and a tap on it changes nothing.
    EXPECT_FALSE(three->button->interactable());
    tw().TapAt(three->transform().position().xy());
    EXPECT_TRUE(panel->activeSelf());
    EXPECT_TRUE(pawn(0, 0).isLocked);
    EXPECT_EQ(dice(0).diceInputs, (std::vector<int>{6, 3}));
    // The panel stays inside the board's frame.
    const engine::Transform& board = screen_.board->transform();
    const float boardLeft = board.WorldCenter().x - board.WorldSize().x / 2;
    const float boardRight = board.WorldCenter().x + board.WorldSize().x / 2;
    const engine::Transform& p = panel->transform();
    EXPECT_GE(p.WorldCenter().x - p.WorldSize().x / 2, boardLeft);
    EXPECT_LE(p.WorldCenter().x + p.WorldSize().x / 2, boardRight);
    EXPECT_GE(p.WorldCenter().y - p.WorldSize().y / 2,
              board.WorldCenter().y - board.WorldSize().y / 2);
}

// The value picker offers every value the seat holds and greys those the chosen pawn cannot
// use, as its move rule says.
TEST_F(MatchScenario, ValuePickerGreysTheValuesThePawnCannotUse) {
    struct Case {
        const char* what;
        GameMode mode;
        int steps;  // 0: in the yard
        std::vector<int> values;
        std::vector<bool> usable;
    };
    const Case cases[] = {
        {"yard pawn", GameMode::Classic, 0, {6, 3}, {true, false}},
        {"home column, two squares from home", GameMode::Classic, 55, {6, 1}, {false, true}},
        {"five squares from home", GameMode::Classic, 52, {6, 5, 4}, {false, true, true}},
        {"Master before a capture", GameMode::Master, 48, {6, 3}, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayersManager::ResetConfiguration();
        PlayersManager::gameType = GameType::OfflineMultiplayer;
        PlayersManager::vsComputer = false;
        PlayersManager::gameMode = c.mode;
        Build();
        Pawn& p = pawn(0, 0);
        Place(p, c.steps);
        dice(0).diceInputs = c.values;
        p.Highlight(true);
        tw().TapAt(p.transform().position().xy());
        ASSERT_TRUE(p.displayButtonsContainer->activeSelf());
        std::vector<bool> usable;
        for (ValueButton* b : p.displayButtons) {
            if (b->gameObject().activeSelf()) usable.push_back(b->button->interactable());
        }
        EXPECT_EQ(usable, c.usable);
        tw_.reset();
    }
}

TEST_F(MatchScenario, AllOtherPawnsInTheYardOrHomeLeaveByThemselves) {
    PlayersManager::gameType = GameType::OfflineMultiplayer;
    PlayersManager::vsComputer = false;
    Build();
    Place(pawn(0, 0), 57);
    StartPlay();
    Roll(0, 6);
    Roll(0, 2);
    tw().RunUntil([&] { return manager().currentPlayerIndex == 1; }, 5);
    EXPECT_EQ(pawn(0, 1).travelledSteps, 3);  // out with the 6, on with the 2
    EXPECT_TRUE(pawn(0, 2).isLocked);
}

TEST_F(MatchScenario, PawnHomeGivesABonusRollUnlessItFinishesTheSeat) {
    PlayersManager::gameType = GameType::OfflineMultiplayer;
    PlayersManager::vsComputer = false;
    Build();
    Place(pawn(0, 0), 55);
    Place(pawn(0, 1), 57);
    Place(pawn(0, 2), 57);
    Place(pawn(0, 3), 54);
    StartPlay();
    Roll(0, 2);
    seat(0).PawnTaped(pawn(0, 0), 2);
    tw().RunUntil([&] { return !pawn(0, 0).jumping; }, 3);
    EXPECT_EQ(seat(0).pawnsFinished, 1);  // only pawns that arrive during the match count
    EXPECT_TRUE(dice(0).isMyTurn);        // the bonus roll
    Roll(0, 3);
    tw().RunUntil([&] { return !pawn(0, 3).jumping && pawn(0, 3).travelledSteps == 57; }, 3);
    EXPECT_EQ(seat(0).pawnsFinished, 2);
    EXPECT_FALSE(seat(0).hasFinished());
    EXPECT_TRUE(dice(0).isMyTurn);
}

TEST_F(MatchScenario, SafeSoundOnSafeTrackSquaresOnly) {
    int safeSounds = 0;
    MatchServices::Instance().PlaySafeSound = [&] { ++safeSounds; };
    PlayersManager::gameType = GameType::OfflineMultiplayer;
    PlayersManager::vsComputer = false;
    Build();
    Place(pawn(0, 0), 5);   // square 4: a 4 ends on square 8, a safe square
    Place(pawn(0, 1), 50);  // a 3 ends in the home column: safe, but silent
    StartPlay();
    Roll(0, 4);
    seat(0).PawnTaped(pawn(0, 0), 4);
    tw().RunUntil([&] { return manager().currentPlayerIndex == 1; }, 5);
    EXPECT_EQ(safeSounds, 1);
    tw().Seconds(0.1f);
    manager().NextTurn(false);
    tw().Seconds(0.35f);
    Roll(0, 3);
    seat(0).PawnTaped(pawn(0, 1), 3);
    tw().RunUntil([&] { return !pawn(0, 1).jumping && pawn(0, 1).travelledSteps == 53; }, 3);
    EXPECT_TRUE(pawn(0, 1).isSafe());
    EXPECT_EQ(safeSounds, 1);
    MatchServices::Instance().PlaySafeSound = nullptr;
}

TEST_F(MatchScenario, FakeOnlineMutesTheMusicForTheMatchAndRestoresIt) {
    std::vector<std::pair<std::string, float>> volumes;
    MatchServices::Instance().SetMixerVolume = [&](const std::string& mixer, float db) {
        volumes.emplace_back(mixer, db);
    };
    engine::Prefs& prefs = engine::Prefs::Open("");
    prefs.SetInt("bgm", 1);
    Build();  // the default configuration is a fake-online match
    EXPECT_EQ(prefs.GetInt("bgm", -1), 0);
    EXPECT_TRUE(std::find(volumes.begin(), volumes.end(),
                          std::make_pair(std::string("bgm"), -80.0f)) != volumes.end());
    tw_.reset();  // the match screen goes away
    EXPECT_EQ(prefs.GetInt("bgm", -1), 1);
    EXPECT_EQ(volumes.back(), std::make_pair(std::string("bgm"), 1.0f));
    MatchServices::Instance().SetMixerVolume = nullptr;
    engine::Prefs::Close();
}

// A lone player's random search gives up, leaves its room and plays made-up opponents in no
// room; the room service's report of that leave may come only once this match runs, and
// changes nothing.
TEST_F(MatchScenario, AFakeOnlineMatchIgnoresTheLateLeaveReportOfItsSearch) {
    Build();  // the default configuration is a fake-online match
    StartPlay();
    screen_.flow->LeftRoomConfirmed("1");
    tw().Seconds(4);
    EXPECT_FALSE(manager().isGameOver);
    EXPECT_FALSE(screen_.flow->roomLost());
    EXPECT_FALSE(screen_.results->gameObject().activeSelf());
}

TEST_F(MatchScenario, ResultButtonsGoHomeOrReplayAgainstTheComputer) {
    std::vector<std::string> loads;
    MatchServices& services = MatchServices::Instance();
    services.LoadScene = [&](const std::string& scene, bool showAd) {
        loads.push_back(scene + (showAd ? " with ad" : ""));
    };
    services.CurrentSceneName = [] { return std::string("play"); };
    Build();
    screen_.results->Home();
    screen_.results->Retry();
    PlayersManager::vsComputer = false;
    screen_.results->Retry();  // pass-and-play has no replay
    EXPECT_EQ(loads, (std::vector<std::string>{"home", "play"}));
    services.LoadScene = nullptr;
    services.CurrentSceneName = nullptr;
}

// A Master match where every seat still playing stands on its last track square without a
// capture ends as a draw: the local player's entry fee comes back through the bank, the
// screen says why, the drawn rows read "Draw", and the match counts as played, not won.
TEST_F(MatchScenario, MasterMatchWhereNoSeatCanMoveAnyMoreIsADraw) {
    struct Case {
        const char* what;
        int seats;
        bool localFinished;  // the local seat finished first before the others got stuck
        int coins;
        bool drawHeader;
        const char* note;
        int drawnRows;
        bool won;
    };
    const Case cases[] = {
        {"two seats online, both stuck", 2, false, 1050, true,
         "No pawn can move any more, so the match is a draw. Your entry fee is returned.", 2,
         false},
        {"three seats, the local seat finished first", 3, true, 1060, false,
         "No pawn can move any more, so the match is a draw.", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayersManager::ResetConfiguration();
        PlayersManager::gameType = GameType::FakeMultiplayer;
        PlayersManager::gameMode = GameMode::Master;
        PlayersManager::numberOfPlayers = static_cast<std::uint8_t>(c.seats);
        PlayersManager::entryFee = 50;
        PlayersManager::prize = 100;
        store_.SetInt(CoinsAndGemsBank::kCoinsKey, 1000);
        std::vector<std::pair<bool, bool>> recorded;
        MatchServices::Instance().RecordMatchPlayed = [&](bool online, bool won) {
            recorded.emplace_back(online, won);
        };
        std::ostringstream log;
        MatchLog::Attach(&log);
        Build();
        for (int s = 0; s < c.seats; ++s) {
            const bool finished = c.localFinished && s == 0;
            for (int k = 0; k < 4; ++k) Place(pawn(s, k), finished ? 57 : 51);
            seat(s).isCPU = true;
        }
        if (c.localFinished) {
            seat(0).pawnsFinished = 4;
            seat(0).winPosition = 1;
            manager().winners.push_back(&seat(0));
        }
        const bool shown =
            tw().RunUntil([&] { return screen_.results->gameObject().activeSelf(); }, 10);
        MatchLog::Attach(nullptr);
        MatchServices::Instance().RecordMatchPlayed = nullptr;
        ASSERT_TRUE(shown);
        GameOver& results = *screen_.results;
        EXPECT_TRUE(manager().isDraw);
        EXPECT_EQ(CoinsAndGemsBank::GetCoins(), c.coins);
        EXPECT_EQ(results.draw->activeSelf(), c.drawHeader);
        EXPECT_FALSE(results.win->activeSelf() || results.loose->activeSelf());
        ASSERT_TRUE(results.drawNote->gameObject().activeSelf());
        EXPECT_EQ(results.drawNote->text, c.note);
        int drawn = 0;
        for (ListItem* item : results.listItems) {
            if (item->gameObject().activeSelf() && item->rankLabel->text == "Draw") ++drawn;
        }
        EXPECT_EQ(drawn, c.drawnRows);
        EXPECT_EQ(recorded, (std::vector<std::pair<bool, bool>>{{true, c.won}}));
        EXPECT_NE(log.str().find(R"("draw":true)"), std::string::npos);
        tw_.reset();
    }
}

TEST_F(MatchScenario, PlayStartsOnlyOnce) {
    PlayersManager::gameType = GameType::VSComputer;
    Build();
    seat(0).isCPU = true;
    std::ostringstream log;
    MatchLog::Attach(&log);
    StartPlay();
    screen_.flow->Play();  // handed over a second time
    tw().Seconds(1.9f);    // the computer rolls 1 s after its turn starts
    MatchLog::Attach(nullptr);
    const std::string text = log.str();
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("\"start\""), 1u);
    EXPECT_EQ(count("\"roll\""), 1u);
    EXPECT_EQ(screen_.flow->IsInvoking("CheckForGameOver"), true);
}

// --- online, through the listener operations

class OnlineMatch : public MatchHarness {
 protected:
    void StartOnline(int seats, const std::string& me = "u1") {
        PlayersManager::gameType = GameType::OnlineMultiplayer;
        PlayersManager::isMultiplayer = true;
        PlayersManager::vsComputer = false;
        PlayersManager::numberOfPlayers = static_cast<std::uint8_t>(seats);
        network_.myId = me;
        for (int i = seats; i >= 1; --i) {
            network_.members.push_back({"u" + std::to_string(i), i, 0, 0});
        }
        Build();
        screen_.flow->SetMultiplayerGame();
        tw().Seconds(2.5f);
    }
};

TEST_F(OnlineMatch, SeatsFollowActorNumbersAndMessagesReplayOnTheSendersSeat) {
    StartOnline(2);
    EXPECT_EQ(seat(0).playerID, "u1");
    EXPECT_EQ(seat(1).playerID, "u2");
    EXPECT_EQ(network_.updateListener(), screen_.flow);
    EXPECT_TRUE(dice(1).disabled);
    // The opponent's roll and move arrive.
    manager().NextTurn(false);
    tw().Seconds(0.35f);
    ASSERT_EQ(manager().currentPlayerIndex, 1);
    screen_.flow->RollReceived("u2");
    screen_.flow->NumberReceived("u2", 6);
    screen_.flow->RollReceived("u2");
    screen_.flow->NumberReceived("u2", 2);
    screen_.flow->NumberReceived("nobody", 5);  // no seat: nothing happens
    EXPECT_EQ(dice(1).diceInputs, (std::vector<int>{6, 2}));
    screen_.flow->PawnNumberReceived("u2", 3, 6);
    tw().Seconds(0.5f);
    EXPECT_FALSE(pawn(1, 2).isLocked);
    screen_.flow->PawnNumberReceived("u2", 3, 5);  // not a value the seat holds
    screen_.flow->PawnNumberReceived("u2", 9, 2);  // no such pawn
    screen_.flow->PawnNumberReceived("u2", 3, 2);
    tw().Seconds(0.5f);
    EXPECT_EQ(pawn(1, 2).travelledSteps, 3);
    // The move of another phone's seat never passes the turn here.
    tw().Seconds(1);
    EXPECT_EQ(manager().currentPlayerIndex, 1);
    screen_.flow->NextTurn();
    tw().Seconds(0.35f);
    EXPECT_EQ(manager().currentPlayerIndex, 0);
}

// The move that leaves every pawn stuck ends a Master match as a draw at that very step, on
// the phone that made it and on the phone that replays it, not at a later check of its own
// clock; so both phones record the same end after the same events.
TEST_F(OnlineMatch, TheMoveThatLeavesEveryPawnStuckEndsTheMatchAsADrawOnEveryPhone) {
    for (const char* phone : {"u1", "u2"}) {
        SCOPED_TRACE(std::string("phone of ") + phone);
        PlayersManager::ResetConfiguration();
        network_.members.clear();
        PlayersManager::gameMode = GameMode::Master;
        StartOnline(2);
        network_.myId = phone;  // seat 1 (u2) makes the move: locally or by message
        for (int s = 0; s < 2; ++s) {
            for (int k = 0; k < 4; ++k) Place(pawn(s, k), s == 1 && k == 0 ? 47 : 51);
        }
        screen_.flow->CancelInvoke("CheckForGameOver");  // only the move may find the end
        manager().NextTurn(false);
        tw().Seconds(0.35f);
        ASSERT_EQ(manager().currentPlayerIndex, 1);
        dice(1).diceInputs = {4};
        if (std::string(phone) == "u2") {
            seat(1).PawnTaped(pawn(1, 0), 4);
        } else {
            screen_.flow->PawnNumberReceived("u2", pawn(1, 0).pawnNumber, 4);
        }
        ASSERT_TRUE(tw().RunUntil([&] { return pawn(1, 0).travelledSteps == 51; }, 3));
        EXPECT_TRUE(manager().isDraw);
        EXPECT_TRUE(screen_.flow->gameOverStarted());
        tw_.reset();
    }
}

// The quicker phones close a decided match and leave the room; their leave reports can
// reach a slower phone while it still walks the deciding move. The move decides the places
// there as on the phone that made it: the leave that follows changes nothing.
TEST_F(OnlineMatch, TheMoveThatDecidesTheMatchEndsItBeforeALaterLeave) {
    for (const char* phone : {"u1", "u2"}) {
        SCOPED_TRACE(std::string("phone of ") + phone);
        PlayersManager::ResetConfiguration();
        network_.members.clear();
        PlayersManager::gameMode = GameMode::Quick;
        StartOnline(2);
        network_.myId = phone;  // seat 1 (u2) brings its pawn home: locally or by message
        Place(pawn(1, 0), 54);
        manager().NextTurn(false);
        tw().Seconds(0.35f);
        ASSERT_EQ(manager().currentPlayerIndex, 1);
        dice(1).diceInputs = {3};
        const bool mine = std::string(phone) == "u2";
        if (mine) {
            seat(1).PawnTaped(pawn(1, 0), 3);
        } else {
            screen_.flow->PawnNumberReceived("u2", pawn(1, 0).pawnNumber, 3);
        }
        tw().Frames(2);
        ASSERT_TRUE(pawn(1, 0).jumping);
        // The other phone has ended its match and gone.
        screen_.flow->PlayerLeftRoom(mine ? "u1" : "u2");
        ASSERT_TRUE(tw().RunUntil([&] { return screen_.flow->gameOverStarted(); }, 3));
        tw().Seconds(1.5f);
        EXPECT_FALSE(seat(0).hasLeft);
        EXPECT_FALSE(seat(1).hasLeft);
        ASSERT_EQ(manager().winners.size(), 1u);
        EXPECT_EQ(manager().winners[0], &seat(1));
        EXPECT_TRUE(manager().loosers.empty());
        tw_.reset();
    }
}

TEST_F(OnlineMatch, OpponentLeavingAMatchOfTwoMakesTheLocalPlayerWin) {
    StartOnline(2);
    const int coins = CoinsAndGemsBank::GetCoins();
    screen_.flow->PlayerLeftRoom("u2");
    EXPECT_TRUE(seat(1).hasLeft);
    ASSERT_EQ(manager().winners.size(), 1u);
    EXPECT_EQ(manager().winners[0], &seat(0));
    EXPECT_EQ(seat(0).winPosition, 1);
    tw().Seconds(3.6f);  // 1 s, then 2 s, then 0.5 s
    ASSERT_TRUE(screen_.results->gameObject().activeSelf());
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), coins + 100);
    EXPECT_TRUE(screen_.results->win->activeSelf());
    EXPECT_NE(std::find(network_.sent.begin(), network_.sent.end(), "Leave"), network_.sent.end());
    EXPECT_EQ(network_.updateListener(), nullptr);
}

TEST_F(OnlineMatch, OpponentLeavingAMatchOfThreeIsSkippedAndLeavesOtherTurnsAlone) {
    // The leave report reaches each phone at another point of the current seat's turn (its
    // own phone sees its messages before the report, the others after), so passing that
    // turn on would split the phones; only the leaver's own turn passes.
    StartOnline(3);
    manager().NextTurn(false);
    tw().Seconds(0.35f);
    ASSERT_EQ(manager().currentPlayerIndex, 2);  // u3's turn
    screen_.flow->PlayerLeftRoom("u2");
    screen_.flow->PlayerLeftRoom("u2");  // a second report changes nothing
    tw().Seconds(0.7f);
    EXPECT_EQ(manager().currentPlayerIndex, 2) << "u3's turn goes on";
    EXPECT_EQ(manager().loosers.size(), 1u);
    EXPECT_EQ(seat(0).winPosition, 2);
    screen_.flow->NextTurn();  // u3 passes; u2's seat is skipped without a message
    tw().Seconds(0.7f);
    EXPECT_EQ(manager().currentPlayerIndex, 0);
    EXPECT_EQ(std::count(network_.sent.begin(), network_.sent.end(), "N"), 0);
}

TEST_F(OnlineMatch, TheLeaversOwnTurnPassesOn) {
    StartOnline(3);
    manager().NextTurn(false);
    tw().Seconds(0.35f);
    ASSERT_EQ(manager().currentPlayerIndex, 2);  // u3's turn
    screen_.flow->PlayerLeftRoom("u3");
    tw().Seconds(0.35f);
    EXPECT_EQ(manager().currentPlayerIndex, 1);
    EXPECT_FALSE(screen_.flow->gameOverStarted());
}

// The local player's leave reported by the room when this phone never asked for it: the
// connection to the room service is gone (or the service put the player out). The other
// phones count this seat as left; here the match cannot go on, and it never reached an end,
// so it ranks and pays nobody, not even a local seat that had already finished. The player
// is told, and the panel's button goes home.
TEST_F(OnlineMatch, ALostRoomEndsTheMatchWithAMessageAndHomeWithoutResults) {
    struct Case {
        const char* name;
        int seats;
        bool localFinished;
        bool asPlayerLeft;  // the report's form: a leave of the local player, or the confirmation
    };
    for (const Case& c : {Case{"two seats", 2, false, true},
                          Case{"three seats, the local seat first home", 3, true, false}}) {
        SCOPED_TRACE(c.name);
        PlayersManager::ResetConfiguration();
        network_.members.clear();
        network_.sent.clear();
        std::vector<std::string> loads;
        int recorded = 0;
        MatchServices& services = MatchServices::Instance();
        services.LoadScene = [&](const std::string& scene, bool) { loads.push_back(scene); };
        services.RecordMatchPlayed = [&](bool, bool) { ++recorded; };
        PlayersManager::prize = 300;
        StartOnline(c.seats);
        if (c.localFinished) {
            seat(0).pawnsFinished = 4;
            manager().winners.push_back(&seat(0));
        }
        const int coins = CoinsAndGemsBank::GetCoins();
        if (c.asPlayerLeft) {
            screen_.flow->PlayerLeftRoom("u1");
        } else {
            screen_.flow->LeftRoomConfirmed("u1");
        }
        EXPECT_TRUE(manager().isGameOver);
        EXPECT_TRUE(screen_.flow->roomLost());
        EXPECT_EQ(network_.updateListener(), nullptr);
        tw().Seconds(5);
        EXPECT_FALSE(screen_.results->gameObject().activeSelf());
        EXPECT_FALSE(screen_.flow->gameOverStarted());
        EXPECT_EQ(CoinsAndGemsBank::GetCoins(), coins);
        EXPECT_EQ(recorded, 0) << "a match that never ended is not counted";
        ASSERT_TRUE(tw().Tap("Play/ConnectionLost/Card/Home"));
        EXPECT_EQ(loads, std::vector<std::string>{"home"});
        EXPECT_NE(std::find(network_.sent.begin(), network_.sent.end(), "Leave"),
                  network_.sent.end());
        services.LoadScene = nullptr;
        services.RecordMatchPlayed = nullptr;
        tw_.reset();
    }
}

// A second tap while the chosen pawn still walks would lengthen the walk on the phone that
// made it, but the other phones replay each move message as a walk of its own, once the one
// before has ended: there the pawn would stop halfway, and capture what stands there. So a
// tap (or the move timer's own choice) during a walk does nothing. The turn is played on
// u1's phone, and its messages reach u2's, lagging behind, in one burst: both phones record
// the same moves and the same capture on the square the first walk ends on.
TEST_F(OnlineMatch, ATapDuringAWalkDoesNothingSoALaggingPhoneReplaysTheSameTurn) {
    const int passed = 6;  // seat 0 moves 6 from step 10, then holds a 3
    int victimSteps = 1;
    while (rules::WorldPositionAt(PawnColor::YELLOW, victimSteps) !=
           rules::WorldPositionAt(PawnColor::RED, 10 + passed))
        ++victimSteps;
    std::vector<std::string> burst;
    std::vector<std::string> records[2];
    for (int phone = 0; phone < 2; ++phone) {
        SCOPED_TRACE(phone == 0 ? "u1's phone, which plays" : "u2's phone, which replays");
        PlayersManager::ResetConfiguration();
        network_.members.clear();
        network_.sent.clear();
        std::ostringstream log;
        MatchLog::Attach(&log, true);
        StartOnline(2, phone == 0 ? "u1" : "u2");
        ASSERT_EQ(manager().currentPlayerIndex, 0);
        ASSERT_EQ(seat(1).color(), PawnColor::YELLOW);
        Place(pawn(0, 0), 10);
        Place(pawn(1, 0), victimSteps);
        dice(0).diceInputs = {passed, 3};
        if (phone == 0) {
            seat(0).PawnTaped(pawn(0, 0), passed);
            tw().Frames(2);
            ASSERT_TRUE(pawn(0, 0).jumping);
            seat(0).PawnTaped(pawn(0, 0), 3);  // the same pawn again, still walking
            seat(0).TakeTurn();                // the seat's own choice, 0.3 s on
            ASSERT_TRUE(tw().RunUntil([&] { return !manager().pawnMoving(); }, 3));
            EXPECT_EQ(pawn(0, 0).travelledSteps, 10 + passed);
            EXPECT_EQ(dice(0).diceInputs, std::vector<int>{3}) << "the 3 is still to be used";
            burst = network_.sent;
            EXPECT_EQ(std::count(burst.begin(), burst.end(), "P1:3"), 0) << "nothing sent";
        } else {
            for (const std::string& m : burst) {
                if (m == "N") {
                    screen_.flow->NextTurn();
                } else if (m.size() == 4 && m[0] == 'P') {
                    screen_.flow->PawnNumberReceived("u1", m[1] - '0', m[3] - '0');
                }
            }
            tw().Frames(1);
            ASSERT_TRUE(tw().RunUntil([&] { return !manager().pawnMoving(); }, 3));
            tw().Seconds(0.5f);  // anything still waiting would move now
        }
        EXPECT_TRUE(pawn(1, 0).isLocked) << "captured where the first walk ended";
        std::istringstream lines(log.str());
        for (std::string line; std::getline(lines, line);) {
            nlohmann::json j = nlohmann::json::parse(line);
            j.erase("t");
            records[phone].push_back(j.dump());
        }
        MatchLog::Attach(nullptr);
        tw_.reset();
    }
    EXPECT_EQ(std::count(burst.begin(), burst.end(), "P1:6"), 1);
    EXPECT_EQ(records[1], records[0]);
    EXPECT_EQ(std::count_if(
                  records[0].begin(), records[0].end(),
                  [](const std::string& l) { return l.find("\"capture\"") != std::string::npos; }),
              1);
}

TEST_F(OnlineMatch, BoardTurnsSoTheLocalColourSitsWhereRedDoes) {
    PlayersManager::gameType = GameType::OnlineMultiplayer;
    PlayersManager::isMultiplayer = true;
    PlayersManager::vsComputer = false;
    network_.myId = "me";
    network_.members = {{"other", 1, 0, 0}, {"me", 2, 0, 0}};
    Build();
    screen_.flow->SetMultiplayerGame();
    tw().Seconds(0.5f);
    ASSERT_EQ(manager().me(), &seat(1));
    EXPECT_EQ(seat(1).color(), PawnColor::YELLOW);
    EXPECT_FLOAT_EQ(screen_.boardObject->transform().rotation(), -180);
    // After the turn the local seat's yard is at the bottom left, next to "Player1".
    EXPECT_EQ(seat(1).myDice, screen_.dices[0]);
    EXPECT_FALSE(seat(1).myDice->disabled);
    EXPECT_TRUE(seat(0).myDice->disabled);
}

TEST_F(OnlineMatch, AFinishedLocalSeatIsSkippedSilently) {
    // Every phone skips a finished seat by itself; a message from the finished seat's
    // phone would pass the turn a second time on the others.
    StartOnline(3);
    seat(0).pawnsFinished = 4;
    manager().winners.push_back(&seat(0));
    manager().NextTurn(false);  // to u3
    tw().Seconds(0.35f);
    screen_.flow->NextTurn();  // u3 passes: to u2
    tw().Seconds(0.35f);
    network_.sent.clear();
    screen_.flow->NextTurn();  // u2 passes: the finished local seat is skipped
    tw().Seconds(0.7f);
    EXPECT_EQ(manager().currentPlayerIndex, 2);
    EXPECT_EQ(network_.sent, std::vector<std::string>{});
}

// A player whose seat has finished may leave before the match ends (they go home with what
// they won): on the other phones the seat keeps its pawns home and its place, and nobody
// gains or loses a place by it.
TEST_F(OnlineMatch, AFinishedSeatThatLeavesKeepsItsPlace) {
    PlayersManager::prize = 250;
    StartOnline(3);
    for (int k = 0; k < 4; ++k) Place(pawn(1, k), 57);
    seat(1).pawnsFinished = 4;
    manager().winners.push_back(&seat(1));
    const int place = seat(0).winPosition;
    const int coins = CoinsAndGemsBank::GetCoins();
    screen_.flow->PlayerLeftRoom("u2");
    tw().Frames(2);
    EXPECT_TRUE(seat(1).hasLeft);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(pawn(1, k).travelledSteps, 57) << k;
    EXPECT_TRUE(manager().loosers.empty());
    EXPECT_EQ(seat(0).winPosition, place);
    EXPECT_FALSE(manager().isGameOver) << "two seats still play";
    // The last opponent goes too: the finished seat first, the local seat second.
    screen_.flow->PlayerLeftRoom("u3");
    ASSERT_TRUE(tw().RunUntil([&] { return screen_.results->gameObject().activeSelf(); }, 5));
    EXPECT_EQ(manager().winners, (std::vector<Player*>{&seat(1), &seat(0)}));
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), coins + 80);
}

// --- whole matches

TEST_F(MatchScenario, FullMatchReachesTheResultsAndPaysOnce) {
    PlayersManager::gameType = GameType::VSComputer;
    PlayersManager::prize = 200;
    Build(2026, 1.0f / 20.0f);
    SCOPED_TRACE("seed 2026");
    seat(0).isCPU = true;  // the computer plays the local seat too
    std::ostringstream log;
    MatchLog::Attach(&log);
    const bool ended =
        tw().RunUntil([&] { return screen_.results->gameObject().activeSelf(); }, 4000);
    MatchLog::Attach(nullptr);
    ASSERT_TRUE(ended);
    const bool localWon = manager().winners.front() == &seat(0);
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1000 + (localWon ? 200 : 0));
    EXPECT_EQ(screen_.results->paidCoins(), localWon ? 200 : 0);
    // Showing the results again pays nothing more.
    screen_.results->gameObject().SetActive(false);
    screen_.results->gameObject().SetActive(true);
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1000 + (localWon ? 200 : 0));
    // Every line is one event of the documented form.
    std::istringstream lines(log.str());
    std::string line;
    std::vector<std::string> events;
    while (std::getline(lines, line)) {
        const nlohmann::json j = nlohmann::json::parse(line);
        const std::string ev = j.at("ev");
        events.push_back(ev);
        if (ev == "start") {
            EXPECT_EQ(j.at("mode"), "Classic");
            EXPECT_EQ(j.at("prize"), 200);
            ASSERT_EQ(j.at("seats").size(), 2u);
            EXPECT_EQ(j.at("seats")[1].at("color"), "YELLOW");
            continue;
        }
        ASSERT_TRUE(j.at("t").is_number()) << line;
        if (ev == "roll") {
            EXPECT_GE(j.at("value").get<int>(), 1);
            EXPECT_LE(j.at("value").get<int>(), 6);
        } else if (ev == "unlock" || ev == "move" || ev == "capture") {
            EXPECT_GE(j.at("pawn").get<int>(), 0);
            EXPECT_LE(j.at("pawn").get<int>(), 3);
        } else if (ev == "end") {
            EXPECT_EQ(j.at("ranking").size(), 2u);
            EXPECT_EQ(j.at("shares"), (nlohmann::json{200, 0}));
        } else {
            EXPECT_EQ(ev, "pass");
        }
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "start");
    EXPECT_EQ(events.back(), "end");
    EXPECT_TRUE(screen_.results->win->activeSelf() || screen_.results->loose->activeSelf());
}

// The results table: with a prize every seat shows its coins, 0 included; without one there is
// no prize column. The table under the rows spans just the rows shown.
TEST_F(MatchScenario, ResultsShowEverySeatsCoinsOnlyInAMatchForAPrize) {
    for (int prize : {0, 200}) {
        SCOPED_TRACE("prize " + std::to_string(prize));
        PlayersManager::ResetConfiguration();
        PlayersManager::gameType = GameType::VSComputer;
        PlayersManager::prize = prize;
        Build();
        seat(0).winPosition = 1;
        manager().winners.push_back(&seat(0));
        screen_.flow->GameOver();
        ASSERT_TRUE(tw().RunUntil([&] { return screen_.results->gameObject().activeSelf(); }, 5));
        std::vector<std::string> coins;
        for (ListItem* item : screen_.results->listItems) {
            if (!item->gameObject().activeSelf()) continue;
            coins.push_back(item->prizeLabel->gameObject().activeSelf() ? item->prizeLabel->text
                                                                        : "<none>");
        }
        if (prize == 0) {
            EXPECT_EQ(coins, (std::vector<std::string>{"<none>", "<none>"}));
        } else {
            EXPECT_EQ(coins, (std::vector<std::string>{"200", "0"}));
        }
        const GameOver& results = *screen_.results;
        ASSERT_NE(results.table, nullptr);
        EXPECT_FLOAT_EQ(results.table->transform().size.y,
                        2 * results.rowSpacing + GameOver::kTablePadding);
        tw_.reset();
    }
}

// What a player reads at the end of a four-seat match: the header's words on its banner,
// every row with the seat's name, avatar and pawn of its colour, and the board's name
// plates still naming the seats that finished (the first one included).
TEST_F(MatchScenario, ResultsOfFourSeatsShowHeaderTextPawnsAndEveryName) {
    PlayersManager::gameType = GameType::VSComputer;
    PlayersManager::numberOfPlayers = 4;
    Build(404, 1.0f / 20.0f);
    SCOPED_TRACE("seed 404");
    seat(0).isCPU = true;
    ASSERT_TRUE(tw().RunUntil([&] { return screen_.results->gameObject().activeSelf(); }, 20000));
    GameOver& results = *screen_.results;
    ASSERT_TRUE(results.gameover->activeSelf());
    const engine::GameObject* title = results.gameover->Find("Title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetComponent<engine::ui::Text>()->text, "Game Over");
    EXPECT_EQ(results.win->Find("Title")->GetComponent<engine::ui::Text>()->text, "You Win!");
    EXPECT_EQ(results.loose->Find("Title")->GetComponent<engine::ui::Text>()->text, "You Lose");

    int shown = 0;
    for (ListItem* item : results.listItems) {
        if (!item->gameObject().activeSelf()) continue;
        ++shown;
        Player* owner = nullptr;
        for (Player* p : manager().activePlayers)
            if (p->color() == item->pawnColor) owner = p;
        ASSERT_NE(owner, nullptr);
        SCOPED_TRACE(ToString(item->pawnColor));
        ASSERT_NE(item->pawnImage, nullptr);
        EXPECT_EQ(item->pawnImage->sprite,
                  owner->pawns[0]->pawn->GetComponent<engine::ui::Image>()->sprite);
        EXPECT_NE(item->pawnImage->sprite, "");
        EXPECT_EQ(item->nameLabel->text, owner->myDice->playerName->text);
        EXPECT_NE(item->nameLabel->text, "");
        EXPECT_EQ(item->displayImage->sprite, owner->myDice->playerPhoto->sprite);
    }
    EXPECT_EQ(shown, 4);
    ASSERT_FALSE(manager().winners.empty());
    for (Player* p : manager().winners) {
        EXPECT_FALSE(p->myDice->waitUI->activeSelf()) << ToString(p->color());
        EXPECT_TRUE(p->myDice->playerName->gameObject().activeInHierarchy())
            << ToString(p->color());
    }
}

}  // namespace
}  // namespace game::testing
