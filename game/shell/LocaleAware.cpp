/*
 * Keeps at most one locale listener per component, held while it is enabled; a listener_ of 0
 * means none, so StopListening can be called repeatedly without harm.
 */
#include "game/shell/LocaleAware.h"

#include "game/shell/Localization.h"

namespace game {

LocaleAware::~LocaleAware() {
    StopListening();
}

void LocaleAware::OnEnable() {
    StopListening();
    listener_ = Localization::Instance().onLocaleChanged.AddListener([this] { ApplyLocale(); });
    ApplyLocale();
}

void LocaleAware::OnDisable() {
    StopListening();
}

void LocaleAware::StopListening() {
    if (listener_ == 0) return;
    Localization::Instance().onLocaleChanged.RemoveListener(listener_);
    listener_ = 0;
}

}  // namespace game
