#pragma once

// A tappable control. A tap that starts and ends on it calls its click handlers in order,
// while it is interactable. Its graphic (the Graphic on its object unless another is set)
// shows the state: a darker tint while pressed, a grey, half-transparent one when it is not
// interactable. A button that is not interactable still catches taps, so they never reach
// what lies below it.

#include "engine/core/WeakRef.h"
#include "engine/ui/Event.h"
#include "engine/ui/Graphic.h"

namespace engine::ui {

class Button : public Component {
 public:
    Event<> onClick;
    WeakRef<Graphic> targetGraphic;

    Color normalColor = Color::White();
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};

    bool interactable() const { return interactable_; }
    void SetInteractable(bool value);
    bool pressed() const { return pressed_; }

    bool HandlesPointer() const override { return true; }

 protected:
    void Awake() override;
    void Start() override { Awake(); }  // for a graphic added after the button
    void OnDisable() override;
    void OnPress() override;
    void OnRelease() override;
    void OnTap() override;

 private:
    void ApplyLook();

    bool interactable_ = true;
    bool pressed_ = false;
};

}  // namespace engine::ui
