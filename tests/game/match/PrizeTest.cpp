/*
 * Checks how a prize is divided and how a finished match becomes a ranked result list. PrizeShare
 * gives the amount for one rank, LoadPrizeInfo turns the amounts into panel rows, and RankResults
 * orders the seats from the winners and loosers lists, adding the seats named in neither.
 * ExpectRows compares the visible rows, while the tests check payments, refund and flags on their
 * own, because those concern the local seat only. The same shares return throughout, for example
 * 60 for first place among three seats with a prize of 100.
 */
#include "game/match/rules/Prize.h"

#include <gtest/gtest.h>

#include <vector>

namespace game::rules {
namespace {

// With three seats the expected shares fit whole hundreds times 60 and 40: 250 counts as 2, giving
// 120 and 80, and 99 counts as 0, giving nothing. With four seats first place gets half, so 150
// gives 75 while the lower ranks come to 0.
TEST(PrizeSplit, IntegerDivisionComesFirst) {
    struct Case {
        int seats, prize;
        std::vector<int> shares;  // ranks 1..4
    };
    const Case cases[] = {
        {2, 100, {100, 0, 0, 0}},    {3, 250, {120, 80, 0, 0}}, {3, 99, {0, 0, 0, 0}},
        {4, 400, {200, 120, 80, 0}}, {4, 150, {75, 0, 0, 0}},   {4, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.seats) + " seats, prize " + std::to_string(c.prize));
        for (int rank = 1; rank <= 4; ++rank) {
            EXPECT_EQ(PrizeShare(c.seats, rank, c.prize), c.shares[rank - 1]) << rank;
        }
    }
}

TEST(PrizePanel, RowsAndAmountsBySeatCount) {
    struct Case {
        int seats, prize;
        std::array<bool, 3> visible;
        // A share of 0 and a missing amount are different results, which is why -1 stands for an
        // empty optional. Four seats with prize 0 hide the rows but still set 0; five seats show
        // the rows but set no amount.
        std::array<int, 3> amounts;  // -1: label untouched
    };
    const Case cases[] = {
        {4, 400, {true, true, true}, {200, 120, 80}}, {4, 150, {true, true, true}, {75, 0, 0}},
        {3, 250, {true, true, false}, {120, 80, -1}}, {2, 100, {true, false, false}, {100, -1, -1}},
        {4, 0, {false, false, false}, {0, 0, 0}},     {5, 300, {true, true, true}, {-1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.seats) + " seats, prize " + std::to_string(c.prize));
        const auto rows = LoadPrizeInfo(c.seats, c.prize);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rows[i].visible, c.visible[i]) << i;
            EXPECT_EQ(rows[i].amount.value_or(-1), c.amounts[i]) << i;
        }
    }
}

struct RowExpect {
    int seat;
    const char* rank;
    const char* prize;
};

// The size check is an ASSERT because the loop indexes both lists. It leaves only this helper, so
// the calling test still runs its remaining checks.
void ExpectRows(const Results& r, const std::vector<RowExpect>& expected) {
    ASSERT_EQ(r.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.rows[i].seat, expected[i].seat);
        EXPECT_EQ(r.rows[i].rankLabel, expected[i].rank);
        EXPECT_EQ(r.rows[i].prizeLabel, expected[i].prize);
        EXPECT_EQ(r.rows[i].drawingPosition, static_cast<int>(i));
    }
}

TEST(Results, TwoSeatsPlayerWins) {
    const std::vector<int> winners{0};
    // Seat 1 is in neither list and still gets a row, after the winner. The last argument is the
    // local seat, here 0, so payments holds its 100.
    const Results r = RankResults(2, winners, {}, 2, 100, 0);
    ExpectRows(r, {{0, "RANK 1", "100"}, {1, "RANK 2", "0"}});
    EXPECT_EQ(r.payments, std::vector<int>{100});
    EXPECT_EQ(ChooseResultHeader(2, GameType::VSComputer, 1, 2), ResultHeader::Win);
    EXPECT_EQ(ChooseResultHeader(2, GameType::VSComputer, 2, 2), ResultHeader::Loose);
    EXPECT_EQ(ChooseResultHeader(2, GameType::OfflineMultiplayer, 1, 2), ResultHeader::GameOver);
    // Win and Loose appear only for two seats against the computer; a third seat or an offline
    // multiplayer game gives the neutral header, even for rank 1.
    EXPECT_EQ(ChooseResultHeader(3, GameType::VSComputer, 1, 3), ResultHeader::GameOver);
}

