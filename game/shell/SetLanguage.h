#pragma once

// The language buttons' component: choosing a language stores its code under
// "selected-locale", saves the preference store at once, and switches every localised text.

#include <string>

#include "engine/core/Component.h"

namespace game {

class SetLanguage : public engine::Component {
 public:
    // Makes `locale` the game's language. The code is stored before the texts switch, so
    // the labels that refresh already read right to left when it is Arabic.
    void setSelectedLocale(const std::string& locale) { Choose(locale); }
    // The same without a button, for start-up options.
    static void Choose(const std::string& locale);
    // Stores `code` under "selected-locale" and saves the store.
    static void SetGameLanguage(const std::string& code);
};

}  // namespace game
