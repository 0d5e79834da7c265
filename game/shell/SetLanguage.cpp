/*
 * Applies a language choice and keeps it for later runs. Choose replaces a locale without a
 * readable table by English, then hands the same resolved code to the preference store and to
 * Localization, so both agree. Without an open store the language still changes for this run.
 */
#include "game/shell/SetLanguage.h"

#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "game/shell/Localization.h"

namespace game {

void SetLanguage::Choose(const std::string& locale) {
    Localization& localization = Localization::Instance();
    bool offered = false;
    for (const Locale& l : localization.Locales()) offered |= l.code == locale;
    const std::string code = offered ? locale : Localization::kDefaultLocale;
    if (!offered) engine::log::Warn("language {} is not offered; English is chosen", locale);
    SetGameLanguage(code);
    localization.SelectLocale(code);
}

void SetLanguage::SetGameLanguage(const std::string& code) {
    if (!engine::Prefs::IsOpen()) {
        engine::log::Warn("no preference store is open; language {} is not kept", code);
        return;
    }
    engine::Prefs& prefs = engine::Prefs::Instance();
    prefs.SetString(Localization::kPreferenceKey, code);
    prefs.Save();
}

}  // namespace game
