#pragma once

// A bar or ring showing a value from 0 to 1. With a fill picture it sets that picture's
// fill amount (its fill method decides whether it is a bar or a ring); without one it draws
// a plain bar, background and fill, from the left.

#include "engine/core/WeakRef.h"
#include "engine/ui/Image.h"

namespace engine::ui {

class ProgressBar : public Component {
 public:
    WeakRef<Image> fillImage;
    Color backgroundColor = Color::Hex(0x000000, 0.35f);
    Color fillColor = Color::Hex(0x4CAF50);

    float value() const { return value_; }
    void SetValue(float v);

 protected:
    void Draw(Painter& painter) override;

 private:
    float value_ = 0;
};

}  // namespace engine::ui
