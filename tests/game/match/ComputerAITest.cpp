#include "game/match/rules/ComputerAI.h"

#include <gtest/gtest.h>

#include <vector>

#include "MatchFixture.h"

namespace game::rules {
namespace {

using Kind = MoveChoice::Kind;
using testing::At;
using testing::OnSquare;
using testing::Seat;
using testing::View;

MoveChoice Unlock(int pawn) {
    return {Kind::Unlock, pawn, 6};
}
MoveChoice Move(int pawn, int value) {
    return {Kind::Move, pawn, value};
}
const MoveChoice kPass{Kind::PassTurn, -1, 0};

struct AiCase {
    const char* what;
    MatchView view;
    std::vector<int> values;
    MoveChoice expected;
    std::vector<int> valuesAfter;
};

// Applies a choice to seat 0 of the snapshot, as the pawn would after walking.
void Apply(MatchView& v, const MoveChoice& c) {
    PawnState& p = v.seats[0].pawns[c.pawn];
    const int steps = c.kind == Kind::Unlock ? 1 : p.travelledSteps + c.value;
    p = At(p.color, steps);
}

std::vector<AiCase> Cases() {
    std::vector<AiCase> cases;

    cases.push_back({"all in the yard, [6, 3]: the first pawn leaves",
                     View(GameMode::Classic, {Seat(PawnColor::RED, {}), Seat(PawnColor::BLUE, {})}),
                     {6, 3},
                     Unlock(0),
                     {3}});

    // RED pawn 0 on square 9 could capture the BLUE pawn on square 15 with the 6.
    MatchView oneInPlay =
        View(GameMode::Classic, {Seat(PawnColor::RED, {10}), Seat(PawnColor::BLUE, {3})});
    cases.push_back(
        {"one in play, three in the yard: a new pawn leaves even if the 6 "
         "could capture",
         oneInPlay,
         {6, 2},
         Unlock(1),
         {2}});

    // Pawn 0 reaches home with 4; pawn 1 on square 19 captures the BLUE pawn on 23.
    MatchView captureOrWin =
        View(GameMode::Classic, {Seat(PawnColor::RED, {53, 20}), Seat(PawnColor::BLUE, {11})});
    cases.push_back({"capture beats reaching home", captureOrWin, {4}, Move(1, 4), {}});

    // BLUE pawn 0 on square 50 (50 + 4 = 54 is no square: no capture of the RED pawn on
    // square 2); pawn 1 on square 4 becomes safe on 8.
    MatchView noWrap =
        View(GameMode::Classic, {Seat(PawnColor::BLUE, {38, 44}), Seat(PawnColor::RED, {3})});
    cases.push_back(
        {"the target square is the plain sum, without wrap", noWrap, {4}, Move(1, 4), {}});

    // Pawn 1 stands in its home column: -1 + 1 = 0 counts as a safe number.
    MatchView homeColumn =
        View(GameMode::Classic, {Seat(PawnColor::RED, {5, 53}), Seat(PawnColor::BLUE, {})});
    cases.push_back({"a home-column pawn becomes safe with a 1", homeColumn, {1}, Move(1, 1), {}});

    MatchView sixDropped = View(
        GameMode::Classic, {Seat(PawnColor::RED, {52, 53, 57, 57}), Seat(PawnColor::BLUE, {})});
    cases.push_back({"[6, 5], nobody can use the 6: it is dropped and the 5 used",
                     sixDropped,
                     {6, 5},
                     Move(0, 5),
                     {}});
    MatchView nothingUsable = View(
        GameMode::Classic, {Seat(PawnColor::RED, {53, 54, 57, 57}), Seat(PawnColor::BLUE, {})});
    cases.push_back(
        {"[6, 5], nobody can use either: the turn passes", nothingUsable, {6, 5}, kPass, {}});

    // Master before any capture: pawn 0 (square 48) would capture on 51 but may not enter
    // its column; pawn 2 would become safe on 8; the fallback is pawn 1, the first pawn
    // that can move.
    MatchView blocked =
        View(GameMode::Master, {Seat(PawnColor::RED, {49, 10, 6}), Seat(PawnColor::BLUE, {39})});
    cases.push_back(
        {"a blocked candidate falls back to the first movable pawn", blocked, {3}, Move(1, 3), {}});

    // Two pawns in play and a 6: the capture candidate moves.
    MatchView sixCaptures =
        View(GameMode::Classic, {Seat(PawnColor::RED, {5, 10, 0, 0}), Seat(PawnColor::BLUE, {3})});
    cases.push_back({"two in play: a 6 that captures is used on the track",
                     sixCaptures,
                     {6, 1},
                     Move(1, 6),
                     {1}});

    // Two in play, the 6 fits nobody but a yard pawn waits.
    MatchView sixUnlocks =
        View(GameMode::Classic, {Seat(PawnColor::RED, {53, 54, 0, 57}), Seat(PawnColor::BLUE, {})});
    cases.push_back(
        {"the 6 fits nobody in play: a yard pawn leaves", sixUnlocks, {6}, Unlock(2), {}});

    // No 6: the values are tried in list order and an unusable one is dropped.
    MatchView firstValueDropped =
        View(GameMode::Classic, {Seat(PawnColor::RED, {55}), Seat(PawnColor::BLUE, {})});
    cases.push_back(
        {"a value nobody can use is dropped", firstValueDropped, {4, 2}, Move(0, 2), {}});
    return cases;
}

TEST(ComputerAI, PriorityListSituations) {
    for (AiCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        std::vector<int> values = c.values;
        EXPECT_EQ(ComputerAI(c.view, 0, values), c.expected);
        EXPECT_EQ(values, c.valuesAfter);
    }
}

TEST(ComputerAI, SixThenThreeFromTheYardMovesTheSamePawn) {
    MatchView v = View(GameMode::Classic, {Seat(PawnColor::RED, {}), Seat(PawnColor::BLUE, {})});
    std::vector<int> values{6, 3};
    const MoveChoice first = ComputerAI(v, 0, values);
    ASSERT_EQ(first, Unlock(0));
    Apply(v, first);
    EXPECT_EQ(ComputerAI(v, 0, values), Move(0, 3));
    EXPECT_TRUE(values.empty());
}

TEST(ComputerAI, LookAheadPredicates) {
    // RED pawns on squares 4 (step 5) and 20 (step 21); BLUE pawns on 7 and 22, the
    // latter on a square shared with another BLUE pawn.
    MatchView v = View(GameMode::Classic,
                       {Seat(PawnColor::RED, {5, 21, 55}), Seat(PawnColor::BLUE, {47, 0, 0, 0})});
    v.seats[1].pawns[1] = OnSquare(PawnColor::BLUE, 22);
    v.seats[1].pawns[2] = OnSquare(PawnColor::BLUE, 22);
    EXPECT_EQ(CanCutSomeone(v, 0, 3), 0);             // 4 + 3 = 7
    EXPECT_EQ(CanCutSomeone(v, 0, 2), std::nullopt);  // 22 is a safe pair
    EXPECT_EQ(CanWinWith(v, 0, 2), 2);
    EXPECT_EQ(CanBecomeSafe(v, 0, 4), 0);  // 4 + 4 = 8
    EXPECT_EQ(CanBecomeSafe(v, 0, 1), 1);  // 20 + 1 = 21
    EXPECT_EQ(CanBecomeSafe(v, 0, 2), 2);  // 55 + 2 > 56
}

}  // namespace
}  // namespace game::rules
