#pragma once

// The match flow controller: starts play, applies the rules after every completed move
// (capture, bonus rolls, re-stacking, using the remaining values, passing the turn),
// replays the moves of other phones, and ends the match.

#include <deque>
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
    // Shown when the room of an online match is lost (the connection to the room service
    // is gone): the match ends there without results and the panel's button goes home.
    engine::GameObject* connectionLost = nullptr;
    WaitingRoomSlots* waitingRoom = nullptr;

    // The computer plays the local seat from the first turn (scripted and load runs).
    static inline bool autoplayLocalSeat = false;

    void Play();
    void SetMultiplayerGame();
    void SetFakeMultiplayerGame();
    void LoadPrizeInfo();
    void CheckForGameOver();
    void GameOver();
    void ShowGameOver();
    void ShowDelayed();
    // The local player gives the match up: the seat leaves the room at once, so the other
    // phones go on without it, and the match ends here without results (nothing is paid;
    // the entry fee stays spent). The way home (the quit flow) comes after.
    void LeaveMPGame();
    // The local seat has finished while others play on, and its player goes: the match ends
    // here through the results, which rank the places won so far, pay the seat's share and
    // leave the room. The other phones hear the leave and keep the seat's place.
    void LeaveFinishedSeat();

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
    // The room of the online match was lost and the player is told so.
    bool roomLost() const { return connectionLost != nullptr && connectionLost->activeSelf(); }

 protected:
    void Start() override;
    void OnDestroy() override;
    void Update() override;

 private:
    // A message of another phone waiting to be replayed. Phones run at their own pace, so
    // a message can arrive before this phone has finished what preceded it on the
    // sender's (a walk, the pass of the turn); it waits until this phone has caught up.
    struct Inbound {
        enum class Kind { Roll, Number, Redo, PawnNumber, NextTurn, Left } kind;
        std::string senderId;
        int first = 0;
        int second = 0;
    };
    void Receive(Inbound message);
    void ReplayInbound();
    bool CaughtUpFor(const Inbound& message) const;
    // No pawn walks (or is sent home) and no turn is being passed.
    bool BoardStill() const;
    // The board is still and no message waits.
    bool AtRest() const;
    void Apply(const Inbound& message);

    Player* SeatOf(const std::string& senderId) const;
    // Ends the match as a draw when no pawn of the seats still playing can ever move again.
    bool EndIfNoMoveEverAgain();
    bool KnownSender(const std::string& senderId) const;
    void ApplyPawnNumber(Player& seat, int pawnNumber, int diceNumber);
    // Stops the match for good before its end: no turn, message or check follows, and the
    // local seat counts as left.
    void EndWithoutResults();
    std::deque<Inbound> inbound_;
    bool gameOverStarted_ = false;
    bool endedWithoutResults_ = false;
    bool leftByPlayer_ = false;
    bool playing_ = false;
};

}  // namespace game
