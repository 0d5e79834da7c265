/*
 * Remembers the text and alignment it last wrote, so that a difference on the label reveals a
 * direct change by the screen. ApplyLocale picks up such a text and ends in SetText, which does
 * all the writing to the label.
 */
#include "game/shell/FixArabic.h"

#include <cassert>

#include "engine/core/GameObject.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/Text.h"
#include "game/shell/Localization.h"

namespace game {

using Align = engine::TextStyle::Align;
using Direction = engine::TextStyle::Direction;

FixArabic* FixArabic::Instance = nullptr;

bool FixArabic::ArabicSelected() {
    // Until the preferences are open, the language counts as not Arabic.
    return engine::Prefs::IsOpen() &&
           engine::Prefs::Instance().GetString(Localization::kPreferenceKey) == "ar";
}

// Runs once, from whichever of SetText or ApplyLocale comes first, so a text may be set before the
// adapter is enabled.
void FixArabic::Bind() {
    if (bound_) return;
    if (label == nullptr) label = gameObject().GetComponent<engine::ui::Text>();
    assert(label != nullptr && "FixArabic needs a Text on its object or a label set");
    authoredAlign_ = appliedAlign_ = label->style.align;
    txt = label->text;
    bound_ = true;
}

void FixArabic::ApplyLocale() {
    Bind();
    // A text written straight to the label since is the newest one.
    if (label->text != appliedText_) txt = label->text;
    SetText(txt);
}

void FixArabic::OnEnable() {
    if (Instance == nullptr) Instance = this;
    LocaleAware::OnEnable();
}

void FixArabic::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

void FixArabic::SetText(const std::string& value) {
    Bind();
    txt = value;
    // An alignment the screen set after the adapter was added is the authored one.
    if (label->style.align != appliedAlign_) authoredAlign_ = label->style.align;
    const bool arabic = ArabicSelected();
    // Mirroring starts from the authored side, not the applied one: authored Left gives Right on
    // every Arabic call, where starting from the label's own value would flip it back on the
    // second.
    Align align = authoredAlign_;
    if (arabic && align == Align::Left)
        align = Align::Right;
    else if (arabic && align == Align::Right)
        align = Align::Left;
    label->style.align = appliedAlign_ = align;
    label->style.direction = arabic ? Direction::RightToLeft : Direction::Auto;
    label->SetText(value);
    appliedText_ = value;
}

}  // namespace game
