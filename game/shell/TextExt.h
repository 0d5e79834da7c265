#pragma once

// A one-line label that shortens a text too wide for its box to the longest beginning that
// fits followed by "...". The cut falls between grapheme clusters, so an emoji sequence or
// an Arabic letter with its marks is kept whole or dropped whole. The label shortens once
// for a text, size and box; a new text starts again from the whole text. `text` keeps the
// whole text; what is drawn is `updatedText` when it is set.

#include <functional>
#include <string>

#include "engine/ui/Text.h"

namespace game {

class TextExt : public engine::ui::Text {
 public:
    TextExt() { style.wrap = false; }
    explicit TextExt(std::string value, engine::TextStyle textStyle = {})
        : Text(std::move(value), textStyle) {
        style.wrap = false;
    }

    // The shortened text drawn in place of `text`; empty while the whole text fits.
    std::string updatedText;

 protected:
    void Draw(engine::Painter& painter) override;

 private:
    std::string shortenedFrom_;
    float widthFor_ = -1;
    engine::TextStyle styleFor_;
};

// `text` shortened to fit `width` as measured by `measure`: unchanged when it fits or has
// fewer than four characters, else its longest beginning (whole grapheme clusters, at
// least one) that fits with "..." after it.
std::string ShortenToFit(const std::string& text, float width,
                         const std::function<float(const std::string&)>& measure);

}  // namespace game
