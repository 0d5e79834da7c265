#pragma once

// Builds rule snapshots for tests: seats in turn-order positions, pawns placed by their
// travelled steps.

#include <initializer_list>
#include <utility>

#include "game/match/rules/PawnRules.h"

namespace game::rules::testing {

inline PawnState At(PawnColor color, int travelledSteps) {
    if (travelledSteps <= 0) return YardPawn(color);
    return PawnState{color, false, travelledSteps, WorldPositionAt(color, travelledSteps)};
}

// A pawn whose world position is given directly (for placing pawns of different colours
// on one square).
inline PawnState OnSquare(PawnColor color, int worldPosition, int travelledSteps = 10) {
    return PawnState{color, false, travelledSteps, worldPosition};
}

// A seat of `color` whose pawns have travelled the given steps (0 = yard).
inline SeatState Seat(PawnColor color, std::initializer_list<int> steps) {
    SeatState seat;
    int k = 0;
    for (int s : steps) seat.pawns[k++] = At(color, s);
    for (; k < kPawnsPerSeat; ++k) seat.pawns[k] = YardPawn(color);
    return seat;
}

inline MatchView View(GameMode mode, std::initializer_list<SeatState> seats) {
    MatchView v;
    v.mode = mode;
    v.seats = seats;
    return v;
}

}  // namespace game::rules::testing
