#pragma once

// Lays the waiting room over a freshly built match screen: hides the board, adds the
// player's photo, the opponent slots, the prize line, the private-room panel, the error
// dialog, the coin showers and the opponent profile pop-up, and wires them to the match.
// The play scene's builder calls it right after building the match screen.

namespace engine {
class World;
}

namespace game {

struct MatchScreen;
class CreateRoom;

CreateRoom& BuildWaitingRoom(engine::World& world, const MatchScreen& match);

}  // namespace game
