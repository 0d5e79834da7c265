/*
 * Runs tables of amounts through the two label formatters, StakeLabel and ShortAmount, and prints
 * the amount of a failing row.
 */
#include <gtest/gtest.h>

#include "game/setup/StakeLabels.h"

namespace game {
namespace {

TEST(StakeLabels, TheEightStakesHaveShortLabelsOthersTheirNumber) {
    const std::pair<int, const char*> cases[] = {
        {2000, "2 K"},     {5000, "5 K"},    {10000, "10 K"},       {50000, "50 K"},
        {250000, "250 K"}, {1000000, "1 M"}, {5000000, "5 M"},      {10000000, "10 M"},
        {0, "0"},          {1500, "1500"},   {20000000, "20000000"}};
    for (auto [amount, label] : cases) EXPECT_EQ(StakeLabel(amount), label) << amount;
}

TEST(StakeLabels, PrizesInThousandsOrMillions) {
    // 2500000 is not a whole number of millions, so it reads 2500 K; 1500 is not whole thousands
    // either and keeps its digits.
    const std::pair<long long, const char*> cases[] = {
        {8000, "8 K"}, {40000000, "40 M"}, {0, "0"}, {1500, "1500"}, {2500000, "2500 K"}};
    for (auto [amount, label] : cases) EXPECT_EQ(ShortAmount(amount), label) << amount;
}

}  // namespace
}  // namespace game
