/*
 * Draws a label's string by packing its world rectangle, scaled style and combined opacity into
 * one TextDraw.
 */
#include "engine/ui/Text.h"

#include <cmath>

#include "engine/core/GameObject.h"

namespace engine::ui {

TextStyle Text::DrawnStyle() const {
    TextStyle s = style;
    s.color = style.color * DrawnColor();
    // Opacity travels separately in TextDraw, so the style's colour stays opaque and alpha is not
    // carried twice.
    s.color.a = 1;
    // A mirrored object has a negative scale, but the size must not be negative.
    s.size = style.size * std::abs(transform().lossyScale().y);
    return s;
}

void Text::Draw(Painter& painter) {
    DrawString(painter, text);
}

void Text::DrawString(Painter& painter, const std::string& shown) {
    if (shown.empty()) return;
    const float alpha = style.color.a * DrawnColor().a;
    if (alpha <= 0) return;
    TextDraw d;
    d.text = shown;
    d.style = DrawnStyle();
    d.center = transform().WorldCenter();
    d.size = transform().WorldSize();
    d.rotationDegrees = transform().rotation();
    d.alpha = alpha;
    painter.DrawText(d);
}

}  // namespace engine::ui
