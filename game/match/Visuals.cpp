/*
 * Turns the current fields of a label or picture into at most one painter call per draw, reading
 * centre, size and rotation from the object's transform each time.
 */
#include "game/match/Visuals.h"

#include "engine/core/GameObject.h"

namespace game {

void Label::Draw(engine::Painter& painter) {
    if (text.empty()) return;
    const engine::Transform& t = transform();
    engine::TextDraw d;
    d.text = text;
    d.style = style;
    d.center = t.WorldCenter();
    d.size = t.WorldSize();
    d.rotationDegrees = t.rotation();
    painter.DrawText(d);
}

void Picture::Draw(engine::Painter& painter) {
    const engine::Transform& t = transform();
    // Without a sprite the fill settings have no effect, and a fully transparent colour skips the
    // painter call altogether.
    if (sprite.empty()) {
        if (color.a > 0) painter.DrawRect(t.WorldCenter(), t.WorldSize(), color, t.rotation());
        return;
    }
    engine::ImageDraw d;
    d.sprite = sprite;
    d.center = t.WorldCenter();
    d.size = t.WorldSize();
    d.rotationDegrees = t.rotation();
    d.color = color;
    d.fillAmount = fillAmount;
    d.fill = radial ? engine::ImageDraw::Fill::Radial : engine::ImageDraw::Fill::None;
    painter.DrawImage(d);
}

}  // namespace game
