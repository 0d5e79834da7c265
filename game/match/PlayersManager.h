#pragma once

// The match controller: the match configuration (process-wide values written by the
// menus), the seats of this match in turn order, passing the turn, players who leave an
// online match, and the winners and losers.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Random.h"
#include "game/match/rules/MatchTypes.h"
#include "game/match/rules/PawnRules.h"
#include "game/match/rules/Prize.h"

namespace game {

class LudoDice;
class PawnEvents;
class Player;

class PlayersManager : public engine::Component {
 public:
    // --- the match configuration; lives for the whole run, never persisted
    static std::string name_player1;
    static std::string name_player2;
    static std::string name_player3;
    static std::string name_player4;
    static GameType gameType;
    static GameMode gameMode;
    static int bidIndex;
    static int entryFee;
    static bool isMultiplayer;
    static bool vsComputer;
    static std::uint8_t numberOfPlayers;
    static int prize;
    // Back to the initial values (tests).
    static void ResetConfiguration();

    static PlayersManager* _instance;
    static PlayersManager* defaultManager() { return _instance; }

    std::vector<Player*> winners;
    std::vector<Player*> loosers;
    std::vector<Player*> allPlayers;  // the four authored seats
    std::vector<Player*> activePlayers;
    std::vector<LudoDice*> activeDices;
    bool isGameOver = false;
    // The match ended because no pawn could ever move again: the seats still playing drew.
    bool isDraw = false;
    // The local seat had finished and its player left while others still played: the match
    // ended on this phone only, and the seats that had not finished have no place yet.
    bool endedBeforeOthers = false;
    int currentPlayerIndex = 0;
    std::vector<LudoDice*> dices;  // the four authored panels
    // The dice values of this match come from a source of their own, seeded from the world's
    // seed and the scene load: nothing else the phone draws at its own pace (decorations,
    // delays) shifts them, so a phone's rolls follow from its seed and the match alone.
    engine::Random diceRandom;
    engine::GameObject* boardTransform = nullptr;

    Player* currentPlayer() const;
    Player* me() const;
    int remainingPlayers() const;
    void NextTurn(bool broadcast);
    // A turn is being passed on (the pass waits 0.3 s before the next seat starts).
    bool passingTurn() const { return passesPending_ > 0; }
    // A pawn walks its move or is on its way back to its yard.
    bool pawnMoving() const;
    void SetPlayerLeft(const std::string& playerId);
    void RegisterEventsHandler(PawnEvents* eventsHandler);
    void StartBoardRotationHack();
    void ShowPlayerInfo(int index);

    // The active seats' numbers for the rules, in turn-order positions.
    rules::MatchView Snapshot() const;
    // The ranks and shares of the match as it ends now (the results screen, the match log).
    rules::Results RankResults() const;

 protected:
    void Awake() override;
    void OnDestroy() override;

 private:
    engine::Routine NextTurnRoutine(bool broadcast);
    int passesPending_ = 0;
    engine::Routine BoardRotationHack();
    void BindDice(Player& seat, LudoDice& dice);
};

}  // namespace game