TEST(Results, FourSeatsPrizeTooSmallForLowerRanks) {
    const std::vector<int> winners{2, 0, 3};
    const Results r = RankResults(4, winners, {}, 4, 150, 0);
    ExpectRows(r,
               {{2, "RANK 1", "75"}, {0, "RANK 2", "0"}, {3, "RANK 3", "0"}, {1, "RANK 4", "0"}});
    // The local seat 0 is second, where a prize of 150 gives no share. An entry of 0 is still
    // recorded, unlike the empty list expected for a local seat that is not among the winners.
    EXPECT_EQ(r.payments, std::vector<int>{0});  // paid, although nothing
    EXPECT_TRUE(r.showPrize);
    // A match without a prize has no prize column.
    EXPECT_FALSE(RankResults(4, winners, {}, 4, 0, 0).showPrize);
}

TEST(Results, EarlyLeaverRanksBeforeTheSeatStillPlaying) {
    const std::vector<int> winners{0, 3};
    const std::vector<int> loosers{2};
    // Rank 3 of 400 would be worth 80, yet seat 2 left and its row shows 0: shares go to winners
    // only. Seat 1, named nowhere, is appended to loosers after it.
    const Results r = RankResults(4, winners, loosers, 4, 400, 3);
    ExpectRows(
        r, {{0, "RANK 1", "200"}, {3, "RANK 2", "120"}, {2, "RANK 3", "0"}, {1, "RANK 4", "0"}});
    EXPECT_EQ(r.loosers, (std::vector<int>{2, 1}));
    EXPECT_EQ(r.payments, std::vector<int>{120});
}

TEST(Results, ASeatListedTwiceKeepsItsFirstPlaceAndIsPaidOnce) {
    // Three seats online: the local seat 0 finished first, then seat 1 left, which also
    // names the local seat the winner once more.
    const std::vector<int> winners{0, 0};
    const std::vector<int> loosers{1, 0};
    // The repeated 0 must be skipped in both lists. Otherwise seat 0 would take a second row, push
    // the others down and be paid twice.
    const Results r = RankResults(3, winners, loosers, 3, 250, 0);
    ExpectRows(r, {{0, "RANK 1", "120"}, {1, "RANK 2", "0"}, {2, "RANK 3", "0"}});
    EXPECT_EQ(r.payments, std::vector<int>{120});
}

