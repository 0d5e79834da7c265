/*
 * Checks the TOML reader: dotted keys reach into tables, absent or mistyped values give the
 * caller's default, and text that fails to parse is logged under its source name.
 */
#include <gtest/gtest.h>

#include "engine/config/Config.h"
#include "engine/log/Log.h"

TEST(Config, ReadsDottedKeysWithDefaultsForAbsentOrMistypedValues) {
    engine::Config c;
    ASSERT_TRUE(c.LoadText(R"(
        [backend]
        base_url = "https://127.0.0.1:8443/games_db/"
        timeout = 10
        [match]
        stakes = [100, 500, 1000]
        mixed = [1, "two"]
        scale = 1.5
    )"));
    EXPECT_EQ(c.GetString("backend.base_url"), "https://127.0.0.1:8443/games_db/");
    EXPECT_EQ(c.GetInt("backend.timeout", 3), 10);
    EXPECT_EQ(c.GetInt("backend.base_url", 3), 3);  // text is not a number
    EXPECT_EQ(c.GetString("backend.missing", "x"), "x");
    EXPECT_EQ(c.GetIntList("match.stakes"), (std::vector<std::int64_t>{100, 500, 1000}));
    // One element of the wrong type rejects the whole list, so the result is the default {7} and
    // not {1}.
    EXPECT_EQ(c.GetIntList("match.mixed", {7}), (std::vector<std::int64_t>{7}));
    EXPECT_DOUBLE_EQ(c.GetFloat("match.scale"), 1.5);
    // An integer is widened to a float on request.
    EXPECT_DOUBLE_EQ(c.GetFloat("backend.timeout"), 10.0);
    // A table counts as present, not just a value.
    EXPECT_TRUE(c.Has("match"));
}

TEST(Config, MalformedTextIsReportedAndLeavesDefaults) {
    engine::log::LogCapture logs;
    engine::Config c;
    EXPECT_FALSE(c.LoadText("[backend\nbase_url = 1", "quorlan.toml"));
    EXPECT_TRUE(logs.Contains("quorlan.toml"));
    EXPECT_EQ(c.GetString("backend.base_url", "default"), "default");
}
