/*
 * Draws a sprite at its object's centre, sized to the rectangle or scaled to fit inside it.
 */
#include "engine/ui/Image.h"

#include <algorithm>

#include "engine/core/GameObject.h"

namespace engine::ui {

Vec2 Image::DrawnSize(Painter& painter) const {
    const Vec2 box = transform().WorldSize();
    if (!preserveAspect || sprite.empty()) return box;
    const Vec2 natural = painter.ImageSize(sprite);
    if (natural.x <= 0 || natural.y <= 0) return box;
    // The smaller ratio keeps the picture inside the box: 100 x 50 in 200 x 200 takes 2, not 4,
    // and draws 200 x 100.
    const float scale = std::min(box.x / natural.x, box.y / natural.y);
    return natural * scale;
}

void Image::Draw(Painter& painter) {
    const Color c = DrawnColor();
    if (c.a <= 0) return;
    ImageDraw d;
    d.sprite = sprite;
    d.center = transform().WorldCenter();
    d.size = DrawnSize(painter);
    d.rotationDegrees = transform().rotation();
    d.color = c;
    d.fill = fillMethod;
    d.fillAmount = fillAmount;
    d.flipX = flipX;
    painter.DrawImage(d);
}

}  // namespace engine::ui
