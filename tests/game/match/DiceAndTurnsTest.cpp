/*
 * Checks the rules around a turn: which faces a draw may yield, which seat plays next, and where
 * pawns and the value panel are drawn. Draws are tested with scripted table entries, to show which
 * ones are rejected, and with a seeded generator, to show how often each face comes. Turn order
 * needs two functions together, one listing the seats and one stepping through positions in that
 * list.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/core/Random.h"
#include "game/match/rules/Dice.h"
#include "game/match/rules/PawnLayout.h"
#include "game/match/rules/Turns.h"

namespace game::rules {
namespace {

// Hands out face-table entries in a fixed order, to show exactly which draws are kept.
struct ScriptedRng {
    std::vector<int> entries;
    std::size_t next = 0;
    // The bounds are ignored, so a script must hold valid table entries. at() throws once they run
    // out, so an unexpected extra draw fails the test.
    int Range(int, int) { return entries.at(next++); }
};

TEST(Dice, FaceTableGivesTheSecondSixItsOwnEntry) {
    ScriptedRng rng{{5, 6, 0}};
    const std::vector<int> none;
    EXPECT_EQ(DrawDiceValue(rng, none), 6);
    EXPECT_EQ(DrawDiceValue(rng, none), 6);
    EXPECT_EQ(DrawDiceValue(rng, none), 1);
}

TEST(Dice, AfterTwoSixesASixIsDrawnAgain) {
    // Entries 6 and 5 both mean a six and are rejected, then entry 3 gives 4. The two sixes in the
    // history need not be adjacent.
    ScriptedRng rng{{6, 5, 3}};
    const std::vector<int> history{6, 2, 6};
    EXPECT_EQ(DrawDiceValue(rng, history), 4);
    EXPECT_EQ(rng.next, 3u);
    ScriptedRng once{{6}};
    EXPECT_EQ(DrawDiceValue(once, std::vector<int>{6, 3}), 6);  // one six does not limit
}

TEST(Dice, SeededDrawsFollowTheTableAndTheLimit) {
    engine::Random rng(20261223);
    SCOPED_TRACE("seed 20261223");
    std::map<int, int> counts;
    const int draws = 70000;
    for (int i = 0; i < draws; ++i) ++counts[DrawDiceValue(rng, std::vector<int>{})];
    // Sixes come about twice as often as any other face (2/7 against 1/7).
    for (int face = 1; face <= 5; ++face) {
        EXPECT_NEAR(counts[face], draws / 7, draws / 70) << face;
    }
    EXPECT_NEAR(counts[6], 2 * draws / 7, draws / 70);
    for (int i = 0; i < 1000; ++i) {
        const int v = DrawDiceValue(rng, std::vector<int>{6, 6});
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 5);
    }
}

TEST(Dice, ValueRowShowsUpToFourValues) {
    EXPECT_EQ(VisibleValueCount(0), 0);
    EXPECT_EQ(VisibleValueCount(3), 3);
    EXPECT_EQ(VisibleValueCount(4), 4);
    // Five values give 0; the count is not capped at 4.
    EXPECT_EQ(VisibleValueCount(5), 0);
}

TEST(Turns, OrderRunsBackwardsThroughTheActiveSeats) {
    struct Case {
        int players;
        std::vector<int> authoredTurns;  // authored seat of each of the first turns
    };
    const Case cases[] = {
        {2, {0, 1, 0, 1}},
        {3, {0, 2, 1, 0}},
        {4, {0, 2, 1, 3, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.players);
        const std::vector<int> order = ActiveSeatOrder(c.players);
        ASSERT_EQ(static_cast<int>(order.size()), c.players);
        std::vector<int> turns;
        int position = 0;
        for (std::size_t i = 0; i < c.authoredTurns.size(); ++i) {
            // position is a place in the order list, not a seat number, so it has to be looked up
            // before it is recorded.
            turns.push_back(order[position]);
            position = NextTurnIndex(position, c.players);
        }
        EXPECT_EQ(turns, c.authoredTurns);
    }
}

TEST(Turns, OutOfRangeSeatCountsAreBroughtIntoRange) {
    EXPECT_EQ(ActiveSeatOrder(0).size(), 2u);
    EXPECT_EQ(ActiveSeatOrder(255).size(), 4u);
    EXPECT_EQ(NextTurnIndex(7, 3), 2);
    EXPECT_EQ(NextTurnIndex(0, 0), 0);
}

TEST(PawnLayout, StacksHomePlacesAndTheValuePanel) {
    // Three pawns on one square: 0, 10 and 20 units up at scales 1, 0.9 and 0.8.
    EXPECT_EQ(StackOffset(0), (Offset{0, 0}));
    EXPECT_EQ(StackOffset(2), (Offset{0, -20}));
    EXPECT_FLOAT_EQ(StackScale(2), 0.8f);
    EXPECT_EQ(HomeArrangement(1, false).offset, (Offset{0, -23}));
    EXPECT_EQ(HomeArrangement(4, true).offset, (Offset{40, -19}));
    EXPECT_FALSE(HomeArrangement(5, false).valid);
    EXPECT_FLOAT_EQ(ValuePanelWidth(3), 271);
    // The expected shifts fit steps of 10 until the edge is inside: -25 needs 25 and gets 30, 735
    // needs -15 and gets -20, and 10 against a left limit of 36 needs 26 and gets 30.
    EXPECT_FLOAT_EQ(ValuePanelShift(-25, 250, 0, 720), 30);
    EXPECT_FLOAT_EQ(ValuePanelShift(500, 735, 0, 720), -20);
    EXPECT_FLOAT_EQ(ValuePanelShift(10, 300, 0, 720), 0);
    EXPECT_FLOAT_EQ(ValuePanelShift(10, 300, 36, 684), 30);
}

}  // namespace
}  // namespace game::rules
