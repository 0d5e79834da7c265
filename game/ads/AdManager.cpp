#include "game/ads/AdManager.h"

#include "engine/log/Log.h"

namespace game {

AdManager& AdManager::Instance() {
    static AdManager manager;
    return manager;
}

void AdManager::Drop(const std::string& what) {
    ++dropped_;
    engine::log::Info("AdManager: {} dropped, the advertising service is not started", what);
}

void AdManager::RequestInterstitial(bool showPanel) {
    Drop(showPanel ? "interstitial request (with waiting panel)" : "interstitial request");
}

void AdManager::ShowBanner() {
    Drop("banner");
}

void AdManager::HideBanner() {
    Drop("banner hide");
}

void AdManager::ShowSplashInterstitial() {
    ++dropped_;
    engine::log::Info("AdManager: splash interstitial not loaded, skipped");
}

}  // namespace game
