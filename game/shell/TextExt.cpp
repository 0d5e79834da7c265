/*
 * Fits one line of text into its box and remembers the result between draws. Draw calls
 * ShortenToFit only when the text, box width, font size or boldness differs from the last fitting.
 */
#include "game/shell/TextExt.h"

#include <cmath>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/render/TextRuns.h"

namespace game {

namespace {
constexpr const char* kEllipsis = "...";
}

std::string ShortenToFit(const std::string& text, float width,
                         const std::function<float(const std::string&)>& measure) {
    if (measure(text) <= width) return text;
    const std::u32string chars = engine::render::DecodeUtf8(text);
    const std::vector<std::size_t> cuts = engine::render::GraphemeBoundaries(chars);
    const std::size_t clusters = cuts.size() - 1;
    if (clusters < 4) return text;
    auto withDots = [&](std::size_t keep) {
        // Trailing spaces go before the dots, so "Anna M" cut after five clusters gives "Anna...",
        // not "Anna ...".
        std::u32string head = chars.substr(0, cuts[keep]);
        while (!head.empty() && (head.back() == U' ' || head.back() == 0x00A0)) head.pop_back();
        return engine::render::EncodeUtf8(head) + kEllipsis;
    };
    // The longest beginning that fits: widths grow with the number of clusters kept.
    std::size_t lo = 1;
    std::size_t hi = clusters - 1;
    while (lo < hi) {
        // Rounding up keeps the search moving: with lo 5 and hi 6, rounding down would try 5 for
        // ever.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (measure(withDots(mid)) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // A single cluster is never measured, so it is returned even when too wide.
    return withDots(lo);
}

void TextExt::Draw(engine::Painter& painter) {
    const engine::TextStyle drawn = DrawnStyle();
    const float width = transform().WorldSize().x;
    // The starting widthFor_ of -1 matches no real box, which forces a fitting on the first draw.
    if (text != shortenedFrom_ || width != widthFor_ || drawn.size != styleFor_.size ||
        drawn.bold != styleFor_.bold) {
        shortenedFrom_ = text;
        widthFor_ = width;
        styleFor_ = drawn;
        const std::string fitted = ShortenToFit(
            text, width, [&](const std::string& t) { return painter.MeasureText(t, drawn, 0).x; });
        updatedText = fitted == text ? std::string() : fitted;
    }
    DrawString(painter, updatedText.empty() ? text : updatedText);
}

}  // namespace game
