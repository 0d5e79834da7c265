#pragma once

// A headless match for scenario tests: a seeded test world with a virtual clock, the match
// screen built on it, an in-memory preference store for the coin bank, and helpers that
// roll a chosen value or place a pawn.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/prefs/Prefs.h"
#include "engine/testing/TestWorld.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/match/LudoBoard.h"
#include "game/match/LudoDice.h"
#include "game/match/MatchScreen.h"
#include "game/match/MatchServices.h"
#include "game/match/Pawn.h"
#include "game/match/Player.h"
#include "game/match/PlayersManager.h"
#include "game/match/TempScript.h"
#include "game/match/rules/Board.h"

namespace game::testing {

// The online controller as a test sees it: a local id, room members, and a record of what
// the match sent.
class FakeNetwork : public MatchNetwork {
 public:
    std::string myId = "1";
    std::vector<RoomMember> members;
    std::vector<std::string> sent;

    std::string GetMyParticipantId() const override { return myId; }
    std::vector<RoomMember> CurrentRoomMembers() const override { return members; }
    void SendRoll() override { sent.push_back("R"); }
    void SendDiceNumber(int n) override { sent.push_back("D" + std::to_string(n)); }
    void SendRedo() override { sent.push_back("Redo"); }
    void SendPawnNumber(int p, int d) override {
        sent.push_back("P" + std::to_string(p) + ":" + std::to_string(d));
    }
    void SendNextTurn() override { sent.push_back("N"); }
    void LeaveGame() override { sent.push_back("Leave"); }
};

class MatchHarness : public ::testing::Test {
 protected:
    void SetUp() override {
        PlayersManager::ResetConfiguration();
        CoinsAndGemsBank::SetStore(&store_);
        MatchNetwork::SetInstance(&network_);
    }
    void TearDown() override {
        tw_.reset();
        MatchNetwork::SetInstance(nullptr);
        CoinsAndGemsBank::SetStore(nullptr);
        PlayersManager::ResetConfiguration();
    }

    // Builds the match with the configuration set so far.
    void Build(std::uint64_t seed = 7, float frame = 1.0f / 60.0f) {
        tw_ = std::make_unique<engine::testing::TestWorld>(seed, frame);
        screen_ = MatchScreen::Build(tw_->world(), BoardLayout::Computed());
        tw_->Frames(1);
    }
    engine::testing::TestWorld& tw() { return *tw_; }
    PlayersManager& manager() { return *screen_.manager; }
    Player& seat(int position) { return *manager().activePlayers[position]; }
    LudoDice& dice(int position) { return *seat(position).myDice; }
    Pawn& pawn(int position, int k) { return *seat(position).pawns[k]; }

    // Waits for the match to start (2 s after the first frame).
    void StartPlay() { tw().Seconds(2.05f); }

    // Rolls `value` on the seat whose dice is waiting for a roll.
    void Roll(int position, int value) {
        LudoDice& d = dice(position);
        ASSERT_TRUE(d.isMyTurn) << "seat " << position << " is not waiting for a roll";
        d.RollDice();
        d.CancelInvoke("SR");
        d.StopRolling(value);
    }

    // Places a pawn out of its yard after `steps` steps, on the matching square.
    void Place(Pawn& p, int steps) {
        p.isLocked = steps == 0;
        p.travelledSteps = steps;
        const int wp = rules::WorldPositionAt(p.color, steps);
        p.worldPosition = wp;
        LudoBoard& board = *screen_.board;
        if (steps == 0) {
            p.Reset();
            return;
        }
        if (steps <= rules::kLastTrackStep) {
            p.currentTarget = board.worldWaypoints[wp];
        } else {
            p.currentTarget = board.HomeWaypoints(p.color)[steps - 52];
        }
        p.transform().SetPosition(p.currentTarget->position());
        p.SetSize(0, false);
    }
    // Makes the local seat (position 0) one that has finished, after the seats in `before`.
    void FinishLocalSeat(const std::vector<int>& before = {}) {
        for (int k = 0; k < 4; ++k) Place(pawn(0, k), 57);
        seat(0).pawnsFinished = 4;
        for (int s : before) manager().winners.push_back(&seat(s));
        manager().winners.push_back(&seat(0));
    }

    std::unique_ptr<engine::testing::TestWorld> tw_;
    MatchScreen screen_;
    engine::Prefs store_{""};
    FakeNetwork network_;
};

}  // namespace game::testing
