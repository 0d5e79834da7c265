/*
 * Checks the rules for moving, protecting and capturing pawns by running tables of small positions
 * through free functions. Test helpers build a seat or a whole match from step counts, the rule
 * under test answers one question about it, and SCOPED_TRACE names the row that failed. The
 * numbers hang together: 0 steps is the yard, 57 is home, and on the track RED's square is its
 * step count minus one. Positions that depend on another colour's square are patched in with
 * OnSquare, which has to happen before the seat or view is copied into a case table.
 */
#include "game/match/rules/PawnRules.h"

#include <gtest/gtest.h>

#include <vector>

#include "MatchFixture.h"

namespace game::rules {
namespace {

using testing::At;
using testing::OnSquare;
using testing::Seat;
using testing::View;

// The answer depends on the sum of travelledSteps and number as well as on the mode. The capture
// flag decides some Master rows: 49 plus 3 is 52, refused while the flag is false and allowed once
// it is true.
struct MoveCase {
    GameMode mode;
    int travelledSteps;  // 0: in the yard
    bool hasKilledSomeone;
    int number;
    bool expected;
};

TEST(PawnCanMove, OneValueAtTheBoundariesOfEachMode) {
    // Rows come in pairs on both sides of a limit. For home the limit is 57, so 55 plus 2 passes
    // and 55 plus 3 does not; Quick passes from 51 with a 6 but fails from 52, which would give
    // 58.
    const MoveCase cases[] = {
        // The yard opens only with a 6, in every mode.
        {GameMode::Classic, 0, false, 6, true},
        {GameMode::Classic, 0, false, 5, false},
        {GameMode::Master, 0, false, 6, true},
        {GameMode::Master, 0, false, 1, false},
        {GameMode::Quick, 0, false, 6, true},
        // Home only with the exact count.
        {GameMode::Classic, 55, false, 2, true},
        {GameMode::Classic, 55, false, 3, false},
        {GameMode::Quick, 51, false, 6, true},
        {GameMode::Quick, 52, false, 6, false},
        {GameMode::Classic, 57, false, 1, false},
        // Master stops at the last track square until the seat has captured.
        {GameMode::Master, 49, false, 2, true},
        {GameMode::Master, 49, false, 3, false},
        {GameMode::Master, 49, true, 3, true},
        {GameMode::Master, 51, false, 1, false},
        {GameMode::Master, 51, true, 6, true},
        {GameMode::Master, 52, true, 6, false},
        // An unknown mode never moves, except a 6 out of the yard.
        {static_cast<GameMode>(7), 10, false, 2, false},
        {static_cast<GameMode>(7), 0, false, 6, true},
    };
    for (const auto& c : cases) {
        // The cast value 7 also goes through ToString here, so that function has to return usable
        // text for a mode outside the enum.
        SCOPED_TRACE(std::string(ToString(c.mode)) + " steps " + std::to_string(c.travelledSteps) +
                     " value " + std::to_string(c.number));
        EXPECT_EQ(
            CanMove(At(PawnColor::RED, c.travelledSteps), c.number, c.mode, c.hasKilledSomeone),
            c.expected);
    }
}

struct ListCase {
    GameMode mode;
    int travelledSteps;
    bool hasKilledSomeone;
    std::vector<int> numbers;
    bool expected;
};

// A list passes when at least one of its values can be used alone; the values are not added up.
// From 55 the list 3, 4, 2 passes because of the 2, while in the yard 3 and 5 fail because neither
// is a 6. An empty list has nothing to use and gives false.
TEST(PawnCanMove, ListOfValues) {
    const ListCase cases[] = {
        {GameMode::Classic, 0, false, {3, 5}, false},
        {GameMode::Classic, 0, false, {6}, true},
        {GameMode::Classic, 0, false, {3, 6}, true},
        {GameMode::Classic, 0, false, {}, false},
        {GameMode::Classic, 10, false, {}, false},
        {GameMode::Classic, 55, false, {3, 4, 2}, true},
        {GameMode::Classic, 55, false, {3, 4}, false},
        {GameMode::Classic, 57, false, {1}, false},
        {GameMode::Master, 49, false, {5, 2}, true},
        {GameMode::Master, 49, false, {5, 3}, false},
        {GameMode::Master, 49, true, {5, 3}, true},
        {GameMode::Quick, 56, false, {1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(ToString(c.mode)) + " steps " + std::to_string(c.travelledSteps));
        EXPECT_EQ(
            CanMove(At(PawnColor::BLUE, c.travelledSteps), c.numbers, c.mode, c.hasKilledSomeone),
            c.expected);
    }
}

TEST(PawnCanMove, CanWinNeedsTheExactCountOutOfTheYard) {
    EXPECT_TRUE(CanWin(At(PawnColor::RED, 55), 2));
    EXPECT_FALSE(CanWin(At(PawnColor::RED, 55), 3));
    // The sum 0 plus 57 would match the home count, so this row proves that the yard is ruled out
    // separately.
    EXPECT_FALSE(CanWin(At(PawnColor::RED, 0), 57));
    EXPECT_FALSE(HasWon(At(PawnColor::RED, 56)));
    EXPECT_TRUE(HasWon(At(PawnColor::RED, 57)));
}

TEST(PawnSafety, SafeSquaresHomeSquaresAndOwnCompany) {
    // Pawn 0 is the one examined; the others keep it company or not.
    struct Case {
        const char* what;
        SeatState seat;
        bool expected;
    };
    // Step 5 is the plain square that is unsafe for a lone pawn in the table below, so only the
    // company can make this seat safe.
    SeatState twoOnSquare = Seat(PawnColor::RED, {5, 5});
    SeatState ownInYard = Seat(PawnColor::RED, {1, 0});  // a yard pawn "stands" on square 0
    // Square 4 is RED's step 5, again the plain square. Pawn 1 keeps 0 travelled steps while its
    // worldPosition is forced to 4, so a check that compared positions alone would wrongly report
    // company.
    ownInYard.pawns[0] = OnSquare(PawnColor::RED, 4);
    ownInYard.pawns[1].worldPosition = 4;  // even if its number matched, the yard never counts
    const Case cases[] = {
        {"start square", Seat(PawnColor::RED, {1}), true},
        {"eight after a start", Seat(PawnColor::RED, {9}), true},
        {"other colour's start", Seat(PawnColor::RED, {14}), true},
        {"plain square", Seat(PawnColor::RED, {5}), false},
        {"home column", Seat(PawnColor::RED, {53}), true},
        {"shares with own pawn", twoOnSquare, true},
        {"own pawn in the yard", ownInYard, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsSafe(c.seat, 0), c.expected);
    }
}

TEST(PawnOverlaps, OpponentsInEnemyOrderThenOwnPawns) {
    // Square 30: RED pawns 0 and 2, BLUE pawn 1, GREEN pawn 3; YELLOW's home pawn has
    // world position -1 like RED's home pawn 3, which never counts as overlap.
    MatchView v =
        View(GameMode::Classic, {Seat(PawnColor::RED, {31, 0, 31, 53}), Seat(PawnColor::BLUE, {}),
                                 Seat(PawnColor::YELLOW, {53}), Seat(PawnColor::GREEN, {})});
    v.seats[1].pawns[1] = OnSquare(PawnColor::BLUE, 30);
    v.seats[3].pawns[3] = OnSquare(PawnColor::GREEN, 30);
    // Each reference is seat first, then pawn. Opponents come in seat order, the examined seat's
    // own pawns follow, and pawn 0 itself is left out.
    const std::vector<PawnRef> expected{{1, 1}, {3, 3}, {0, 2}};
    EXPECT_EQ(OverlapedSomeone(v, 0, 0), expected);
    EXPECT_EQ(MyOverlapedPawns(v.seats[0], 0), std::vector<int>{2});
    // Pawn 3 is on step 53 with world position -1, the same as YELLOW's home pawn; equal values of
    // -1 must not be read as a shared square.
    EXPECT_TRUE(OverlapedSomeone(v, 0, 3).empty());
    // Seat 2's opponents start at seat 0 and not at the next seat, 3. The 12 are three opponents
    // with four pawns, so pawns in the yard and in the home column are listed too.
    EXPECT_EQ(EnemyPawns(v, 2).front(), (PawnRef{0, 0}));
    EXPECT_EQ(EnemyPawns(v, 2).size(), 12u);
}

TEST(PawnCapture, FirstUnsafeOpponentInEnemyOrder) {
    struct Case {
        const char* what;
        MatchView view;
        std::optional<PawnRef> expected;
    };
    auto base = [] {
        return View(GameMode::Classic, {Seat(PawnColor::RED, {31}), Seat(PawnColor::BLUE, {}),
                                        Seat(PawnColor::YELLOW, {})});
    };
    // BLUE and YELLOW both have a single pawn on RED's square 30. BLUE is in seat 1, so its pawn
    // is the one reported, although YELLOW is placed first here.
    MatchView twoColours = base();
    twoColours.seats[2].pawns[0] = OnSquare(PawnColor::YELLOW, 30);
    twoColours.seats[1].pawns[2] = OnSquare(PawnColor::BLUE, 30);
    MatchView sameColourPair = base();
    sameColourPair.seats[1].pawns[0] = OnSquare(PawnColor::BLUE, 30);
    sameColourPair.seats[1].pawns[1] = OnSquare(PawnColor::BLUE, 30);
    MatchView onSafe =
        View(GameMode::Classic, {Seat(PawnColor::RED, {14}), Seat(PawnColor::BLUE, {1})});
    MatchView yardNumber =
        View(GameMode::Classic, {Seat(PawnColor::RED, {14}), Seat(PawnColor::BLUE, {})});
    // Copied after the BLUE pair is complete. The pair protects itself but does not shield YELLOW,
    // so the search must go on past seat 1 and return pawn 3 of seat 2.
    MatchView pairAndSingle = sameColourPair;
    pairAndSingle.seats[2].pawns[3] = OnSquare(PawnColor::YELLOW, 30);
    const Case cases[] = {
        {"two colours: the seat first in enemy order", twoColours, PawnRef{1, 2}},
        {"pair of one colour is safe", sameColourPair, std::nullopt},
        {"pair safe, single of another seat taken", pairAndSingle, PawnRef{2, 3}},
        {"start square is safe", onSafe, std::nullopt},
        {"yard pawns are never taken", yardNumber, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DidCutSomeone(c.view, 0, 0), c.expected);
    }
}

TEST(HumanAutoMove, FirstPawnThatCanGoTakesTheFirstUsableValue) {
    MatchView v =
        View(GameMode::Classic, {Seat(PawnColor::RED, {55, 0, 10}), Seat(PawnColor::BLUE, {})});
    // Pawns are tried first and values second: pawn 0 on 55 cannot use the 4 but reaches 57 with
    // the 2. Pawn 2 could have used the 4, yet it is not asked. The used value is removed from the
    // caller's vector, leaving the 4.
    std::vector<int> values{4, 2};
    EXPECT_EQ(HumanAutoMove(v, 0, values), (MoveChoice{MoveChoice::Kind::Move, 0, 2}));
    EXPECT_EQ(values, std::vector<int>{4});

    std::vector<int> withSix{3, 6};
    MatchView yard =
        View(GameMode::Classic, {Seat(PawnColor::RED, {57, 0, 0, 57}), Seat(PawnColor::BLUE, {})});
    EXPECT_EQ(HumanAutoMove(yard, 0, withSix), (MoveChoice{MoveChoice::Kind::Unlock, 1, 6}));
    EXPECT_EQ(withSix, std::vector<int>{3});
    // Needs both a seat with no pawn under way and a 6 among the values. With 5 and 2 the same
    // seat gives false, and the other seat gives false even with a 6 because pawns stand on 55 and
    // 10.
    EXPECT_TRUE(OnlyYardAndHome(yard.seats[0], std::vector<int>{6, 2}));
    EXPECT_FALSE(OnlyYardAndHome(yard.seats[0], std::vector<int>{5, 2}));
    EXPECT_FALSE(OnlyYardAndHome(v.seats[0], std::vector<int>{6}));
}

TEST(MasterDeadlock, SeatsStuckOnTheirLastTrackSquareForEver) {
    struct Case {
        const char* what;
        GameMode mode;
        SeatState seat;
        bool blocked;
    };
    // The same four pawns on 51 as in the blocked row; only the capture flag differs, and it opens
    // the way home.
    SeatState killed = Seat(PawnColor::RED, {51, 51, 51, 51});
    killed.hasKilledSomeone = true;
    const Case cases[] = {
        {"all on 51", GameMode::Master, Seat(PawnColor::RED, {51, 51, 51, 51}), true},
        {"one still walking", GameMode::Master, Seat(PawnColor::RED, {51, 51, 51, 40}), false},
        {"one in the yard", GameMode::Master, Seat(PawnColor::RED, {51, 51, 51, 0}), false},
        {"after a capture", GameMode::Master, killed, false},
        {"Classic never blocks", GameMode::Classic, Seat(PawnColor::RED, {51, 51, 51, 51}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BlockedForever(c.seat, c.mode), c.blocked);
    }
    MatchView v = View(GameMode::Master, {Seat(PawnColor::RED, {51, 51, 51, 51}),
                                          Seat(PawnColor::YELLOW, {51, 51, 51, 40})});
    EXPECT_FALSE(NoMoveEverAgain(v, std::vector<int>{0, 1}));
    // Asking only about seat 0 ignores YELLOW's pawn on 40, so the caller must list the seats
    // still playing. An empty list gives false, not a vacuous true.
    EXPECT_TRUE(NoMoveEverAgain(v, std::vector<int>{0}));
    EXPECT_FALSE(NoMoveEverAgain(v, std::vector<int>{}));
    // Three seats: the one that finished is not asked; one pawn still walking keeps it going.
    MatchView three = View(GameMode::Master, {Seat(PawnColor::RED, {51, 51, 51, 51}),
                                              Seat(PawnColor::BLUE, {57, 57, 57, 57}),
                                              Seat(PawnColor::YELLOW, {51, 51, 57, 51})});
    EXPECT_TRUE(NoMoveEverAgain(three, std::vector<int>{0, 2}));
    // From 49 a 1 or a 2 still fits below the Master limit of 51, so one such pawn is enough to
    // keep the match alive.
    three.seats[2].pawns[3].travelledSteps = 49;
    EXPECT_FALSE(NoMoveEverAgain(three, std::vector<int>{0, 2}));
}

}  // namespace
}  // namespace game::rules
