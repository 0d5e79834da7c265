/*
 * Turns taps and values into what three controls show. A button folds its two flags into one tint
 * on its graphic, a toggle switches an object on and off and then tells its listeners, and a
 * progress bar sets an image's fill or draws two rectangles itself.
 */
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/ProgressBar.h"
#include "engine/ui/Toggle.h"

namespace engine::ui {

// --- Button

void Button::Awake() {
    if (!targetGraphic) targetGraphic = gameObject().GetComponent<Graphic>();
    ApplyLook();
}

void Button::SetInteractable(bool value) {
    interactable_ = value;
    if (!value) pressed_ = false;
    ApplyLook();
}

void Button::ApplyLook() {
    if (Graphic* g = targetGraphic.get())
        g->SetStateTint(!interactable_ ? disabledColor : pressed_ ? pressedColor : normalColor);
}

void Button::OnDisable() {
    pressed_ = false;
    ApplyLook();
}

void Button::OnPress() {
    if (!interactable_) return;
    pressed_ = true;
    ApplyLook();
}

void Button::OnRelease() {
    pressed_ = false;
    ApplyLook();
}

void Button::OnTap() {
    if (interactable_) onClick.Invoke();
}

// --- Toggle

void Toggle::SetIsOn(bool value) {
    if (value == isOn_) return;
    // Stored before the listeners run, so one that sets the same value again ends at the check
    // above.
    isOn_ = value;
    ShowGraphic();
    onValueChanged.Invoke(isOn_);
}

void Toggle::SetIsOnWithoutNotify(bool value) {
    isOn_ = value;
    ShowGraphic();
}

void Toggle::ShowGraphic() {
    if (GameObject* g = graphic.get()) g->SetActive(isOn_);
}

void Toggle::OnTap() {
    if (interactable) SetIsOn(!isOn_);
}

// --- ProgressBar

void ProgressBar::SetValue(float v) {
    value_ = Clamp01(v);
    if (Image* img = fillImage.get()) img->fillAmount = value_;
}

void ProgressBar::Draw(Painter& painter) {
    if (fillImage) {
        // Set again here in case the image was assigned after SetValue.
        fillImage->fillAmount = value_;
        return;
    }
    const Vec2 center = transform().WorldCenter();
    const Vec2 size = transform().WorldSize();
    const float alpha = HierarchyAlpha(gameObject());
    Color back = backgroundColor;
    back.a *= alpha;
    Color fill = fillColor;
    fill.a *= alpha;
    painter.DrawRect(center, size, back);
    if (value_ > 0) {
        const float w = size.x * value_;
        // The fill grows from the left edge: 200 wide around x 100 at value 0.25 gives a 50 wide
        // rectangle centred at 25.
        painter.DrawRect({center.x - size.x / 2 + w / 2, center.y}, {w, size.y}, fill);
    }
}

}  // namespace engine::ui
