#include "game/match/rules/Prize.h"

#include <gtest/gtest.h>

#include <vector>

namespace game::rules {
namespace {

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
    const Results r = RankResults(2, winners, {}, 2, 100, 0);
    ExpectRows(r, {{0, "RANK 1", "100"}, {1, "RANK 2", "-"}});
    EXPECT_EQ(r.payments, std::vector<int>{100});
    EXPECT_EQ(ChooseResultHeader(2, GameType::VSComputer, 1, 2), ResultHeader::Win);
    EXPECT_EQ(ChooseResultHeader(2, GameType::VSComputer, 2, 2), ResultHeader::Loose);
    EXPECT_EQ(ChooseResultHeader(2, GameType::OfflineMultiplayer, 1, 2), ResultHeader::GameOver);
    EXPECT_EQ(ChooseResultHeader(3, GameType::VSComputer, 1, 3), ResultHeader::GameOver);
}

TEST(Results, FourSeatsPrizeTooSmallForLowerRanks) {
    const std::vector<int> winners{2, 0, 3};
    const Results r = RankResults(4, winners, {}, 4, 150, 0);
    ExpectRows(
        r, {{2, "RANK 1", "75"}, {0, "RANK 2", "N/A"}, {3, "RANK 3", "N/A"}, {1, "RANK 4", "-"}});
    EXPECT_EQ(r.payments, std::vector<int>{0});  // paid, although nothing
}

TEST(Results, EarlyLeaverRanksBeforeTheSeatStillPlaying) {
    const std::vector<int> winners{0, 3};
    const std::vector<int> loosers{2};
    const Results r = RankResults(4, winners, loosers, 4, 400, 3);
    ExpectRows(
        r, {{0, "RANK 1", "200"}, {3, "RANK 2", "120"}, {2, "RANK 3", "-"}, {1, "RANK 4", "-"}});
    EXPECT_EQ(r.loosers, (std::vector<int>{2, 1}));
    EXPECT_EQ(r.payments, std::vector<int>{120});
}

TEST(Results, ASeatListedTwiceKeepsItsFirstPlaceAndIsPaidOnce) {
    // Three seats online: the local seat 0 finished first, then seat 1 left, which also
    // names the local seat the winner once more.
    const std::vector<int> winners{0, 0};
    const std::vector<int> loosers{1, 0};
    const Results r = RankResults(3, winners, loosers, 3, 250, 0);
    ExpectRows(r, {{0, "RANK 1", "120"}, {1, "RANK 2", "-"}, {2, "RANK 3", "-"}});
    EXPECT_EQ(r.payments, std::vector<int>{120});
}

}  // namespace
}  // namespace game::rules
