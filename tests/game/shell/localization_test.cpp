// The localisation facility: which locale codes may name a table, bad tables refused whole,
// the fallbacks of a missing text, placeholders and numbers, the stored language restored,
// bound labels switching live, the Arabic adapter, the language choice and the shortening
// label.
#include "game/shell/Localization.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "engine/render/TextRuns.h"
#include "engine/testing/TestWorld.h"
#include "engine/ui/Text.h"
#include "game/shell/FixArabic.h"
#include "game/shell/LocalizedLabel.h"
#include "game/shell/SetLanguage.h"
#include "game/shell/TextExt.h"

namespace game {
namespace {

namespace fs = std::filesystem;
using Align = engine::TextStyle::Align;
using Direction = engine::TextStyle::Direction;

// Creates the folder on every call, so a caller gets a usable path before anything has been
// written, but never creates the file itself. Files stay behind between runs, so a test that needs
// a file to be absent removes it first, as the language choice test does with its preference file.
fs::path Scratch(const std::string& name) {
    const fs::path dir = fs::path(::testing::TempDir()) / "quorlan_localization_test";
    fs::create_directories(dir);
    return dir / name;
}

// The stream is a temporary, so it is destroyed at the end of its statement and the content is
// flushed and closed before a loader opens the path. Truncating drops what an earlier run left
// under the same name.
fs::path Write(const std::string& name, const std::string& content) {
    const fs::path file = Scratch(name);
    std::ofstream(file, std::ios::trunc) << content;
    return file;
}

// A code ends up in a file name, so separators, dots and spaces are refused wherever they stand.
// The length rows mark the limits: one letter is too short, nine are too many, and a part after
// "-" may be neither empty nor a single letter, while both "-" and "_" are accepted as the
// separator.
TEST(StringTable, LocaleCodesThatMayNameAFile) {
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
    // Cut off inside a string, so this is not valid JSON at all. The three files after it parse,
    // but have the wrong shape: a list at the top, no "strings" member, and a "strings" member
    // that is no object.
    EXPECT_FALSE(StringTable::Load(Write("torn.json", R"({"strings": {"results.win": "You W)")));
    EXPECT_FALSE(StringTable::Load(Write("list.json", R"(["results.win"])")));
    EXPECT_FALSE(StringTable::Load(Write("flat.json", R"({"results.win": "Won"})")));
    EXPECT_FALSE(StringTable::Load(Write("text.json", R"({"strings": "results.win"})")));
    // One value that is not text refuses the whole table: the good entry "a" beside it is not
    // kept, so a half-read language never comes into use.
    EXPECT_FALSE(
        StringTable::Load(Write("number.json", R"({"strings": {"a": "A", "results.win": 3}})")));
    const auto table = StringTable::Load(Write(
        "good.json",
        R"({"locale": "xx", "name": "Xx", "rtl": true, "strings": {"results.win": "Won", "results.lose": ""}})"));
    // Stops the test here on failure, because the lines below dereference the table.
    ASSERT_TRUE(table);
    EXPECT_EQ(table->name(), "Xx");
    EXPECT_TRUE(table->rightToLeft());
    EXPECT_EQ(table->Get("results.win", "x"), "Won");
    // An empty text counts as a missing one, so an entry left blank in a translation gives the
    // caller's fallback and not a blank label.
    EXPECT_EQ(table->Get("results.lose", "fallback"), "fallback");
    EXPECT_EQ(table->Get("results.none", "fallback"), "fallback");
}

TEST(Formatting, PlaceholdersAndNumbers) {
    const struct {
        const char* pattern;
        const char* out;
    } cases[] = {
        {"Player {0}", "Player Lee"},
        {"{1} beat {0}", "Sam beat Lee"},
        {"{0}{0}", "LeeLee"},
        // A placeholder without an argument, or one that is not a placeholder, is text.
        {"{2} left", "{2} left"},
        {"{x} {} {0", "{x} {} {0"},
        {"no braces", "no braces"},
    };
    // Argument 0 is "Lee" and argument 1 is "Sam". A pattern may use them in another order or more
    // than once, which lets a translation rearrange the sentence.
    for (const auto& c : cases) EXPECT_EQ(FormatText(c.pattern, {"Lee", "Sam"}), c.out);
    EXPECT_EQ(FormatText("Player {0}", {"3"}), "Player 3");
    // Digits are grouped in threes from the right and the sign takes no place in a group, so -3000
    // gives "-3,000". The last row is the smallest long long. Its positive counterpart does not
    // fit the type, so a formatter that negates first would overflow. It is written as a
    // subtraction because the literal 9223372036854775808 does not fit either.
    const struct {
        long long value;
        const char* out;
    } numbers[] = {{0, "0"},
                   {999, "999"},
                   {1000, "1,000"},
                   {12500, "12,500"},
                   {-3000, "-3,000"},
                   {10000000, "10,000,000"},
                   {-9223372036854775807LL - 1, "-9,223,372,036,854,775,808"}};
    for (const auto& n : numbers) EXPECT_EQ(FormatNumber(n.value), n.out);
}

// The facility with two small tables and an in-memory preference store, English selected.
class LocalizationTest : public ::testing::Test {
 protected:
    // The facility is a single instance shared by all tests in the process, so tables and language
    // are set anew for each test. The tables go in before the language is selected, since the
    // selection is made among them.
    LocalizationTest() {
        engine::Prefs::Open("");
        Localization::Instance().UseTables({
            {"en", StringTable({{"greet", "Hello {0}"}, {"only.en", "English only"}}, "English")},
            {"ar", StringTable({{"greet", "\u0645\u0631\u062d\u0628\u0627 {0}"}}, "Arabic", true)},
        });
        Localization::Instance().SelectLocale("en");
    }
    // Undoes what the test did to the shared instance. The members are destroyed after this body,
    // so labels still living in the world can follow the switch to English. An empty table list
    // takes the small tables away again, and the preference store is closed last.
    ~LocalizationTest() override {
        Localization::Instance().SelectLocale("en");
        Localization::Instance().UseTables({});
        engine::Prefs::Close();
    }

    // The world owns the object, so the reference is good only until the object is destroyed. The
    // alignment is set before a caller binds a text, because it is the label's own alignment that
    // has to come back after a right-to-left language.
    engine::ui::Text& MakeLabel(const std::string& name, Align align = Align::Center) {
        engine::GameObject& o = tw.world().CreateObject(name);
        auto& text = o.AddComponent<engine::ui::Text>();
        text.style.align = align;
        return text;
    }

    engine::testing::TestWorld tw;
    Localization& loc = Localization::Instance();
};

TEST_F(LocalizationTest, MissingTextsFallBackToEnglishThenTheKeyAndAreLoggedOnce) {
    loc.SelectLocale("ar");
    EXPECT_EQ(loc.Text("only.en"), "English only");
    // Asked a second time on purpose: the count below must still be one.
    EXPECT_EQ(loc.Text("only.en"), "English only");
    EXPECT_EQ(loc.Text("no.such.key"), "no.such.key");
    // Counts log lines, not occurrences: the comparison adds 0 or 1 for each line, however often
    // the fragment stands in it.
    auto count = [&](const std::string& fragment) {
        int n = 0;
        for (const auto& line : tw.logs().Lines())
            n += line.text.find(fragment) != std::string::npos;
        return n;
    };
    EXPECT_EQ(count("only.en"), 1);
    EXPECT_EQ(count("no.such.key"), 1);
    EXPECT_EQ(loc.Format("greet", {"Sam"}), "\u0645\u0631\u062d\u0628\u0627 Sam");
}

TEST_F(LocalizationTest, TheStoredLocaleIsRestoredAndAnUnknownOneFallsBackToEnglish) {
    const struct {
        const char* stored;
        const char* selected;
    } cases[] = {{"ar", "ar"}, {"en", "en"}, {"fr", "en"}, {"../ar", "en"}, {"", "en"}};
    // "fr" is a well-formed code without a table here, and "../ar" is no locale code although it
    // contains one that is offered. Both end in English.
    for (const auto& c : cases) {
        engine::Prefs::Instance().SetString("selected-locale", c.stored);
        loc.RestoreSelectedLocale();
        EXPECT_EQ(loc.SelectedCode(), c.selected) << c.stored;
    }
    // With no key stored, restoring must go to English and not keep the current language. Arabic
    // is selected just before so that the two outcomes differ.
    engine::Prefs::Instance().DeleteKey("selected-locale");
    loc.SelectLocale("ar");
    loc.RestoreSelectedLocale();
    EXPECT_EQ(loc.SelectedCode(), "en");
    EXPECT_FALSE(loc.IsRightToLeft());
}

TEST_F(LocalizationTest, ChoosingALanguageStoresItSavesAndSwitchesEveryBoundLabel) {
    // A file left by an earlier run would bring its stored language along, so it is removed before
    // the store is opened.
    const fs::path file = Scratch("choice-prefs.json");
    fs::remove(file);
    // Replaces the fixture's store with one backed by a file, so that saving can be checked on
    // disk.
    engine::Prefs::Open(file);
    engine::ui::Text& shown = MakeLabel("Shown", Align::Left);
    engine::ui::Text& hidden = MakeLabel("Hidden", Align::Left);
    Localize(shown, "greet", {"Sam"});
    Localize(hidden, "greet", {"Lee"});
    // Hidden before the first frame runs, so this label has to take its text from the language in
    // force when it is shown later.
    hidden.gameObject().SetActive(false);
    tw.Frames(1);
    EXPECT_EQ(shown.text, "Hello Sam");
    EXPECT_EQ(shown.style.align, Align::Left);

    engine::GameObject& buttons = tw.world().CreateObject("Languages");
    buttons.AddComponent<SetLanguage>().setSelectedLocale("ar");
    // Stored and saved at once: a fresh store on the same file reads it.
    EXPECT_FALSE(engine::Prefs::Instance().HasUnsavedChanges());
    // A second store built from the path sees what is on disk, not the values the shared store
    // holds in memory.
    EXPECT_EQ(engine::Prefs(file).GetString("selected-locale"), "ar");
    EXPECT_EQ(loc.SelectedCode(), "ar");
    // The shown label switched in the same call, right to left and aligned to the right.
    EXPECT_EQ(shown.text, "\u0645\u0631\u062d\u0628\u0627 Sam");
    EXPECT_EQ(shown.style.direction, Direction::RightToLeft);
    EXPECT_EQ(shown.style.align, Align::Right);
    // The hidden one catches up when it is shown.
    hidden.gameObject().SetActive(true);
    EXPECT_EQ(hidden.text, "\u0645\u0631\u062d\u0628\u0627 Lee");

    // A new argument keeps the language; a language that is not offered chooses English.
    shown.gameObject().GetComponent<LocalizedLabel>()->SetArgs({"Ann"});
    EXPECT_EQ(shown.text, "\u0645\u0631\u062d\u0628\u0627 Ann");
    // The fallback is also what gets stored: the file then says "en", not "xx".
    buttons.GetComponent<SetLanguage>()->setSelectedLocale("xx");
    EXPECT_EQ(engine::Prefs(file).GetString("selected-locale"), "en");
    // The argument set while Arabic was shown carries over into the English pattern.
    EXPECT_EQ(shown.text, "Hello Ann");
    // The label gets back the left alignment it was made with, and its direction returns to Auto.
    // The right alignment lasts only as long as the right-to-left language.
    EXPECT_EQ(shown.style.align, Align::Left);
    EXPECT_EQ(shown.style.direction, Direction::Auto);
}

TEST_F(LocalizationTest, TheArabicAdapterShapesOnlyWhenArabicIsStored) {
    const std::string arabic = "\u0641\u0627\u0632 Sam";
    const struct {
        const char* stored;  // nullptr: no key
        bool shaped;
    } cases[] = {{"ar", true}, {"en", false}, {"AR", false}, {"ar-EG", false}, {nullptr, false}};
    // The facility stays on English for all rows, so the adapter must go by the stored value and
    // not by the selected language. The match is exact: other letter case or a region suffix does
    // not count as Arabic.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        if (c.stored)
            engine::Prefs::Instance().SetString("selected-locale", c.stored);
        else
            engine::Prefs::Instance().DeleteKey("selected-locale");
        // Each row gets a new label, because the adapter changes direction and alignment and the
        // next row has to start from Auto and Left.
        engine::ui::Text& label = MakeLabel("Name", Align::Left);
        FixArabic& fix = label.gameObject().AddComponent<FixArabic>();
        fix.SetText(arabic);
        EXPECT_EQ(fix.text(), arabic);
        // The renderer shapes the text itself: it stays in logical order either way.
        EXPECT_EQ(label.text, arabic);
        EXPECT_EQ(label.style.direction, c.shaped ? Direction::RightToLeft : Direction::Auto);
        EXPECT_EQ(label.style.align, c.shaped ? Align::Right : Align::Left);
        tw.world().DestroyImmediate(label.gameObject());
        tw.Frames(1);
    }
}

// A figure put on a label after a table text, or written to the label by other code, is
// what the label keeps showing when it is shown again and when the language changes.
TEST_F(LocalizationTest, TheNewestTextOfALabelSurvivesShowingItAndALanguageChange) {
    engine::ui::Text& prize = MakeLabel("Prize");
    Localize(prize, "greet", {"Sam"});
    // Comes after the binding and so takes its place: "Hello Sam" must not return when the label
    // is shown again or the language changes.
    ShowText(prize, "100");
    engine::ui::Text& wins = MakeLabel("Wins");
    ShowText(wins, "-");
    // Bypasses ShowText, so the binding still knows only "-". It has to notice that the label's
    // text has changed since and keep the "5".
    wins.text = "5";  // as a screen that fills its values writes them
    for (engine::ui::Text* label : {&prize, &wins}) label->gameObject().SetActive(false);
    tw.Frames(1);
    for (engine::ui::Text* label : {&prize, &wins}) label->gameObject().SetActive(true);
    EXPECT_EQ(prize.text, "100");
    EXPECT_EQ(wins.text, "5");
    engine::Prefs::Instance().SetString("selected-locale", "ar");
    loc.SelectLocale("ar");
    EXPECT_EQ(prize.text, "100");
    EXPECT_EQ(wins.text, "5");
    // Only the text is left alone. The layout still follows the language, even for a bare figure.
    EXPECT_EQ(wins.style.direction, Direction::RightToLeft);
}

// Measures a text at 10 units a character (code point), so an emoji sequence is wide.
class CountingPainter : public engine::Painter {
 public:
    void DrawImage(const engine::ImageDraw&) override {}
    void DrawRect(engine::Vec2, engine::Vec2, engine::Color, float) override {}
    engine::Vec2 ImageSize(const std::string&) override { return {}; }
    // Style and size are ignored, which keeps the expected widths plain arithmetic: "Samantha" is
    // 8 code points and so 80 units wide, at a fixed height of 20.
    engine::Vec2 MeasureText(const std::string& text, const engine::TextStyle&, float) override {
        // Counting the calls lets a test see whether a second draw measured again.
        ++measured;
        return {10.0f * static_cast<float>(engine::render::DecodeUtf8(text).size()), 20};
    }
    // Keeps only the last text drawn, so a test using this painter should have a single label in
    // the world.
    void DrawText(const engine::TextDraw& draw) override { drawn = draw.text; }
    std::string drawn;
    int measured = 0;
};

TEST_F(LocalizationTest, LongTextsAreShortenedOnceBetweenGraphemeClusters) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 5 code points
    const struct {
        const char* what;
        std::string text;
        float width;
        std::string shown;
    } cases[] = {
        {"fits", "Samantha", 80, "Samantha"},
        {"one character too long", "Samantha", 70, "Sama..."},
        {"shorter than four", "Abc", 10, "Abc"},
        // Cutting by code points would leave "Ab" and two pieces of the family here.
        {"emoji at the cut", "Ab" + family + "cdef", 90, "Ab..."},
        {"emoji kept whole", "Ab" + family + "cdef", 100, "Ab" + family + "..."},
        {"no space before the dots", "Ab cdefgh", 60, "Ab..."},
    };
    // Three dots take 30 units. At 70 that leaves 40, or four letters: "Sama...". At 90 the emoji
    // text has room for six code points, which would split the family, so the cut falls back to
    // "Ab". At 100 there is room for seven, which is "Ab" plus the whole family. At 60 three fit,
    // "Ab" and a space, and the space is dropped. "Abc" needs 30 units and gets 10, yet stays
    // whole, because so short a text is not shortened.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine::GameObject& o = tw.world().CreateObject("Name");
        o.transform().size = {c.width, 40};
        auto& label = o.AddComponent<TextExt>(c.text);
        CountingPainter painter;
        tw.world().Draw(painter);
        EXPECT_EQ(painter.drawn, c.shown);
        EXPECT_EQ(label.text, c.text);
        // The shortened form is kept apart from the label's own text and is empty while the whole
        // text is drawn.
        EXPECT_EQ(label.updatedText, c.shown == c.text ? "" : c.shown);
        // Shortened once: later frames measure nothing and draw the same.
        const int measured = painter.measured;
        tw.world().Draw(painter);
        EXPECT_EQ(painter.measured, measured);
        EXPECT_EQ(painter.drawn, c.shown);
        tw.world().DestroyImmediate(o);
        tw.Frames(1);
    }
}

TEST_F(LocalizationTest, ANewTextAfterAShorteningStartsFromTheWholeText) {
    engine::GameObject& o = tw.world().CreateObject("Name");
    o.transform().size = {70, 40};
    auto& label = o.AddComponent<TextExt>("Samantha");
    // "Hello Al" takes 80 units and the label has 70, so four letters and the dots remain.
    Localize(label, "greet", {"Al"});
    CountingPainter painter;
    tw.world().Draw(painter);
    EXPECT_EQ(painter.drawn, "Hell...");
    // Three letters fit. The old shortened form must be cleared too, or the label would go on
    // drawing "Hell...".
    label.SetText("Lee");
    tw.world().Draw(painter);
    EXPECT_EQ(painter.drawn, "Lee");
    EXPECT_EQ(label.updatedText, "");
    o.transform().size = {200, 40};
    // New arguments bring the bound pattern back over the "Lee" set directly. "Hello Sam" needs 90
    // of the 200 units and is drawn whole, with nothing left of the earlier cut.
    label.gameObject().GetComponent<LocalizedLabel>()->SetArgs({"Sam"});
    tw.world().Draw(painter);
    EXPECT_EQ(painter.drawn, "Hello Sam");
}

TEST(RegionNames, CountriesAreNamedInTheChosenLanguage) {
    EXPECT_EQ(RegionName("PK", "en"), "Pakistan");
    const std::string arabic = RegionName("PK", "ar");
    EXPECT_FALSE(arabic.empty());
    // Searches within the name, so a longer form of the country's name passes as well.
    EXPECT_NE(arabic.find("\u0628\u0627\u0643\u0633\u062a\u0627\u0646"), std::string::npos)
        << arabic;  // باكستان
    // Codes that name no country, have the wrong length or contain something other than letters
    // give an empty name, not the code itself.
    for (const char* bad : {"XX", "P", "PAK", "", "1."})
        EXPECT_EQ(RegionName(bad, "ar"), "") << bad;
    EXPECT_EQ(RegionName("PK", "../x"), "");
}

TEST(StringTables, TheShippedTablesAreReadAndOfferBothLanguages) {
    Localization& loc = Localization::Instance();
    // Takes away any tables set by a test, after which the facility reads the shipped ones. This
    // test does without the fixture because the fixture would put its small tables in.
    loc.UseTables({});
    const auto locales = loc.Locales();
    ASSERT_EQ(locales.size(), 2u);
    EXPECT_EQ(locales[0].code, "en");
    EXPECT_FALSE(locales[0].rightToLeft);
    EXPECT_EQ(locales[1].code, "ar");
    EXPECT_TRUE(locales[1].rightToLeft);
    EXPECT_EQ(locales[1].name, "العربية");
    loc.SelectLocale("ar");
    // Only a difference from the English text is required, so the translation may be reworded. An
    // Arabic entry that went missing would fall back to English and fail here.
    EXPECT_NE(loc.Text("results.win"), "You Win!");
    // Also leaves the shared instance on English for the tests that follow.
    loc.SelectLocale("en");
    EXPECT_EQ(loc.Text("results.win"), "You Win!");
}

}  // namespace
}  // namespace game
