#pragma once

// Builds the match screen's object tree: the board with its squares, the four seats with
// their pawns (authored RED, YELLOW, BLUE, GREEN with player ids "1" to "4"), the four dice
// panels in the corners ("Player1", the local player's, bottom-left), the prize panel, the
// results screen, the reaction badges and the match controllers. The same tree serves the
// window, the headless tests and the simulator.

#include <array>
#include <vector>

#include "engine/core/World.h"
#include "game/match/BoardLayout.h"

namespace game {

class GameOver;
class LudoBoard;
class LudoDice;
class Pawn;
class Player;
class PlayersManager;
class TempScript;

struct MatchScreen {
    engine::GameObject* root = nullptr;
    engine::GameObject* boardObject = nullptr;
    LudoBoard* board = nullptr;
    std::array<Player*, 4> seats{};    // authored order
    std::array<LudoDice*, 4> dices{};  // authored order
    PlayersManager* manager = nullptr;
    TempScript* flow = nullptr;
    GameOver* results = nullptr;

    // Builds the tree inside one wiring batch, so every component wakes with its
    // references set. `withPictures` false leaves out what only draws (the simulator).
    static MatchScreen Build(engine::World& world, const BoardLayout& layout,
                             bool withPictures = true);
};

}  // namespace game
