#include "game/shell/RtlMirror.h"

#include "engine/core/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/shell/FixArabic.h"
#include "game/shell/Localization.h"

namespace game {

namespace {
engine::TextStyle::Align Mirrored(engine::TextStyle::Align align) {
    using Align = engine::TextStyle::Align;
    return align == Align::Left ? Align::Right : align == Align::Right ? Align::Left : align;
}
}  // namespace

void RtlMirror::ApplyLocale() {
    const bool mirrored = Localization::Instance().IsRightToLeft();
    const engine::Transform& own = gameObject().transform();
    // The rectangle's centre, relative to the pivot the children are placed from.
    const float centre = (0.5f - own.pivot.x) * own.size.x;
    for (const auto& child : gameObject().children()) {
        auto it = authored_.find(child.get());
        if (it == authored_.end()) {
            Authored a{child->transform().localPosition.x, engine::TextStyle::Align::Center};
            if (auto* text = child->GetComponent<engine::ui::Text>()) a.align = text->style.align;
            it = authored_.emplace(child.get(), a).first;
        }
        const Authored& a = it->second;
        child->transform().localPosition.x = mirrored ? 2 * centre - a.x : a.x;
        // A figure or name shown without the Arabic adapter keeps to the same side of its
        // box as the caption beside it.
        auto* text = child->GetComponent<engine::ui::Text>();
        if (text != nullptr && child->GetComponent<FixArabic>() == nullptr)
            text->style.align = mirrored ? Mirrored(a.align) : a.align;
    }
    if (flipPicture)
        if (auto* picture = gameObject().GetComponent<engine::ui::Image>())
            picture->flipX = mirrored;
}

}  // namespace game
