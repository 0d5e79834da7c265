/*
 * Multiplies the fades found from an object up to its root into one alpha, so 0.5 inside 0.5 draws
 * at 0.25, and applies it to a graphic's tinted colour.
 */
#include "engine/ui/Graphic.h"

#include "engine/core/GameObject.h"

namespace engine::ui {

float HierarchyAlpha(const GameObject& object) {
    float alpha = 1;
    for (const GameObject* o = &object; o; o = o->parent())
        for (const auto& c : o->components())
            if (const auto* source = dynamic_cast<const AlphaSource*>(c.get()))
                if (c->isActiveAndEnabled()) alpha *= source->AlphaFactor();
    return alpha;
}

Color Graphic::DrawnColor() const {
    Color c = color * stateTint_;
    c.a *= HierarchyAlpha(gameObject());
    return c;
}

}  // namespace engine::ui
