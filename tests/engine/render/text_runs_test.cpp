#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/TextRuns.h"

using namespace engine::render;

namespace {

std::string Bolds(const std::vector<StyledChar>& chars) {
    std::string out;
    for (auto& c : chars) out += c.bold ? 'B' : '.';
    return out;
}

std::u32string Plain(const std::vector<StyledChar>& chars) {
    std::u32string out;
    for (auto& c : chars) out += c.cp;
    return out;
}

}  // namespace

TEST(Markup, BoldTagsOnlyInRichText) {
    struct Case {
        const char* text;
        bool rich;
        std::u32string plain;
        std::string bolds;
    };
    const Case cases[] = {
        {"<b>ID</b>:7", true, U"ID:7", "BB.."},
        {"<b>ID</b>:7", false, U"<b>ID</b>:7", "..........."},
        {"a<b>b<b>c</b>d</b>e", true, U"abcde", ".BBB."},
        {"<b>open", true, U"open", "BBBB"},
        {"x</b>y", true, U"xy", ".."},
        {"<i>no</i> <B>", true, U"<i>no</i> <B>", "............."},
    };
    for (const auto& c : cases) {
        const auto chars = ParseMarkup(c.text, c.rich, false);
        EXPECT_EQ(Plain(chars), c.plain) << c.text;
        EXPECT_EQ(Bolds(chars), c.bolds) << c.text;
    }
}

TEST(Utf8, MalformedBytesBecomeReplacementCharacters) {
    EXPECT_EQ(DecodeUtf8("a\xC3\xA9"), U"a\u00E9");
    EXPECT_EQ(DecodeUtf8("\xF0\x9F\x8E\xB2"), U"\U0001F3B2");
    EXPECT_EQ(DecodeUtf8("a\xC3"), U"a\uFFFD");                      // cut short
    EXPECT_EQ(DecodeUtf8("\xC0\xAF"), U"\uFFFD\uFFFD");              // overlong
    EXPECT_EQ(DecodeUtf8("\xED\xA0\x80z"), U"\uFFFD\uFFFD\uFFFDz");  // surrogate
    EXPECT_EQ(EncodeUtf8(DecodeUtf8("m\xD9\x85\xF0\x9F\x8E\xB2")), "m\xD9\x85\xF0\x9F\x8E\xB2");
}

TEST(Faces, EachRunGetsAFaceThatHasItsGlyphs) {
    // Latin has no Arabic letters; the emoji face has emoji (and, like the real font, also
    // spaces and digits, which must still go to the text around them).
    auto provides = [](FontFace f, char32_t cp) {
        switch (f) {
            case FontFace::Latin:
                return cp < 0x0600;
            case FontFace::Arabic:
                return (cp >= 0x0600 && cp < 0x0700) || cp == U' ' || cp == U'!';
            case FontFace::Emoji:
                return cp >= 0x1F000 || cp == U' ' || cp == 0x200D || (cp >= U'0' && cp <= U'9');
        }
        return false;
    };
    const std::u32string text = U"Hi \U0001F3B2 1 \u0645\u0631! x\u200D";
    const auto faces = ChooseFaces(text, provides);
    std::string got;
    for (auto f : faces) got += f == FontFace::Latin ? 'L' : f == FontFace::Arabic ? 'A' : 'E';
    // The space and "!" after the Arabic word stay Arabic; the joiner stays with its letter.
    EXPECT_EQ(got, "LLLELLLAAAALL");
    // Arabic punctuation after a Latin word goes to the face that has it, not to tofu.
    const auto question = ChooseFaces(U"Quorlan\u061F ok", provides);
    EXPECT_EQ(question[7], FontFace::Arabic);
    EXPECT_EQ(question[8], FontFace::Latin);
}

TEST(Bidi, ArabicRunsReadRightToLeftInsideLatinText) {
    bool rtl = true;
    const auto levels = BidiLevels(U"ab \u0645\u0631 cd", &rtl);
    EXPECT_FALSE(rtl);
    EXPECT_EQ(levels, (std::vector<int>{0, 0, 0, 1, 1, 0, 0, 0}));
    const auto arabicFirst = BidiLevels(U"\u0645\u0631 12", &rtl);
    EXPECT_TRUE(rtl);
    EXPECT_EQ(arabicFirst, (std::vector<int>{1, 1, 1, 2, 2}));
}

