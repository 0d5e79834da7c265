#pragma once

// An on/off switch. A tap flips it while it is interactable and raises onValueChanged with
// the new value. `graphic` (the check mark, or the "on" picture) is shown only while on.

#include "engine/core/WeakRef.h"
#include "engine/ui/Event.h"
#include "engine/ui/Graphic.h"

namespace engine::ui {

class Toggle : public Component {
 public:
    Event<bool> onValueChanged;
    WeakRef<GameObject> graphic;
    bool interactable = true;

    bool isOn() const { return isOn_; }
    // Raises onValueChanged when the value changes.
    void SetIsOn(bool value);
    void SetIsOnWithoutNotify(bool value);

    bool HandlesPointer() const override { return true; }

 protected:
    // The graphic is usually wired after the component is added; show it as it should be
    // once the component is enabled and before its first frame.
    void OnEnable() override { ShowGraphic(); }
    void Start() override { ShowGraphic(); }
    void OnTap() override;

 private:
    void ShowGraphic();
    bool isOn_ = false;
};

}  // namespace engine::ui
