/*
 * Builds the store and feedback links and passes them to the platform to open. The link builders
 * are separate from the methods that open them, so a link can be obtained without leaving the
 * game.
 */
#include "game/economy/Links.h"

#include "engine/http/UrlText.h"
#include "engine/platform/Platform.h"
#include "engine/ui/Image.h"
#include "game/shell/AudioManager.h"
#include "game/shell/GameSettings.h"

namespace game {

std::string StoreItem::StoreLink(const std::string& packageName, bool onPhone) {
    if (onPhone) return "market://details?id=" + engine::PercentEncodeQueryValue(packageName);
    return GameSettings::Instance().storeDetailsUrl + engine::PercentEncodeQueryValue(packageName);
}

void StoreItem::Open() {
    engine::Platform::Instance().OpenURL(StoreLink(packageName, AudioManager::runningOnPhone));
}

void StarScript::SetStars(int stars) {
    // With stars at 3, buttons 0 to 2 are lit and the rest go dark. A null button is skipped but
    // still takes up its position.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] != nullptr)
            buttons[i]->sprite = static_cast<int>(i) < stars ? starOn : starOff;
    currentStars = stars;
}

std::string StarScript::MyEscapeURL(const std::string& url) {
    return engine::PercentEncodeQueryValue(url);
}

std::string StarScript::RateLink(int stars) {
    const GameSettings& settings = GameSettings::Instance();
    if (stars > 3) {
        return settings.storeDetailsUrl +
               engine::PercentEncodeQueryValue(engine::Platform::Instance().AppIdentifier());
    }
    // Subject and body are encoded, since a raw space or ampersand would break the link's query.
    return "mailto:" + settings.feedbackAddress + "?subject=" + MyEscapeURL("Quorlan") +
           "&body=" + MyEscapeURL("Type your suggestions here...");
}

void StarScript::Rate() {
    engine::Platform::Instance().OpenURL(RateLink(currentStars));
}

}  // namespace game