TEST(Bidi, VisualOrderReversesRightToLeftRuns) {
    struct Case {
        std::vector<int> levels;
        std::vector<std::size_t> order;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 1, 2}},
        {{0, 1, 1, 0}, {0, 2, 1, 3}},
        {{1, 1, 1}, {2, 1, 0}},
        // Numbers inside Arabic text keep their own order inside the reversed run.
        {{1, 2, 1}, {2, 1, 0}},
        {{1, 2, 2, 1}, {3, 1, 2, 0}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(VisualOrder(c.levels), c.order);
}

namespace {
// The characters of `s` in reverse: how a right-to-left word appears on screen read from
// the left.
std::u32string Rev(std::u32string s) {
    return {s.rbegin(), s.rend()};
}
}  // namespace

TEST(Bidi, MixedArabicLatinAndDigitsComeOutInVisualOrder) {
    const std::u32string won = U"\u0641\u0627\u0632";                      // فاز
    const std::u32string entry = U"\u0627\u0644\u062f\u062e\u0648\u0644";  // الدخول
    const std::u32string room =
        U"\u0631\u0645\u0632 \u0627\u0644\u063a\u0631\u0641\u0629";  // رمز الغرفة
    const std::u32string coins = U"\u0639\u0645\u0644\u0629";        // عملة
    using D = BaseDirection;
    struct Case {
        std::u32string logical;
        D base;
        std::u32string visual;
    };
    const Case cases[] = {
        // A Latin name first in an Arabic sentence: only a right-to-left paragraph puts the
        // name on the right, where the sentence starts.
        {U"Sam " + won, D::RightToLeft, Rev(won) + U" Sam"},
        {U"Sam " + won, D::Auto, U"Sam " + Rev(won)},
        // A grouped amount and a room code keep their digits' order and stay in place.
        {entry + U" 12,500", D::RightToLeft, U"12,500 " + Rev(entry)},
        {room + U": 1234567", D::RightToLeft, U"1234567 :" + Rev(room)},
        // A number between two Arabic words, then a Latin name at the end.
        {won + U" 5000 " + coins + U" Sam", D::RightToLeft,
         U"Sam " + Rev(coins) + U" 5000 " + Rev(won)},
        // English text is left as it is written.
        {U"Room 1234567", D::RightToLeft, U"Room 1234567"},
        {U"Room 1234567", D::Auto, U"Room 1234567"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeUtf8(VisualText(c.logical, c.base)), EncodeUtf8(c.visual))
            << EncodeUtf8(c.logical);
    }
}

TEST(Graphemes, CutsFallBetweenUserPerceivedCharacters) {
    struct Case {
        std::u32string text;
        std::vector<std::size_t> cuts;
    };
    const Case cases[] = {
        {U"", {0}},
        {U"ab", {0, 1, 2}},
        // Family emoji joined by zero-width joiners, then a flag of two regional indicators.
        {U"a\U0001F468\u200D\U0001F469\u200D\U0001F467b", {0, 1, 6, 7}},
        {U"\U0001F1F8\U0001F1E6!", {0, 2, 3}},
        // An Arabic letter with its vowel mark stays one piece.
        {U"\u0645\u064E\u0631", {0, 2, 3}},
        // A thumbs-up with a skin tone.
        {U"\U0001F44D\U0001F3FDx", {0, 2, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(GraphemeBoundaries(c.text), c.cuts) << EncodeUtf8(c.text);
}

TEST(Bidi, CaretStopsRunLeftToRightOnScreen) {
    using D = BaseDirection;
    struct Case {
        std::u32string text;
        D base;
        std::vector<std::size_t> stops;
    };
    const Case cases[] = {
        {U"", D::Auto, {0}},
        {U"abc", D::Auto, {0, 1, 2, 3}},
        // Arabic reads from the right: the left edge is the end of the text.
        {U"\u0645\u0631\u062d", D::Auto, {3, 2, 1, 0}},
        // A number inside Arabic keeps its digits' order.
        {U"\u0645 12", D::RightToLeft, {4, 3, 4, 1, 0}},
        // An Arabic word after a Latin one: the caret walks it backwards.
        {U"ab \u0645\u0631", D::Auto, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisualCaretStops(c.text, c.base), c.stops) << EncodeUtf8(c.text);
}
