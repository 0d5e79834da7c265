// The string tables: every language has every key, no empty text, the same placeholders
// as English, and the Arabic table is written in Arabic.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

// The source tree: QUORLAN_SOURCE_DIR when the test runner sets it, else the tree this
// test was configured from.
fs::path SourceDir() {
    const char* env = std::getenv("QUORLAN_SOURCE_DIR");
    return env != nullptr && *env != '\0' ? fs::path(env) : fs::path(QUORLAN_CONFIGURED_SOURCE_DIR);
}

nlohmann::json Table(const std::string& locale) {
    std::ifstream in(SourceDir() / "assets" / "strings" / (locale + ".json"));
    if (!in) {
        ADD_FAILURE() << locale << ".json missing";
        return nlohmann::json::object();
    }
    return nlohmann::json::parse(in);
}

std::multiset<std::string> Placeholders(const std::string& text) {
    std::multiset<std::string> found;
    static const std::regex kPlaceholder(R"(\{\d+\})");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kPlaceholder);
         it != std::sregex_iterator(); ++it) {
        found.insert(it->str());
    }
    return found;
}

bool HasArabicLetter(const std::string& utf8) {
    // Arabic letters U+0600..U+06FF are encoded with a lead byte of 0xD8..0xDB.
    for (unsigned char c : utf8) {
        if (c >= 0xD8 && c <= 0xDB) return true;
    }
    return false;
}

// True when every brace of `text` belongs to a placeholder "{n}": a stray "{" or "}" or a
// placeholder that names no argument would show as it stands.
bool PlaceholdersWellFormed(const std::string& text) {
    static const std::regex kPlaceholder(R"(\{\d+\})");
    const std::string rest = std::regex_replace(text, kPlaceholder, "");
    return rest.find('{') == std::string::npos && rest.find('}') == std::string::npos;
}

TEST(StringTables, PlaceholdersAreWellFormed) {
    for (const char* bad : {"Player {0", "Player {x}", "{} coins", "Win } now", "{{0}}"})
        EXPECT_FALSE(PlaceholdersWellFormed(bad)) << bad;
    for (const char* good : {"Player {0}", "{1} beat {0}", "no braces"})
        EXPECT_TRUE(PlaceholdersWellFormed(good)) << good;
    for (const char* locale : {"en", "ar"})
        for (const auto& [key, text] : Table(locale)["strings"].items())
            EXPECT_TRUE(PlaceholdersWellFormed(text.get<std::string>())) << locale << ": " << key;
}

TEST(StringTables, LanguagesShareKeysAndPlaceholders) {
    const auto en = Table("en");
    const auto ar = Table("ar");
    ASSERT_TRUE(en.contains("strings"));
    ASSERT_TRUE(ar.contains("strings"));
    EXPECT_FALSE(en["rtl"].get<bool>());
    EXPECT_TRUE(ar["rtl"].get<bool>());
    for (const auto& [key, text] : en["strings"].items()) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(ar["strings"].contains(key)) << "missing in ar.json";
        EXPECT_FALSE(text.get<std::string>().empty());
        EXPECT_FALSE(ar["strings"][key].get<std::string>().empty());
        EXPECT_EQ(Placeholders(text), Placeholders(ar["strings"][key]));
    }
    for (const auto& [key, text] : ar["strings"].items()) {
        EXPECT_TRUE(en["strings"].contains(key)) << key << " missing in en.json";
    }
}

TEST(StringTables, ArabicTableIsTranslated) {
    const auto en = Table("en");
    const auto ar = Table("ar");
    // Names that stay as they are in every language: the game's name and the language
    // buttons, which show each language in its own script.
    const std::set<std::string> kept = {"app.title", "settings.english", "settings.arabic"};
    int translated = 0;
    for (const auto& [key, text] : ar["strings"].items()) {
        if (kept.count(key)) continue;
        EXPECT_TRUE(HasArabicLetter(text.get<std::string>())) << key << ": " << text;
        EXPECT_NE(text, en["strings"][key]) << key;
        ++translated;
    }
    EXPECT_GE(translated, 100);
}

TEST(StringTables, ChatHasAtLeastTenPresetTexts) {
    const auto en = Table("en");
    int presets = 0;
    while (en["strings"].contains("chat.text." + std::to_string(presets))) ++presets;
    EXPECT_GE(presets, 10);
}

}  // namespace
