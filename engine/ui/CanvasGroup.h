#pragma once

// Fades its object and everything under it together.

#include "engine/ui/Graphic.h"

namespace engine::ui {

class CanvasGroup : public Component, public AlphaSource {
 public:
    float alpha = 1;
    float AlphaFactor() const override { return alpha; }
};

}  // namespace engine::ui
