#pragma once

// The board's numbering, which every rule relies on.
//
// The track has 52 squares, numbered 0 to 51 in travel order; square i has index i and
// world position i. Each colour enters the track on its start square and leaves it after
// its last track square (the colour's home offset, 50 steps past the start). The k-th
// square of a colour's home column (k = 0..5, 5 being home) has index offset + k + 1 and
// world position -1. A pawn's progress is counted in travelled steps: 1 on the start
// square, 51 on the last track square, 52 to 57 in the home column, 57 at home.

#include <array>

#include "game/match/rules/MatchTypes.h"

namespace game::rules {

inline constexpr int kTrackSquares = 52;
inline constexpr int kHomeColumnSquares = 6;
inline constexpr int kLastTrackStep = 51;
inline constexpr int kHomeStep = 57;
inline constexpr int kHomeWorldPosition = -1;
inline constexpr std::array<int, 8> kSafeSquares{0, 8, 13, 21, 26, 34, 39, 47};
inline constexpr std::array<PawnColor, 4> kAllColors{PawnColor::RED, PawnColor::GREEN,
                                                     PawnColor::BLUE, PawnColor::YELLOW};

// True for the numbers of the eight safe track squares (every start square and the square
// eight steps after it). Home squares are safe for the pawn on them too, but that is a
// property of the pawn (IsSafe), not of this number.
bool IsSafeSquare(int worldPosition);

// RED 0, BLUE 13, YELLOW 26, GREEN 39.
int StartSquare(PawnColor color);
// The colour's last track square: RED 50, BLUE 11, YELLOW 24, GREEN 37.
int HomeOffset(PawnColor color);

// One square as the board authors it.
struct SquareNumbers {
    int index = 0;
    int worldPosition = 0;
    friend constexpr bool operator==(SquareNumbers, SquareNumbers) = default;
};
SquareNumbers TrackSquare(int i);
SquareNumbers HomeSquare(PawnColor color, int k);

// Which square a pawn steps onto next: an element of the track or of its colour's home
// column. `Invalid` when the numbers lead outside the column (a pawn already home, or an
// index that does not belong to the colour), which the caller must treat as "no step".
struct NextSquare {
    enum class Kind { Track, Home, Invalid };
    Kind kind = Kind::Invalid;
    int element = 0;
    friend constexpr bool operator==(NextSquare, NextSquare) = default;
};

// Below 51 travelled steps the next square is track square (currentIndex + 1) mod 52;
// from the 51st step on it is home-column element currentIndex - offset. The choice
// depends only on the travelled steps, never on the square.
NextSquare NextTarget(PawnColor color, int travelledSteps, int currentIndex);

// The world position of a pawn of `color` that has travelled `travelledSteps` (1..57):
// track square (start + steps - 1) mod 52 up to step 51, then -1.
int WorldPositionAt(PawnColor color, int travelledSteps);

}  // namespace game::rules
