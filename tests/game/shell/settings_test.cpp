/*
 * Checks how game settings are taken from configuration text. Each case loads a TOML snippet into
 * a fresh Config, hands it to GameSettings::From and compares the result with literals or with a
 * default-constructed GameSettings. A value that breaks its rule gives way to its default, while
 * the rest of the settings is still built.
 */
#include <gtest/gtest.h>

#include "engine/config/Config.h"
#include "game/shell/GameSettings.h"

TEST(GameSettings, FileValuesOverrideDefaultsAndBadStakeListsAreRefused) {
    struct Case {
        const char* toml;
        std::vector<int> bids;
    };
    const std::vector<int> defaults = game::GameSettings{}.bidAmounts;
    // A list is taken or refused as a whole. Refused are an empty list, a negative stake, eleven
    // entries, and 3000000000, which is beyond the 2147483647 a 32-bit int can hold.
    const Case cases[] = {
        {"", defaults},
        {"[match]\nbid_amounts = [10, 20]", {10, 20}},
        {"[match]\nbid_amounts = []", defaults},
        {"[match]\nbid_amounts = [-5]", defaults},
        {"[match]\nbid_amounts = [1,2,3,4,5,6,7,8,9,10,11]", defaults},
        {"[match]\nbid_amounts = [3000000000]", defaults},
    };
    for (const auto& c : cases) {
        engine::Config config;
        ASSERT_TRUE(config.LoadText(c.toml));
        EXPECT_EQ(game::GameSettings::From(config).bidAmounts, c.bids) << c.toml;
    }

    engine::Config config;
    ASSERT_TRUE(config.LoadText("[backend]\nhost_address = \"https://h/games_db/\""));
    auto s = game::GameSettings::From(config);
    EXPECT_EQ(s.hostAddress, "https://h/games_db/");
    // A key that is absent keeps its own default, even when another setting is given.
    EXPECT_EQ(s.privacyPolicyUrl, game::GameSettings{}.privacyPolicyUrl);
}

TEST(GameSettings, RandomSearchTimeoutWithinItsRange) {
    // A value out of range is not moved to the nearest limit: 0 and 100000 both give the default
    // of 20 seconds.
    const std::pair<const char*, int> cases[] = {
        {"", 20},
        {"[match]\nrandom_search_timeout = 45", 45},
        {"[match]\nrandom_search_timeout = 0", 20},
        {"[match]\nrandom_search_timeout = -3", 20},
        {"[match]\nrandom_search_timeout = 100000", 20},
    };
    for (auto [toml, seconds] : cases) {
        engine::Config config;
        ASSERT_TRUE(config.LoadText(toml));
        EXPECT_EQ(game::GameSettings::From(config).randomSearchTimeout, seconds) << toml;
    }
}

TEST(GameSettings, PriceListsAndWheelTableOfTheWrongLengthAreRefused) {
    const game::GameSettings defaults;
    struct Case {
        const char* toml;
        std::vector<int> wheel, themes, tokens;
    };
    // The second case breaks each list differently: the wheel has 3 entries instead of 12, the
    // theme prices have 8 instead of 7, and the token prices have the right length but end in a
    // negative.
    const Case cases[] = {
        {"[rewards]\nwheel_prizes = [1,2,3,4,5,6,7,8,9,10,11,12]\n[shop]\ntheme_prices = "
         "[0,1,2,3,4,5,6]\ntoken_prices = [0,0,0,0,0,0,9]",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {0, 1, 2, 3, 4, 5, 6},
         {0, 0, 0, 0, 0, 0, 9}},
        {"[rewards]\nwheel_prizes = [1,2,3]\n[shop]\ntheme_prices = [0,1,2,3,4,5,6,7]\n"
         "token_prices = [0,1,2,3,4,5,-6]",
         defaults.wheelPrizes, defaults.themePrices, defaults.tokenPrices},
    };
    for (const auto& c : cases) {
        engine::Config config;
        ASSERT_TRUE(config.LoadText(c.toml));
        const auto s = game::GameSettings::From(config);
        EXPECT_EQ(s.wheelPrizes, c.wheel) << c.toml;
        EXPECT_EQ(s.themePrices, c.themes) << c.toml;
        EXPECT_EQ(s.tokenPrices, c.tokens) << c.toml;
    }
    EXPECT_EQ(defaults.wheelPrizes.size(), 12u);
    EXPECT_EQ(defaults.themePrices.size(), 7u);
}
