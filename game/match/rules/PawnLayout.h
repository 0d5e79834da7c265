#pragma once

// Where a pawn's picture sits relative to the pawn: stacked on a shared square, or
// arranged at home, and the width and on-screen placement of its panel of value buttons.
// Offsets are in canvas units with y growing downwards.

namespace game::rules {

struct Offset {
    float x = 0;
    float y = 0;
    friend constexpr bool operator==(Offset, Offset) = default;
};

// On a track square the k-th pawn of a stack is drawn 10 units higher per place and 10%
// smaller per place.
inline Offset StackOffset(int size) {
    return {0, -10.0f * static_cast<float>(size)};
}
inline float StackScale(int size) {
    return 1.0f - 0.1f * static_cast<float>(size);
}

inline constexpr float kHomeScale = 0.6f;
// At home the n-th pawn home takes one of four places around the final square. The board
// centre lying below the pawn on the screen flips the places vertically. Any other `size`
// leaves the picture where it is (nullopt-like: `valid` false).
struct HomePlace {
    bool valid = false;
    Offset offset;
};
inline HomePlace HomeArrangement(int size, bool boardBelowPawn) {
    // In "up" units, b = -1 when the board is below the pawn; the canvas y axis points down.
    const float b = boardBelowPawn ? -1.0f : 1.0f;
    switch (size) {
        case 1:
            return {true, {0, -23.0f * b}};
        case 2:
            return {true, {0, 19.0f * b}};
        case 3:
            return {true, {-40.0f, 19.0f * b}};
        case 4:
            return {true, {40.0f, 19.0f * b}};
        default:
            return {};
    }
}

inline float ValuePanelWidth(int values) {
    return 10.0f + 87.0f * static_cast<float>(values);
}

// How far to move a panel whose corners span [leftX, rightX] so that it stays inside
// [minX, maxX] (the board's frame): in steps of 10 to the right while its left edge is
// outside, then in steps of 10 to the left while its right edge (as first measured) is.
inline float ValuePanelShift(float leftX, float rightX, float minX, float maxX) {
    float dx = 0;
    while (leftX < minX) {
        dx += 10;
        leftX += 10;
    }
    while (rightX > maxX) {
        dx -= 10;
        rightX -= 10;
    }
    return dx;
}

}  // namespace game::rules
