/*
 * Checks the square numbering that pawn movement rests on: colour and step count decide where a
 * pawn stands and which square comes next. Fixed rows pin the turns into the home columns and the
 * numbers of each colour, then a walk feeds each answer of NextTarget back in as the next starting
 * square. Steps count from 1 on the start square, reach the last track square at 51 and end the
 * home column at 57.
 */
#include "game/match/rules/Board.h"

#include <gtest/gtest.h>

namespace game::rules {
namespace {

using Kind = NextSquare::Kind;

struct NextCase {
    PawnColor color;
    int travelledSteps;
    int currentIndex;
    NextSquare expected;
};

TEST(BoardNumbering, NextSquareAtTheTurnsIntoTheHomeColumns) {
    // In the home rows the expected element is currentIndex minus the colour's home offset: YELLOW
    // at 27 gives 27 - 24 = 3. GREEN at index 5 with 51 steps would give 5 - 37 = -32, which is no
    // column element, hence Invalid.
    const NextCase cases[] = {
        {PawnColor::RED, 50, 49, {Kind::Track, 50}},
        {PawnColor::RED, 51, 50, {Kind::Home, 0}},
        {PawnColor::RED, 56, 55, {Kind::Home, 5}},
        {PawnColor::BLUE, 39, 51, {Kind::Track, 0}},  // the track wraps from 51 to 0
        {PawnColor::BLUE, 50, 10, {Kind::Track, 11}},
        {PawnColor::BLUE, 51, 11, {Kind::Home, 0}},
        {PawnColor::YELLOW, 51, 24, {Kind::Home, 0}},
        {PawnColor::YELLOW, 54, 27, {Kind::Home, 3}},
        {PawnColor::GREEN, 13, 51, {Kind::Track, 0}},
        {PawnColor::GREEN, 51, 37, {Kind::Home, 0}},
        {PawnColor::GREEN, 52, 38, {Kind::Home, 1}},
        // The decision follows the steps, not the square: BLUE's last track square
        // with fewer than 51 steps leads on along the track.
        {PawnColor::BLUE, 20, 11, {Kind::Track, 12}},
        // A pawn already home has no next square.
        {PawnColor::RED, 57, 56, {Kind::Invalid, 0}},
        {PawnColor::GREEN, 51, 5, {Kind::Invalid, 0}},
        // A colour outside the four walks the track.
        {static_cast<PawnColor>(9), 55, 51, {Kind::Track, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(ToString(c.color)) + " steps " + std::to_string(c.travelledSteps) +
                     " index " + std::to_string(c.currentIndex));
        EXPECT_EQ(NextTarget(c.color, c.travelledSteps, c.currentIndex), c.expected);
    }
}

TEST(BoardNumbering, StartSquaresOffsetsAndHomeIndices) {
    struct Row {
        PawnColor color;
        int start, offset, firstHome, lastHome;
    };
    const Row rows[] = {{PawnColor::RED, 0, 50, 51, 56},
                        {PawnColor::BLUE, 13, 11, 12, 17},
                        {PawnColor::YELLOW, 26, 24, 25, 30},
                        {PawnColor::GREEN, 39, 37, 38, 43}};
    for (const Row& r : rows) {
        SCOPED_TRACE(ToString(r.color));
        EXPECT_EQ(StartSquare(r.color), r.start);
        EXPECT_EQ(HomeOffset(r.color), r.offset);
        // Column numbers overlap those of the track: BLUE's 12 to 17 are track squares too. The
        // world position of -1 tells the two apart.
        EXPECT_EQ(HomeSquare(r.color, 0), (SquareNumbers{r.firstHome, -1}));
        EXPECT_EQ(HomeSquare(r.color, 5), (SquareNumbers{r.lastHome, -1}));
        // The last track square is 50 steps past the start square.
        EXPECT_EQ(WorldPositionAt(r.color, 51), r.offset);
        EXPECT_EQ(WorldPositionAt(r.color, 1), r.start);
        EXPECT_EQ(WorldPositionAt(r.color, 52), -1);
    }
}

TEST(BoardNumbering, WalkingEveryStepFollowsTheTrackThenTheColumn) {
    for (PawnColor color : kAllColors) {
        SCOPED_TRACE(ToString(color));
        SquareNumbers at = TrackSquare(StartSquare(color));
        for (int steps = 1; steps < kHomeStep; ++steps) {
            const NextSquare next = NextTarget(color, steps, at.index);
            // An Invalid answer has to stop the test here, because the choice below would take it
            // for a home square.
            ASSERT_NE(next.kind, Kind::Invalid) << "after step " << steps;
            at = next.kind == Kind::Track ? TrackSquare(next.element)
                                          : HomeSquare(color, next.element);
            EXPECT_EQ(at.worldPosition, WorldPositionAt(color, steps + 1));
        }
        EXPECT_EQ(at, HomeSquare(color, 5));
    }
}

TEST(BoardNumbering, SafeSquaresAreTheStartsAndEightAfter) {
    // Starting at -1 covers the world position of column squares, which this function must not
    // report as safe. The safe track squares are 0, 13, 26, 39 and 8, 21, 34, 47.
    for (int wp = -1; wp < kTrackSquares; ++wp) {
        bool expected = false;
        for (PawnColor c : kAllColors) {
            expected = expected || wp == StartSquare(c) || wp == (StartSquare(c) + 8) % 52;
        }
        EXPECT_EQ(IsSafeSquare(wp), expected) << wp;
    }
}

}  // namespace
}  // namespace game::rules
