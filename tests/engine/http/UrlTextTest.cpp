/*
 * Checks percent-encoding of query values, byte by byte and including an embedded zero byte, and
 * strict parsing of decimal integers.
 */
#include "engine/http/UrlText.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlTextTest, QueryValuesAreEncodedAsOneComponent) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Guest123", "Guest123"},
        {"a b&c=d", "a%20b%26c%3Dd"},
        {"-._~", "-._~"},
        {"+/?#%", "%2B%2F%3F%23%25"},
        {"\xD8\xB1", "%D8%B1"},
        {std::string("a\0b", 3), "a%00b"},
        {"", ""},
    };
    for (const auto& [raw, encoded] : cases)
        EXPECT_EQ(engine::PercentEncodeQueryValue(raw), encoded);
}

TEST(UrlTextTest, PlainDecimalIntegers) {
    EXPECT_EQ(engine::ParseDecimalInt("0"), 0);
    EXPECT_EQ(engine::ParseDecimalInt("-1"), -1);
    EXPECT_EQ(engine::ParseDecimalInt("1500"), 1500);
    EXPECT_EQ(engine::ParseDecimalInt("2147483647"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so negating it would not
    // give an int constant.
    EXPECT_EQ(engine::ParseDecimalInt("-2147483648"), -2147483647 - 1);
    // Refused input gives nullopt, including 2147483648, one above the largest int.
    for (const char* bad : {"", "-", "+5", " 5", "5 ", "12a", "1.5", "2147483648", "0x10", "--1"})
        EXPECT_EQ(engine::ParseDecimalInt(bad), std::nullopt) << bad;
}

}  // namespace
