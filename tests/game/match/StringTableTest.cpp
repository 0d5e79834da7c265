// The string tables as the results screen reads them: which locale codes may name a table
// file, bad tables refused whole, and the chosen language with English behind it.
#include "game/match/StringTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/prefs/Prefs.h"

namespace game {
namespace {

namespace fs = std::filesystem;

// Creates the directory on each call, so callers need no setup order. Files stay there between
// runs, so missing.json must never be written by a test.
fs::path Scratch(const std::string& name) {
    const fs::path dir = fs::path(::testing::TempDir()) / "quorlan_string_table_test";
    fs::create_directories(dir);
    return dir / name;
}

fs::path Write(const std::string& name, const std::string& content) {
    const fs::path file = Scratch(name);
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the path is returned. Truncating replaces what an earlier run left.
    std::ofstream(file, std::ios::trunc) << content;
    return file;
}

TEST(StringTable, LocaleCodesThatMayNameAFile) {
    // Refused are codes with path characters, dots or blanks, a single letter, nine letters, and a
    // second part that is empty or has one letter.
    const struct {
        const char* code;
        bool ok;
    } cases[] = {{"en", true},       {"ar", true},     {"pt-BR", true},  {"zh_Hant", true},
                 {"", false},        {"e", false},     {"../en", false}, {"en/../x", false},
                 {"en.json", false}, {"en-", false},   {"en-B", false},  {"abcdefghi", false},
                 {"/etc", false},    {"en\\x", false}, {"e n", false}};
    for (const auto& c : cases) EXPECT_EQ(IsLocaleCode(c.code), c.ok) << c.code;
}

TEST(StringTable, BadTablesAreRefusedWholeAndGoodOnesFallBackPerKey) {
    EXPECT_FALSE(StringTable::Load(Scratch("missing.json")));
    EXPECT_FALSE(StringTable::Load(Write("torn.json", R"({"strings": {"results.win": "You W)")));
    EXPECT_FALSE(StringTable::Load(Write("list.json", R"(["results.win"])")));
    EXPECT_FALSE(StringTable::Load(Write("flat.json", R"({"results.win": "Won"})")));
    EXPECT_FALSE(StringTable::Load(Write("text.json", R"({"strings": "results.win"})")));
    // One value that is not text spoils the whole table, even though the entry before it is good.
    EXPECT_FALSE(
        StringTable::Load(Write("number.json", R"({"strings": {"a": "A", "results.win": 3}})")));
    const auto table = StringTable::Load(Write(
        "good.json",
        R"({"locale": "xx", "rtl": false, "strings": {"results.win": "Won", "results.lose": ""}})"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->Get("results.win", "x"), "Won");
    // An empty text counts as missing, so the caller's fallback is returned.
    EXPECT_EQ(table->Get("results.lose", "fallback"), "fallback");
    EXPECT_EQ(table->Get("results.none", "fallback"), "fallback");
}

TEST(StringTable, ResultsHeadersFollowTheChosenLanguage) {
    const char* src = std::getenv("QUORLAN_SOURCE_DIR");
    // Building a path from a null pointer is undefined, so the test must stop here. Both ASSERTs
    // stand before Open, so no early return skips Close.
    ASSERT_NE(src, nullptr);
    const auto arabic = StringTable::Load(fs::path(src) / "assets/strings/ar.json");
    ASSERT_TRUE(arabic);

    // Asked before this test opens any preferences, so English has to answer without a stored
    // choice.
    EXPECT_EQ(LocalizedText("results.game_over", "?"), "Game Over");
    EXPECT_EQ(LocalizedText("no.such.key", "fallback"), "fallback");
    engine::Prefs::Open(Scratch("prefs.json"));
    for (const char* key :
         {"results.win", "results.lose", "results.game_over", "results.draw", "results.draw_title",
          "results.draw_note", "results.draw_note_refund"}) {
        // The language changes twice per key, so a lookup that held on to the first table would
        // fail.
        engine::Prefs::Instance().SetString("selected-locale", "ar");
        EXPECT_EQ(LocalizedText(key, "?"), arabic->Get(key, "missing")) << key;
        EXPECT_NE(LocalizedText(key, "?"), "missing");
        // A stored code that is not a language reads no file and falls back to English.
        engine::Prefs::Instance().SetString("selected-locale", "../../en");
        EXPECT_NE(LocalizedText(key, "?"), arabic->Get(key, "missing")) << key;
    }
    // The refused code is still stored after the loop, so this is the English text.
    EXPECT_EQ(LocalizedText("results.win", "?"), "You Win!");
    engine::Prefs::Close();
}

}  // namespace
}  // namespace game
