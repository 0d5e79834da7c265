/*
 * Turns UTF-8 text into what a layout or a caret needs: characters with a bold flag, script
 * classes, bidi levels, left-to-right drawing order, and places where text may be cut. Levels come
 * from FriBidi and cuts from ICU, while the reordering is done here. BidiLevels feeds VisualOrder,
 * and VisualText and VisualCaretStops are built on that pair. Offsets count code points of the
 * decoded text, not bytes, and no call leaves state behind for the next one.
 */
#include "engine/render/TextRuns.h"

#include "engine/core/Utf8.h"

#include <fribidi.h>
#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace engine::render {

// The loop has no step of its own: NextCodePoint moves `i` on. What it can't decode becomes
// U+FFFD, so bad input still yields a character.
std::u32string DecodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        out.push_back(NextCodePoint(text, i).value_or(0xFFFD));
    return out;
}

std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        // Surrogates and values past U+10FFFF have no UTF-8 form; replacing them first keeps the
        // output valid and the four branches below complete.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Tags are dropped from the result, so its indices don't match the source once a tag was read.
// Only the exact lowercase forms count; any other `<` stays as text. An unclosed tag holds to the
// end.
std::vector<StyledChar> ParseMarkup(std::string_view utf8, bool richText, bool bold) {
    std::vector<StyledChar> out;
    const std::u32string text = DecodeUtf8(utf8);
    out.reserve(text.size());
    int depth = 0;
    static const std::u32string kOpen = U"<b>";
    static const std::u32string kClose = U"</b>";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (richText && text[i] == U'<') {
            const std::u32string_view rest = std::u32string_view(text).substr(i);
            if (rest.starts_with(kOpen)) {
                ++depth;
                // One less than the tag's length, as the loop's ++i takes the last character.
                i += kOpen.size() - 1;
                continue;
            }
            if (rest.starts_with(kClose)) {
                // A stray closing tag is swallowed, but must not push the depth below zero, or the
                // next opening tag would have no effect.
                if (depth > 0) --depth;
                i += kClose.size() - 1;
                continue;
            }
        }
        out.push_back({text[i], bold || depth > 0});
    }
    return out;
}

// Tests whole blocks, so Arabic digits, marks and punctuation pass too, not just letters.
bool IsArabicLetter(char32_t cp) {
    return (cp >= 0x0600 && cp <= 0x06FF) || (cp >= 0x0750 && cp <= 0x077F) ||
           (cp >= 0x0870 && cp <= 0x08FF) || (cp >= 0xFB50 && cp <= 0xFDFF) ||
           (cp >= 0xFE70 && cp <= 0xFEFF);
}

bool IsEmoji(char32_t cp) {
    return (cp >= 0x1F000 && cp <= 0x1FAFF) || (cp >= 0x2600 && cp <= 0x27BF) ||
           (cp >= 0x1F1E6 && cp <= 0x1F1FF) || cp == 0x2B50 || cp == 0x2B55 ||
           (cp >= 0x2B05 && cp <= 0x2B07) || cp == 0x231A || cp == 0x231B || cp == 0x23F0 ||
           cp == 0x23F3 || (cp >= 0x23E9 && cp <= 0x23EC);
}

// Overlaps the two tests above: the skin tones U+1F3FB to U+1F3FF are also IsEmoji, and the Arabic
// comma is also IsArabicLetter. The order in which a caller asks therefore matters.
bool IsRunNeutral(char32_t cp) {
    if (cp == U' ' || cp == 0x00A0 || cp == U'\t') return true;
    if (cp == 0x200D || cp == 0x200C || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0x20E3) return true;
    if (cp >= 0x1F3FB && cp <= 0x1F3FF) return true;
    if (cp < 0x80) {
        // ASCII punctuation and digits: Latin or Arabic text alike use them.
        return (cp >= U'!' && cp <= U'/') || (cp >= U':' && cp <= U'@') ||
               (cp >= U'[' && cp <= U'`') || (cp >= U'{' && cp <= U'~') ||
               (cp >= U'0' && cp <= U'9');
    }
    return cp == 0x060C || cp == 0x061B || cp == 0x061F;  // Arabic comma, semicolon, question
}

// One level per character: even reads left to right, odd right to left. `rtlBase` may be null.
// Empty text, or a failure in FriBidi, gives false there whatever `direction` asked for, with all
// levels 0 on failure.
std::vector<int> BidiLevels(std::u32string_view paragraph, bool* rtlBase, BaseDirection direction) {
    const auto n = static_cast<FriBidiStrIndex>(paragraph.size());
    std::vector<int> levels(paragraph.size(), 0);
    if (rtlBase) *rtlBase = false;
    if (n == 0) return levels;
    std::vector<FriBidiChar> chars(paragraph.begin(), paragraph.end());
    std::vector<FriBidiCharType> types(paragraph.size());
    std::vector<FriBidiBracketType> brackets(paragraph.size());
    std::vector<FriBidiLevel> raw(paragraph.size());
    fribidi_get_bidi_types(chars.data(), n, types.data());
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    // FRIBIDI_PAR_ON lets the text's first strong character decide; the call below writes the
    // resolved direction back into `base`, which is why it is read only afterwards.
    FriBidiParType base = direction == BaseDirection::RightToLeft   ? FRIBIDI_PAR_RTL
                          : direction == BaseDirection::LeftToRight ? FRIBIDI_PAR_LTR
                                                                    : FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, raw.data()) ==
        0)
        return levels;
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = raw[i];
    if (rtlBase) *rtlBase = FRIBIDI_IS_RTL(base);
    return levels;
}

