#pragma once

// The match flow controller: starts play, applies the rules after every completed move
// (capture, bonus rolls, re-stacking, using the remaining values, passing the turn),
// replays the moves of other phones, and ends the match.

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "game/match/MPUpdateListener.h"
#include "game/match/Pawn.h"

namespace engine::ui {
class Image;
class Text;
}  // namespace engine::ui

namespace game {

class Player;

// An opponent slot of the waiting room, as the seat set-up reads it.
struct OpponentSlot {
    std::string userID;
    std::string name;
    std::string picture;
    bool shown = true;
};
// The waiting room's slots: its own slot and the opponents'. Set by the waiting room.
struct WaitingRoomSlots {
    OpponentSlot own;
    std::vector<OpponentSlot> opponents;
    // Tells an opponent slot who sits in it (online).
    std::function<void(std::size_t slot, const std::string& userId, int actorNumber, int avatarId)>
        SetUserID;
};

class TempScript : public engine::Component, public PawnEvents, public MPUpdateListener {
 public:
    engine::GameObject* gameOver = nullptr;
    engine::GameObject* winner1UI = nullptr;
    engine::GameObject* winner2UI = nullptr;
    engine::GameObject* winner3UI = nullptr;
    engine::ui::Text* winner1Label = nullptr;
    engine::ui::Text* winner2Label = nullptr;
    engine::ui::Text* winner3Label = nullptr;
    std::string audioMixer;  // the match's sound channel; empty when none
    engine::GameObject* advertLoading = nullptr;
    WaitingRoomSlots* waitingRoom = nullptr;

    void Play();
    void SetMultiplayerGame();
    void SetFakeMultiplayerGame();
    void LoadPrizeInfo();
    void CheckForGameOver();
    void GameOver();
    void ShowGameOver();
    void ShowDelayed();
    void LeaveMPGame();

    // PawnEvents
    void MoveFinished(Pawn& pawn) override;

    // MPUpdateListener
    void NextTurn() override;
    void NumberReceived(const std::string& senderId, int number) override;
    void RollReceived(const std::string& senderId) override;
    void RedoReceived(const std::string& senderId) override;
    void PawnNumberReceived(const std::string& senderId, int pawnNumber, int diceNumber) override;
    void MessageReceived(const std::string& senderId, int messageIndex) override;
    void MessageReceived(const std::string& senderId, const std::string& message) override;
    void LeftRoomConfirmed(const std::string& participantId) override;
    void PlayerLeftRoom(const std::string& participantId) override;

    bool gameOverStarted() const { return gameOverStarted_; }

 protected:
    void Start() override;
    void OnDestroy() override;

 private:
    Player* SeatOf(const std::string& senderId) const;
    bool gameOverStarted_ = false;
    bool playing_ = false;
};

}  // namespace game
