/*
 * Translates between a pawn's colour, its travelled steps and the numbers of the squares, without
 * keeping any state. NextTarget works from the current square index, while WorldPositionAt works
 * from the step count alone. They agree only as long as each home offset equals the start square
 * plus 50, modulo 52.
 */
#include "game/match/rules/Board.h"

#include <algorithm>

namespace game::rules {

bool IsSafeSquare(int worldPosition) {
    return std::find(kSafeSquares.begin(), kSafeSquares.end(), worldPosition) != kSafeSquares.end();
}

int StartSquare(PawnColor color) {
    switch (color) {
        case PawnColor::RED:
            return 0;
        case PawnColor::BLUE:
            return 13;
        case PawnColor::YELLOW:
            return 26;
        case PawnColor::GREEN:
            return 39;
    }
    return 0;
}

int HomeOffset(PawnColor color) {
    switch (color) {
        case PawnColor::RED:
            return 50;
        case PawnColor::BLUE:
            return 11;
        case PawnColor::YELLOW:
            return 24;
        case PawnColor::GREEN:
            return 37;
    }
    return 50;
}

SquareNumbers TrackSquare(int i) {
    return {i, i};
}

SquareNumbers HomeSquare(PawnColor color, int k) {
    return {HomeOffset(color) + k + 1, kHomeWorldPosition};
}

NextSquare NextTarget(PawnColor color, int travelledSteps, int currentIndex) {
    const bool knownColor =
        std::find(kAllColors.begin(), kAllColors.end(), color) != kAllColors.end();
    if (travelledSteps < kLastTrackStep || !knownColor) {
        // The second addition and modulo keep the result within 0 to 51 even for a negative index:
        // 51 gives 0, and -5 gives -4, then 48.
        const int next = ((currentIndex + 1) % kTrackSquares + kTrackSquares) % kTrackSquares;
        return {NextSquare::Kind::Track, next};
    }
    // For BLUE, index 11 gives element 0 and index 16 gives 5; a pawn at home has index 17, gives
    // 6 and is rejected.
    const int element = currentIndex - HomeOffset(color);
    if (element < 0 || element >= kHomeColumnSquares) return {NextSquare::Kind::Invalid, 0};
    return {NextSquare::Kind::Home, element};
}

int WorldPositionAt(PawnColor color, int travelledSteps) {
    if (travelledSteps > kLastTrackStep) return kHomeWorldPosition;
    if (travelledSteps < 1) return StartSquare(color);
    // GREEN at step 51 gives (39 + 50) mod 52 = 37, its home offset.
    return (StartSquare(color) + travelledSteps - 1) % kTrackSquares;
}

}  // namespace game::rules