// Returns the logical index of each run from left to right. From the highest level down to the
// lowest odd one, every stretch at or above that level is reversed. Levels {1, 2, 2, 1} go from 0
// 1 2 3 to 0 2 1 3 at level 2, then to 3 1 2 0 at level 1: the inner pair, turned twice, reads
// forwards again.
std::vector<std::size_t> VisualOrder(const std::vector<int>& runLevels) {
    std::vector<std::size_t> order(runLevels.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (runLevels.empty()) return order;
    const int highest = *std::max_element(runLevels.begin(), runLevels.end());
    // With no odd level this stays above `highest`, so the loop below never runs and the order is
    // left alone.
    int lowestOdd = highest + 1;
    for (int l : runLevels)
        if (l % 2 == 1) lowestOdd = std::min(lowestOdd, l);
    for (int level = highest; level >= lowestOdd; --level) {
        std::size_t i = 0;
        while (i < order.size()) {
            if (runLevels[order[i]] < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < order.size() && runLevels[order[j]] >= level) ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                         order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    return order;
}

// Only reorders: characters are copied as they are, without mirroring brackets or joining letters.
std::u32string VisualText(std::u32string_view paragraph, BaseDirection base) {
    // Each character is a run of its own here.
    std::u32string visual;
    for (std::size_t i : VisualOrder(BidiLevels(paragraph, nullptr, base))) visual += paragraph[i];
    return visual;
}

// Offsets where text may be cut without splitting a visible character, ascending, with 0 and the
// text's size always among them; empty text gives just 0.
std::vector<std::size_t> GraphemeBoundaries(std::u32string_view text) {
    // ICU works on UTF-16; `startOf[u]` maps a UTF-16 offset back to a character offset.
    std::vector<UChar> utf16;
    std::vector<std::size_t> startOf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto cp = static_cast<UChar32>(text[i]);
        startOf.push_back(i);
        if (cp > 0xFFFF && cp <= 0x10FFFF) {
            utf16.push_back(U16_LEAD(cp));
            // A pair takes two UTF-16 units, so its character is entered twice. For a, an emoji, b
            // the map is 0 1 1 2 3, and ICU's boundaries 0 1 3 4 become 0 1 2 3.
            startOf.push_back(i);
            utf16.push_back(U16_TRAIL(cp));
        } else {
            utf16.push_back(cp > 0xFFFF ? 0xFFFD : static_cast<UChar>(cp));
        }
    }
    // ICU's last boundary is the end of the text, one past the last unit, and needs an entry too.
    startOf.push_back(text.size());
    std::vector<std::size_t> cuts;
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it =
        ubrk_open(UBRK_CHARACTER, "", utf16.data(), static_cast<int32_t>(utf16.size()), &status);
    if (U_FAILURE(status) || it == nullptr) {
        // Without the break rules every character boundary is offered.
        for (std::size_t i = 0; i <= text.size(); ++i) cuts.push_back(i);
        return cuts;
    }
    for (int32_t at = ubrk_first(it); at != UBRK_DONE; at = ubrk_next(it))
        cuts.push_back(startOf[static_cast<std::size_t>(at)]);
    ubrk_close(it);
    if (cuts.empty() || cuts.front() != 0) cuts.insert(cuts.begin(), 0);
    if (cuts.back() != text.size()) cuts.push_back(text.size());
    return cuts;
}

// The logical offset for each of the n + 1 caret places, from left to right. Three right-to-left
// characters give 3 2 1 0. In mixed text an offset can appear twice: levels 0 1 1 0 in a
// left-to-right paragraph give 0 1 2 1 4.
std::vector<std::size_t> VisualCaretStops(std::u32string_view text, BaseDirection base) {
    const std::size_t n = text.size();
    bool rtl = false;
    const std::vector<int> levels = BidiLevels(text, &rtl, base);
    // The logical index of each visual slot.
    const std::vector<std::size_t> logicalAt = VisualOrder(levels);
    std::vector<std::size_t> stops(n + 1);
    for (std::size_t k = 1; k < n; ++k) {
        const std::size_t left = logicalAt[k - 1];
        // The caret sits at the right edge of the character on its left: that is the character's
        // end when it reads left to right, its start otherwise.
        stops[k] = levels[left] % 2 == 0 ? left + 1 : left;
    }
    // The outer edges follow the paragraph's direction, not the character next to them. For empty
    // text both lines write the same element, 0.
    stops[0] = rtl ? n : 0;
    stops[n] = rtl ? 0 : n;
    return stops;
}

}  // namespace engine::render
