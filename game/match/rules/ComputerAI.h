#pragma once

// The computer's choice of move: a fixed priority list over the seat's pawns and the dice
// values it has not used yet.
//
// With a 6 among the values it first brings a pawn out while at most one pawn is in play;
// otherwise, and for the other values, it prefers a capture, then reaching home, then
// reaching safety, then the first pawn that can move. The look-ahead predicates are kept
// as simple as the game has always played them: the target square is the plain sum of the
// square number and the value (no wrap from 51 to 0, no turn into the home column), and a
// candidate that cannot move falls back to the first movable pawn, not to the next
// predicate.

#include <optional>
#include <vector>

#include "game/match/rules/PawnRules.h"

namespace game::rules {

// The seat's pawns in play (out of the yard, not home), home, and in the yard, in pawn
// order.
std::vector<int> PawnsInPlay(const SeatState& seat);
std::vector<int> PawnsHome(const SeatState& seat);
std::vector<int> PawnsInYard(const SeatState& seat);

// The first pawn in play whose move of `number` is expected to capture.
std::optional<int> CanCutSomeone(const MatchView& view, int seat, int number);
// The first pawn in play that would be exactly home after `number` steps.
std::optional<int> CanWinWith(const MatchView& view, int seat, int number);
// The first pawn in play that would stand on a safe number or in the last home squares.
std::optional<int> CanBecomeSafe(const MatchView& view, int seat, int number);

// Uses the values (removing what it takes or drops) and says what to do. `None` means the
// choice ends without a move, which play never asks of it.
MoveChoice ComputerAI(const MatchView& view, int seat, std::vector<int>& values);

}  // namespace game::rules
