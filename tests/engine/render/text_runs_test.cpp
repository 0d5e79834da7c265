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
