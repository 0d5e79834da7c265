#pragma once

// What components draw through. The engine's renderer implements it with SDL; headless
// tests that never look at pixels use NullPainter. Positions are in canvas units.

#include <string>

#include "engine/core/Math.h"

namespace engine {

// One picture drawn into a rotated rectangle. `sprite` names a picture file under the
// asset folder, for example "art/board/board.png".
struct ImageDraw {
    std::string sprite;
    Vec2 center;
    Vec2 size;
    float rotationDegrees = 0;
    Color color = Color::White();
    // Radial fill: 1 draws the whole picture; less draws a clockwise pie from the top.
    float fillAmount = 1;
    enum class Fill { None, Radial, Horizontal, Vertical } fill = Fill::None;
    // Drawn mirrored left to right (a row laid out for a right-to-left language).
    bool flipX = false;
    bool operator==(const ImageDraw&) const = default;
};

struct TextStyle {
    float size = 28;
    Color color = Color::White();
    bool bold = false;
    enum class Align { Left, Center, Right } align = Align::Center;
    enum class VAlign { Top, Middle, Bottom } valign = VAlign::Middle;
    bool wrap = true;
    // Markup (<b>…</b>) is honoured only where the game itself writes it, never in text
    // that came from another player.
    bool richText = false;
    // The paragraph's own direction. Auto takes it from the first strong letter; a label
    // showing a right-to-left language sets RightToLeft, so that a line starting with a
    // Latin name or a number still reads from the right.
    enum class Direction { Auto, LeftToRight, RightToLeft } direction = Direction::Auto;
    bool operator==(const TextStyle&) const = default;
};

struct TextDraw {
    std::string text;  // UTF-8, logical order
    TextStyle style;
    Vec2 center;
    Vec2 size;  // the box the text is laid out in
    float rotationDegrees = 0;
    float alpha = 1;
    bool operator==(const TextDraw&) const = default;
};

class Painter {
 public:
    virtual ~Painter() = default;
    virtual void DrawImage(const ImageDraw& draw) = 0;
    virtual void DrawText(const TextDraw& draw) = 0;
    // A filled rounded rectangle, for placeholders and plain panels.
    virtual void DrawRect(Vec2 center, Vec2 size, Color color, float rotationDegrees = 0) = 0;
    // Picture size in canvas units (pixels / 2, as pictures are made at twice the canvas
    // density); zero when unknown.
    virtual Vec2 ImageSize(const std::string& sprite) = 0;
    virtual Vec2 MeasureText(const std::string& text, const TextStyle& style, float maxWidth) = 0;
};

class NullPainter final : public Painter {
 public:
    void DrawImage(const ImageDraw&) override {}
    void DrawText(const TextDraw&) override {}
    void DrawRect(Vec2, Vec2, Color, float) override {}
    Vec2 ImageSize(const std::string&) override { return {}; }
    Vec2 MeasureText(const std::string& text, const TextStyle& style, float) override {
        return {static_cast<float>(text.size()) * style.size * 0.5f, style.size};
    }
};

}  // namespace engine
