#pragma once

// What pictures and texts have in common: a colour, whether they catch the pointer, and a
// tint that a button lays over its graphic for its pressed and disabled looks. Both fade
// with the alpha of the groups and animators above them.

#include "engine/core/Component.h"
#include "engine/core/Math.h"

namespace engine {
class GameObject;
}

namespace engine::ui {

// A component that fades its object and everything under it.
class AlphaSource {
 public:
    virtual ~AlphaSource() = default;
    virtual float AlphaFactor() const = 0;
};

// The product of the alpha of every active AlphaSource on the object and its parents.
float HierarchyAlpha(const GameObject& object);

class Graphic : public Component {
 public:
    Color color = Color::White();
    // When set, the graphic catches taps: they stop here and go to the nearest object (this
    // one or a parent) that handles them, never to what is drawn below.
    bool raycastTarget = true;

    // Set by a button for its pressed and disabled looks; multiplies `color`.
    void SetStateTint(Color tint) { stateTint_ = tint; }
    Color stateTint() const { return stateTint_; }
    // The colour as drawn this frame: colour, state tint and the alpha of the hierarchy.
    Color DrawnColor() const;

    bool BlocksPointer() const override { return raycastTarget; }

 private:
    Color stateTint_ = Color::White();
};

}  // namespace engine::ui
