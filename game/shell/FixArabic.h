#pragma once

// The adapter between a label and the texts given to it. While "selected-locale" holds
// "ar" it hands the text to the label as a right-to-left paragraph and mirrors the label's
// left or right alignment; with any other code the text and the authored alignment pass
// through unchanged, Arabic texts too. A change of language applies the new direction to
// the text it holds.
//
// The renderer shapes Arabic and orders mixed runs itself (HarfBuzz and FriBidi), so the
// text stays in logical order; only its paragraph direction changes. Laying presentation
// forms out a second time would reverse them again.

#include <cstdint>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Painter.h"
#include "game/shell/LocaleAware.h"

namespace engine::ui {
class Text;
}

namespace game {

class FixArabic : public LocaleAware {
 public:
    // The first adapter enabled, while it lives.
    static FixArabic* Instance;

    // The label fed; the object's own Text when left empty.
    engine::ui::Text* label = nullptr;
    // The last text given, before shaping.
    std::string txt;

    const std::string& text() const { return txt; }
    void SetText(const std::string& value);

    // True while the chosen language is written right to left.
    static bool ArabicSelected();

 protected:
    void OnEnable() override;
    // Applies the direction for the chosen language again to the label's current text.
    void ApplyLocale() override;
    void OnDestroy() override;

 private:
    void Bind();

    bool bound_ = false;
    std::string appliedText_;
    engine::TextStyle::Align authoredAlign_ = engine::TextStyle::Align::Center;
    engine::TextStyle::Align appliedAlign_ = engine::TextStyle::Align::Center;
};

}  // namespace game
