#pragma once

// A seat: four pawns and a dice panel. It starts its turn, moves automatically when only
// one move makes sense, lets the computer choose for a computer seat, and keeps its count
// of pawns home and its rank placeholder.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "game/match/rules/PawnRules.h"

namespace game {

class LudoDice;
class Pawn;

// Marks the seat object of a computer seat.
class Computer : public engine::Component {};

class Player : public engine::Component {
 public:
    engine::GameObject* winEffect = nullptr;
    float lastSeen = 0;
    LudoDice* myDice = nullptr;
    std::string playerID;
    std::array<Pawn*, 4> pawns{};
    std::vector<Pawn*> enemyPawns;
    int pawnsFinished = 0;
    int winPosition = 0;
    bool isCPU = false;
    bool hasLeft = false;
    bool hasKilledSomeone = false;
    bool playerIDSet = false;
    // The pawn pictures of every pawn set for each colour: entry k is set k (0 the default).
    std::vector<std::string> RedTokensSprites, GreenTokensSprites, BlueTokensSprites,
        YellowTokensSprites;
    // The pawn set the seat wears.
    int tokenSet = 0;

    PawnColor color() const;
    bool hasFinished() const;

    void Init();
    void SetPlayerID(const std::string& id);
    void PlayTurn();
    void StopTurn();
    void TakeTurn();
    int CanTakeTurn(const std::vector<int>& numbers, bool highlight);
    void MoveFinished(Pawn& pawn);
    Pawn* DidCutSomeone(Pawn& myPawn);
    void DeActivateBot();
    void DisablePawns();
    void EnablePawns();
    void ShowMessage(int messageIndex);
    void ShowMessage(const std::string& message);
    void ComputerAI();
    // Dress the seat's pawns in one pawn set (0 to 6); a seat of no known colour, or a set
    // its table lacks, is left as it is.
    void ApplyTokens(int set);
    void DefaultTokens() { ApplyTokens(0); }
    void CartoonTokens() { ApplyTokens(1); }
    void MoonTokens() { ApplyTokens(2); }
    void DessertTokens() { ApplyTokens(3); }
    void FootballTokens() { ApplyTokens(4); }
    void CrownTokens() { ApplyTokens(5); }
    void EggTokens() { ApplyTokens(6); }

    bool isMine(const Pawn& pawn) const;
    std::vector<Pawn*> MyOverlapedPawns(const Pawn& pawn) const;
    std::vector<Pawn*> OverlapedSomeone(const Pawn& pawn) const;
    void HideAllContainers();
    void PawnTaped(Pawn& pawn, int number);

    // The seat's numbers for the rules; its position among the active seats (0 when the
    // seat is not active).
    rules::SeatState SeatState() const;
    int SeatIndex() const;
    // The last chat text shown in the seat's bubble.
    std::string lastMessage;

 protected:
    void OnDisable() override;

 private:
    engine::Routine TakeTurnRoutine();
    Pawn* PawnAt(rules::PawnRef ref) const;
};

}  // namespace game