// A match that no pawn can move in any more: the seats still playing draw and the local one
// gets its own entry fee back; a seat that finished before keeps its rank and share.
TEST(Results, DrawnSeatsComeLastAndOnlyTheLocalDrawnSeatIsRefunded) {
    // Seats in neither list are the drawn ones, shown in seat order. The prize is 100 in these
    // rows, so a winner gets 60 among three seats and 50 among four.
    struct Case {
        const char* what;
        int seats;
        std::vector<int> winners, loosers;
        int me, entryFee;
        std::vector<RowExpect> rows;
        std::vector<int> payments;
        int refund;
        bool localWon;
    };
    const Case cases[] = {
        {"two seats with a stake",
         2,
         {},
         {},
         1,
         50,
         {{0, "Draw", "0"}, {1, "Draw", "0"}},
         {},
         50,
         false},
        {"two seats without a stake",
         2,
         {},
         {},
         0,
         0,
         {{0, "Draw", "0"}, {1, "Draw", "0"}},
         {},
         0,
         false},
        {"three seats, the local seat finished first",
         3,
         {2},
         {},
         2,
         50,
         {{2, "RANK 1", "60"}, {0, "Draw", "0"}, {1, "Draw", "0"}},
         {60},
         0,
         true},
        {"three seats, the local seat drew",
         3,
         {2},
         {},
         0,
         50,
         {{2, "RANK 1", "60"}, {0, "Draw", "0"}, {1, "Draw", "0"}},
         {},
         50,
         false},
        {"four seats, a leaver ranks before the drawn",
         4,
         {3},
         {1},
         0,
         25,
         {{3, "RANK 1", "50"}, {1, "RANK 2", "0"}, {0, "Draw", "0"}, {2, "Draw", "0"}},
         {},
         25,
         false},
        {"the leaver is the local seat",
         4,
         {3},
         {1},
         1,
         25,
         {{3, "RANK 1", "50"}, {1, "RANK 2", "0"}, {0, "Draw", "0"}, {2, "Draw", "0"}},
         {},
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Passing a DrawnEnd is what turns the unlisted seats into draws; without it they are
        // ranked after the loosers. It carries the entry fee that may be refunded.
        const Results r =
            RankResults(c.seats, c.winners, c.loosers, c.seats, 100, c.me, DrawnEnd{c.entryFee});
        ExpectRows(r, c.rows);
        EXPECT_EQ(r.payments, c.payments);
        EXPECT_EQ(r.refund, c.refund);
        EXPECT_EQ(r.localWon, c.localWon);
        // A refund reveals that the local seat drew, except in the row without a stake, where it
        // is 0 anyway. This works because the only row with entry fee 0 has a drawn local seat; a
        // new free row with a local winner or leaver would need its own field.
        const bool drawn = c.refund > 0 || c.entryFee == 0;
        EXPECT_EQ(r.localDrawn, drawn);
        EXPECT_EQ(ChooseResultHeader(c.seats, GameType::FakeMultiplayer, std::nullopt, c.seats,
                                     r.localDrawn) == ResultHeader::Draw,
                  drawn);
    }
    // Without a draw nobody is refunded, and the local seat that won first counts as won.
    const std::vector<int> winners{1};
    const Results plain = RankResults(2, winners, {}, 2, 100, 1);
    EXPECT_EQ(plain.refund, 0);
    EXPECT_FALSE(plain.localDrawn);
    EXPECT_TRUE(plain.localWon);
}

// The local seat finished and left while others play on: the places won so far are ranked
// and paid once; the rest have no place yet, the seats that left before those still playing.
TEST(Results, LeavingAfterFinishingRanksOnlyThePlacesWonSoFar) {
    struct Case {
        const char* what;
        int seats;
        std::vector<int> winners, loosers;
        int me;
        std::vector<RowExpect> rows;
        std::vector<int> payments;
    };
    // In the second row the local seat 0 is in both lists and keeps its place as a winner. Seat 3
    // has left and shows 0, while seat 1 can still earn something and shows a dash.
    const Case cases[] = {
        {"three seats, first of three",
         3,
         {0},
         {},
         0,
         {{0, "RANK 1", "240"}, {1, "Playing", "-"}, {2, "Playing", "-"}},
         {240}},
        {"four seats, second after a leaver",
         4,
         {2, 0},
         {3, 0},
         0,
         {{2, "RANK 1", "200"}, {0, "RANK 2", "120"}, {3, "Left", "0"}, {1, "Playing", "-"}},
         {120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Results r =
            RankResults(c.seats, c.winners, c.loosers, c.seats, 400, c.me, std::nullopt, true);
        ExpectRows(r, c.rows);
        EXPECT_EQ(r.payments, c.payments);
        for (const ResultRow& row : r.rows) {
            // The flags must agree with the labels, and both must be false for a ranked row.
            EXPECT_EQ(row.playing, std::string(row.rankLabel) == "Playing") << row.seat;
            EXPECT_EQ(row.left, std::string(row.rankLabel) == "Left") << row.seat;
        }
    }
}

}  // namespace
}  // namespace game::rules
