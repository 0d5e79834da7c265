#pragma once

// A picture filling its object's rectangle: a sprite from the asset folder, tinted by its
// colour, optionally keeping the picture's proportions, optionally filled only in part (a
// clockwise pie from the top for timers, or from the left or the bottom for bars). Without a
// sprite it draws a plain rectangle in its colour.

#include <string>

#include "engine/ui/Graphic.h"

namespace engine::ui {

class Image : public Graphic {
 public:
    using FillMethod = ImageDraw::Fill;

    Image() = default;
    explicit Image(std::string spriteName, Color tint = Color::White())
        : sprite(std::move(spriteName)) {
        color = tint;
    }

    std::string sprite;
    bool preserveAspect = false;
    FillMethod fillMethod = FillMethod::None;
    float fillAmount = 1;
    // Mirrors the picture left to right.
    bool flipX = false;

    // The rectangle drawn, after keeping the picture's proportions when asked.
    Vec2 DrawnSize(Painter& painter) const;

 protected:
    void Draw(Painter& painter) override;
};

}  // namespace engine::ui
