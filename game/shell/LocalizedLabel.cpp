/*
 * Puts table texts on labels and keeps them in step with the locale. Localize binds a label to a
 * key, ShowText clears that binding to show a plain value, and both see to it that the object has
 * a FixArabic. Refresh looks up the target components, keeps them, and sends the formatted text
 * through the adapter if there is one.
 */
#include "game/shell/LocalizedLabel.h"

#include <cassert>

#include "engine/core/GameObject.h"
#include "engine/ui/Text.h"
#include "game/shell/FixArabic.h"
#include "game/shell/Localization.h"

namespace game {

void LocalizedLabel::Set(std::string newKey, std::vector<std::string> newArgs) {
    key = std::move(newKey);
    args = std::move(newArgs);
    Refresh();
}

void LocalizedLabel::SetArgs(std::vector<std::string> newArgs) {
    args = std::move(newArgs);
    Refresh();
}

std::string LocalizedLabel::Current() const {
    return key.empty() ? std::string() : Localization::Instance().Format(key, args);
}

void LocalizedLabel::Refresh() {
    if (text_ == nullptr) {
        text_ = gameObject().GetComponent<engine::ui::Text>();
        fix_ = gameObject().GetComponent<FixArabic>();
        assert((text_ != nullptr || fix_ != nullptr) &&
               "LocalizedLabel needs a Text on its object");
    }
    // An empty key leaves the label's present text alone. ShowText relies on this: after it clears
    // the key, a locale change no longer overwrites its value.
    if (key.empty()) return;
    const std::string value = Current();
    if (fix_ != nullptr) {
        fix_->SetText(value);
    } else {
        text_->SetText(value);
    }
}

namespace {
FixArabic& AdapterOf(engine::ui::Text& label) {
    if (auto* fix = label.gameObject().GetComponent<FixArabic>()) return *fix;
    FixArabic& fix = label.gameObject().AddComponent<FixArabic>();
    fix.label = &label;
    return fix;
}
}  // namespace

LocalizedLabel& Localize(engine::ui::Text& label, std::string key, std::vector<std::string> args) {
    // The adapter has to exist before the first Refresh, which keeps the pointers it finds; one
    // added later would be passed over.
    AdapterOf(label);
    auto* bound = label.gameObject().GetComponent<LocalizedLabel>();
    if (bound == nullptr) bound = &label.gameObject().AddComponent<LocalizedLabel>();
    bound->Set(std::move(key), std::move(args));
    return *bound;
}

void ShowText(engine::ui::Text& label, const std::string& value) {
    // A label that showed a table text before stops following the locale.
    if (auto* bound = label.gameObject().GetComponent<LocalizedLabel>()) bound->Set({}, {});
    AdapterOf(label).SetText(value);
}

}  // namespace game
