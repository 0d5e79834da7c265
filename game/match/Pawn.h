#pragma once

// One of a seat's four tokens: where it stands, whether a dice value lets it move, its
// walk square by square, its return to the yard when captured, its picture's place in a
// stack or at home, and the tap that chooses it.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Math.h"
#include "game/match/rules/MatchTypes.h"
#include "game/match/rules/PawnRules.h"

namespace engine::ui {
class Animator;
class Button;
}  // namespace engine::ui

namespace game {

class LudoBoard;
class Player;
class Waypoint;
class Pawn;

// Receives the end of every move.
class PawnEvents {
 public:
    virtual ~PawnEvents() = default;
    virtual void MoveFinished(Pawn& pawn) = 0;
};

// A value button of a pawn's panel; its object's name is the value it stands for.
class ValueButton : public engine::Component {
 public:
    Pawn* pawn = nullptr;
    engine::GameObject* label = nullptr;  // holds a Text with the value
    // The button's look: greyed and deaf while the pawn cannot use the value.
    engine::ui::Button* button = nullptr;
    bool HandlesPointer() const override { return true; }

    // A value button in the pawn's value panel: a round button with the value in bold.
    static ValueButton& Create(engine::GameObject& panel, Pawn& pawn);
    // Shows `value` and whether the pawn can use it.
    void Show(int value, bool usable);

 protected:
    void OnTap() override;
};

class Pawn : public engine::Component {
 public:
    static constexpr float kWalkSpeed = 550;  // canvas units per second
    static constexpr float kReturnSeconds = 0.3f;

    std::vector<ValueButton*> displayButtons;
    std::int16_t pawnNumber = 0;
    PawnEvents* _eventsHandler = nullptr;
    PawnColor color = PawnColor::RED;
    bool isLocked = true;
    int travelledSteps = 0;
    int stepsToMove = 0;
    int worldPosition = 0;
    Waypoint* currentTarget = nullptr;
    LudoBoard* board = nullptr;
    Player* owner = nullptr;
    engine::Vec3 initialPosition;
    engine::GameObject* pawn = nullptr;         // the picture
    engine::GameObject* highlighter = nullptr;  // the ring
    bool jumping = false;
    engine::GameObject* displayButtonsContainer = nullptr;
    // The picture's animation: triggers "idle", "highlight" (a pulse until the pawn is
    // chosen) and "punch" (a short kick after a capture). None without pictures.
    engine::ui::Animator* animator = nullptr;
    // Drawing order of the picture within its stack (0 for a pawn alone).
    int sortingOrder = 0;
    // Off while it is not the seat's turn (DisablePawns).
    bool tapEnabled = true;

    bool HandlesPointer() const override { return tapEnabled; }

    void Reset();
    void ResetInitialPosition();
    engine::RoutineHandle StartLockPawn();
    bool hasWon() const { return travelledSteps > 56; }
    bool isSafe() const;
    void Highlight(bool highlight);
    void Unlock(bool notify);
    void Move(int steps);
    bool CanMove(const std::vector<int>& numbers) const;
    bool CanMove(int number) const;
    bool CanWin(int steps) const;
    void NumberButtonTaped(ValueButton& button);
    void SetSize(int size, bool finish);

    // The pawn's numbers for the rules.
    rules::PawnState State() const { return {color, isLocked, travelledSteps, worldPosition}; }
    // The pawn's position within its seat's pawn order (0-3).
    int IndexInSeat() const;
    bool highlighted() const;

 protected:
    void Start() override;
    void OnTap() override;

 private:
    engine::Routine Jump();
    engine::Routine LockPawn();
    void PlaceAll(engine::Vec3 position);

    engine::RoutineHandle walk_;
    bool insideWalk_ = false;
};

// Reaction badges shown over a captured pawn's yard; one of each on the match screen.
class KillCry : public engine::Component {
 public:
    static KillCry* Instance;
    void ShowAtPosition(engine::Vec3 position);
    void hide();

 protected:
    void Start() override;
    void OnDestroy() override;
};

class KillHappy : public engine::Component {
 public:
    static KillHappy* Instance;
    void ShowAtPosition(engine::Vec3 position);
    void hide();

 protected:
    void Start() override;
    void OnDestroy() override;
};

// A decorative object hopping from waypoint to waypoint.
class Temp : public engine::Component {
 public:
    int index = 0;
    std::vector<engine::GameObject*> waypoints;
    float hopHeight = 1.25f;
    bool hopping = false;

 protected:
    void Start() override;

 private:
    engine::Routine Hop(engine::Vec3 destination, float duration);
    void NextHop();
};

}  // namespace game
