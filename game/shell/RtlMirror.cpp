#include "game/shell/RtlMirror.h"

#include "engine/core/GameObject.h"
#include "engine/ui/Image.h"
#include "game/shell/Localization.h"

namespace game {

void RtlMirror::Awake() {
    Apply();
}

void RtlMirror::OnEnable() {
    listener_ = Localization::Instance().onLocaleChanged.AddListener([this] { Apply(); });
    Apply();
}

void RtlMirror::OnDisable() {
    Localization::Instance().onLocaleChanged.RemoveListener(listener_);
    listener_ = 0;
}

void RtlMirror::Apply() {
    const bool mirrored = Localization::Instance().IsRightToLeft();
    const engine::Transform& own = gameObject().transform();
    // The rectangle's centre, relative to the pivot the children are placed from.
    const float centre = (0.5f - own.pivot.x) * own.size.x;
    for (const auto& child : gameObject().children()) {
        auto it = authored_.find(child.get());
        if (it == authored_.end())
            it = authored_.emplace(child.get(), child->transform().localPosition.x).first;
        child->transform().localPosition.x = mirrored ? 2 * centre - it->second : it->second;
    }
    if (flipPicture)
        if (auto* picture = gameObject().GetComponent<engine::ui::Image>())
            picture->flipX = mirrored;
}

}  // namespace game
