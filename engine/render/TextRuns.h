#pragma once

// The font-independent steps of laying out a text: UTF-8 decoding, the <b> markup, which of
// the three faces a character is drawn with, bidirectional levels and the visual order of
// runs. The SDL painter does the measuring and drawing on top of these.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Painter.h"

namespace engine::render {

enum class FontFace { Latin, Arabic, Emoji };

struct StyledChar {
    char32_t cp;
    bool bold;
};

// Decodes UTF-8; a malformed byte becomes U+FFFD and decoding goes on with the next byte.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);

// Characters with their weight. With `richText`, "<b>" and "</b>" switch bold on and off
// and are dropped; every other "<" is text. Without it, the text is taken as it stands.
std::vector<StyledChar> ParseMarkup(std::string_view utf8, bool richText, bool bold);

bool IsArabicLetter(char32_t cp);
bool IsEmoji(char32_t cp);
// Characters that belong to whichever run surrounds them: spaces, punctuation, joiners,
// variation selectors and skin-tone modifiers.
bool IsRunNeutral(char32_t cp);

// The face each character is drawn with. `provides(face, cp)` says whether a face has a
// glyph for the character; a character no face has is drawn with the Latin face.
template <typename Provides>
std::vector<FontFace> ChooseFaces(std::u32string_view text, Provides&& provides) {
    std::vector<FontFace> faces(text.size(), FontFace::Latin);
    std::vector<bool> decided(text.size(), false);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t cp = text[i];
        if (IsRunNeutral(cp)) continue;
        decided[i] = true;
        if (IsEmoji(cp) && provides(FontFace::Emoji, cp))
            faces[i] = FontFace::Emoji;
        else if (IsArabicLetter(cp) && provides(FontFace::Arabic, cp))
            faces[i] = FontFace::Arabic;
        else if (provides(FontFace::Latin, cp))
            faces[i] = FontFace::Latin;
        else if (provides(FontFace::Arabic, cp))
            faces[i] = FontFace::Arabic;
        else if (provides(FontFace::Emoji, cp))
            faces[i] = FontFace::Emoji;
    }
    // Neutral characters join the run before them (or after them at the start), as long as
    // that face can draw them; joiners and selectors always stay with their emoji.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (decided[i]) continue;
        std::size_t j = i;
        while (j > 0 && !decided[j - 1]) --j;
        FontFace around = FontFace::Latin;
        bool found = false;
        if (j > 0) {
            around = faces[j - 1];
            found = true;
        } else {
            for (std::size_t k = i; k < text.size(); ++k)
                if (decided[k]) {
                    around = faces[k];
                    found = true;
                    break;
                }
        }
        const char32_t cp = text[i];
        // A face that has the character, Latin first; Latin when none has it.
        auto anyFace = [&] {
            for (FontFace f : {FontFace::Latin, FontFace::Arabic, FontFace::Emoji})
                if (provides(f, cp)) return f;
            return FontFace::Latin;
        };
        const bool joiner = cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) ||
                            (cp >= 0x1F3FB && cp <= 0x1F3FF) || cp == 0x20E3;
        // Emoji fonts carry spaces and digits with emoji-sized advances; only joiners and
        // selectors stay with an emoji, anything else goes to the text face.
        if (found && around == FontFace::Emoji && !joiner) {
            faces[i] = FontFace::Latin;
            for (std::size_t k = j; k-- > 0;)
                if (faces[k] != FontFace::Emoji) {
                    faces[i] = faces[k];
                    break;
                }
            if (!provides(faces[i], cp)) faces[i] = anyFace();
        } else if (found && (joiner || provides(around, cp))) {
            faces[i] = around;
        } else {
            // An Arabic question mark after a Latin name has no glyph in the Latin face.
            faces[i] = anyFace();
        }
    }
    return faces;
}

enum class BaseDirection { Auto, LeftToRight, RightToLeft };

// The paragraph direction a text style asks for.
inline BaseDirection BaseOf(TextStyle::Direction direction) {
    switch (direction) {
        case TextStyle::Direction::LeftToRight:
            return BaseDirection::LeftToRight;
        case TextStyle::Direction::RightToLeft:
            return BaseDirection::RightToLeft;
        case TextStyle::Direction::Auto:
            break;
    }
    return BaseDirection::Auto;
}

// Bidirectional embedding levels of one paragraph (no line breaks inside), by FriBidi; even
// levels run left to right, odd ones right to left. The paragraph's direction is `base`, or
// with Auto that of its first strong character; `rtlBase` tells which it was.
std::vector<int> BidiLevels(std::u32string_view paragraph, bool* rtlBase,
                            BaseDirection base = BaseDirection::Auto);

// The paragraph's characters in the order they appear on screen from left to right: its
// right-to-left runs reversed (mirrored brackets are not swapped). Drawing keeps each
// run's logical text and lets the shaper order its letters; this is the same order.
std::u32string VisualText(std::u32string_view paragraph, BaseDirection base);

// The caret's places on one line from left to right: for each boundary between characters
// in visual order (0 to text.size()), the logical caret position (characters before it) a
// caret drawn there stands for. The paragraph's leading edge is 0 and its trailing edge is
// text.size(); inside, a boundary belongs to the character on its left (after it when that
// runs left to right, before it when right to left). Arrow keys step through these.
std::vector<std::size_t> VisualCaretStops(std::u32string_view text, BaseDirection base);

// Where a text may be cut without splitting a user-perceived character (an emoji sequence,
// a letter with its marks): the offsets, in characters, of every grapheme cluster boundary
// from 0 to text.size().
std::vector<std::size_t> GraphemeBoundaries(std::u32string_view text);

// The visual order of a line's runs, left to right, given each run's level (rule L2 of the
// bidirectional algorithm: reverse every sequence at or above each odd level).
std::vector<std::size_t> VisualOrder(const std::vector<int>& runLevels);

}  // namespace engine::render
