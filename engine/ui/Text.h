#pragma once

// A text laid out in its object's rectangle. <b> markup is honoured only when the style's
// richText is set, which the game does for texts it writes itself, never for a text that
// came from another player.

#include <string>

#include "engine/ui/Graphic.h"

namespace engine::ui {

class Text : public Graphic {
 public:
    Text() { raycastTarget = false; }
    explicit Text(std::string value, TextStyle textStyle = {})
        : text(std::move(value)), style(textStyle) {
        raycastTarget = false;
    }

    std::string text;
    // Size, colour, alignment, wrapping and markup. The colour drawn is the style's colour
    // times the Graphic's `color` (white unless set), so either may be used to colour it.
    TextStyle style;

    void SetText(std::string value) { text = std::move(value); }

    // The style as drawn: the size follows the object's vertical scale.
    TextStyle DrawnStyle() const;

 protected:
    void Draw(Painter& painter) override;
    // Draws `shown` in this label's box and style (a label kind may show another text than
    // the one it holds).
    void DrawString(Painter& painter, const std::string& shown);
};

}  // namespace engine::ui
