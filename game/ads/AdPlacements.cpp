/*
 * Reacts to panels and buttons around a match by requesting advertisements, stopping time and
 * ending waits. QuitAd runs a timed routine that a load failure can cut short, and both paths
 * finish in GoHome, which clicks the home button. The other components work from their enable,
 * disable and update calls.
 */
#include "game/ads/AdPlacements.h"

#include <cassert>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/ui/Button.h"
#include "game/ads/AdManager.h"
#include "game/match/PlayersManager.h"
#include "game/shell/AudioManager.h"

namespace game {

void QuitAd::OnEnable() {
    subscription_ = AdManager::Instance().OnAdFailedToLoad.AddListener(
        [this](AdManager& sender) { Instance_OnAdFailedToLoad(sender); });
}

void QuitAd::OnDisable() {
    AdManager::Instance().OnAdFailedToLoad.RemoveListener(subscription_);
    subscription_ = 0;
}

void QuitAd::AdBeforeHome() {
    // Without a working advertising service there is nothing to wait for.
    if (!AdManager::adsInitialized) return GoHome();
    AdManager::SetShown(adLoadingPanel, true);
    routine_ = StartRoutine(AdBeforeHomeDelay());
}

engine::Routine QuitAd::AdBeforeHomeDelay() {
    AdManager::Instance().RequestInterstitial(false);
    // Real time: a pause may have stopped the game's own.
    co_await engine::WaitRealtime{kWaitSeconds};
    AdManager::Instance().ShowInterstitial();
    GoHome();
}

void QuitAd::Instance_OnAdFailedToLoad(AdManager&) {
    // The event reaches every listener, so a failure outside this wait must not send the player
    // home.
    if (!routine_.running()) return;
    // Stopped first, so the routine cannot click the home button a second time.
    StopRoutine(routine_);
    GoHome();
}

void QuitAd::GoHome() {
    AdManager::SetShown(adLoadingPanel, false);
    assert(homeTriggerButton != nullptr);
    homeTriggerButton->onClick.Invoke();
}

void PauseAd::OnEnable() {
    if (!PlayersManager::isMultiplayer) world().clock().SetTimeScale(0);
    if (AudioManager* audio = AudioManager::Instance()) {
        audio->StopDiceRollSound();
        audio->StopTimerSound();
    }
}

void PauseAd::OnDisable() {
    world().clock().SetTimeScale(1);
}

void WaitForAd::OnEnable() {
    timeElapsed = wait;
}

void WaitForAd::Update() {
    // Tested before subtracting, so the panel goes on the first update that finds no time left.
    if (timeElapsed <= 0) {
        engine::log::Info("Too much time has passed");
        gameObject().SetActive(false);
    }
    timeElapsed -= world().clock().deltaTime();
}

}  // namespace game
