#pragma once

// The two plain drawables the match screen is built from: a text label and a picture.
// They draw through the engine's painter into their object's rectangle.

#include <functional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Painter.h"

namespace game {

class Label : public engine::Component {
 public:
    std::string text;
    engine::TextStyle style;

 protected:
    void Draw(engine::Painter& painter) override;
};

class Picture : public engine::Component {
 public:
    std::string sprite;  // empty: a plain rectangle in `color`
    engine::Color color = engine::Color::White();
    float fillAmount = 1;
    bool radial = false;
    // Whether the picture takes taps away from what lies below it.
    bool raycastTarget = false;

    bool BlocksPointer() const override { return raycastTarget; }

 protected:
    void Draw(engine::Painter& painter) override;
};

// A tap target that runs an action, for the match screen's buttons.
class TapTarget : public engine::Component {
 public:
    std::function<void()> onClick;
    bool interactable = true;
    bool HandlesPointer() const override { return interactable; }
    void Click() {
        if (interactable && onClick) onClick();
    }

 protected:
    void OnTap() override { Click(); }
};

}  // namespace game
