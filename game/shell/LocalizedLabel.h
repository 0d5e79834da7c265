#pragma once

// A label bound to a key of the string tables, with arguments for its placeholders. It
// shows the text of the selected locale and refreshes whenever the locale changes, also
// when it was hidden at the time (it catches up when it is shown again). The text goes
// through the object's FixArabic when it has one, so Arabic reads right to left.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "game/shell/LocaleAware.h"

namespace engine::ui {
class Text;
}

namespace game {

class FixArabic;

class LocalizedLabel : public LocaleAware {
 public:
    std::string key;
    std::vector<std::string> args;

    // A new key and arguments, shown at once.
    void Set(std::string newKey, std::vector<std::string> newArgs = {});
    void SetArgs(std::vector<std::string> newArgs);
    // The text as it stands for the selected locale.
    std::string Current() const;

 protected:
    void ApplyLocale() override { Refresh(); }

 private:
    void Refresh();

    engine::ui::Text* text_ = nullptr;
    FixArabic* fix_ = nullptr;
};

// Binds `label` to `key`: adds the Arabic adapter (when the object has none) and a
// LocalizedLabel, which shows the text at once. The one way screens put a table text on a
// label.
LocalizedLabel& Localize(engine::ui::Text& label, std::string key,
                         std::vector<std::string> args = {});

// Puts a text that is not from the tables (a name, a code, a figure) on `label` through
// its Arabic adapter, adding one when the object has none, so it is aligned and ordered
// like the localised texts around it.
void ShowText(engine::ui::Text& label, const std::string& value);

}  // namespace game
