/*
 * Drives the loading, showing and discarding of full-screen and banner advertisements. For the
 * full-screen ones, a check either finds the component's slot empty and requests an object, or
 * finds it loaded and asks AdManager to show it; AdManager then calls back into the component,
 * which makes the final decision. Results arrive through the AdEvents handlers, and closing,
 * failing to load or earning a reward empties the slot so that a later check can load again. The
 * waiting panel is shared state: AdManagerHost's routines raise it, and the Show methods consult
 * it.
 */
#include "game/ads/AdFormats.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "game/ads/AdManager.h"

namespace game {

namespace {

AdManager& Manager() {
    return AdManager::Instance();
}

// Returns null while the manager has no service, that is before Start or after Stop. Callers then
// leave their slot empty, so the next check tries again.
std::unique_ptr<AdObject> CreateAd(AdFormat format, const std::string& configured) {
    AdManager& manager = Manager();
    if (manager.service() == nullptr) return nullptr;
    return manager.service()->Create(format, manager.UnitFor(format, configured));
}

}  // namespace

// Moving object_ out leaves the slot empty at once, so a new load may start while the old object
// still waits to be destroyed.
void AdSlot::Forget(engine::Component& owner) {
    if (object_ == nullptr) return;
    object_->events.Unsubscribe();
    // The object may be reporting right now; it goes at the next pass of the frame loop.
    std::shared_ptr<AdObject> retired(std::move(object_));
    // The lambda holds a shared_ptr because one holding a unique_ptr could not be copied, which a
    // std::function requires.
    owner.world().dispatcher().Post([retired] {});
}

engine::Routine HidePanelAtEndOfFrame() {
    co_await engine::EndOfFrame{};
    AdManager::SetShown(Manager()._preAdLoadingPanel, false);
}

// --- Interstitial

void Interstitial::Initialize() {
    InvokeRepeating("CheckInterstitial", fetchFrequency, fetchFrequency,
                    [this] { CheckInterstitial(_autoShowAd); });
}

void Interstitial::CheckInterstitial(bool autoShowAd) {
    // Stored even while a load is in progress: the loaded handler reads the flag when the report
    // comes, so the latest check decides whether the advertisement shows by itself.
    _autoShowAd = autoShowAd;
    if (!interstitial) {
        RequestInterstitial();
    } else if (interstitial.IsLoaded()) {
        // Goes through the manager, which prefers a loaded splash interstitial to this one.
        Manager().ShowInterstitial();
    }
}

void Interstitial::RequestInterstitial() {
    // Set destroys a previous object immediately, unlike Forget, so this must be called with an
    // empty slot, as CheckInterstitial does.
    interstitial.Set(CreateAd(AdFormat::Interstitial, interstitialId));
    if (!interstitial) return;
    // The handlers are filled in before Load, so that even a report made during that call finds
    // them.
    AdEvents& e = interstitial->events;
    e.loaded = [this] {
        if (_autoShowAd) Manager().ShowInterstitial();
    };
    e.opening = [this] { StartRoutine(HidePanelAtEndOfFrame()); };
    e.closed = [this] {
        // Forget clears the handler that is running, so nothing captured may be used after it; the
        // manager is reached through its static instance. The slot is already empty when the
        // listeners run.
        interstitial.Forget(*this);
        Manager().OnInterstitialClosed.Invoke();
    };
    e.failedToLoad = [this](const std::string& message) {
        StartRoutine(FailedToLoadRoutine());
        engine::log::Error("HandleFailedToReceiveAd event received with message: {}", message);
        interstitial.Forget(*this);
    };
    interstitial->Load();
}

// On the match screen the failure goes through AdManager to its listeners and the waiting panel is
// left alone. On other screens the no-connection panel takes the waiting panel's place.
engine::Routine Interstitial::FailedToLoadRoutine() {
    co_await engine::EndOfFrame{};
    if (world().sceneName() == "play") {
        adFailedToLoad.Invoke();
    } else {
        AdManager& manager = Manager();
        AdManager::SetShown(manager._preAdLoadingPanel, false);
        AdManager::SetShown(manager._noInternetpanel, true);
    }
}

void Interstitial::Show() {
    if (!interstitial.IsLoaded()) return;
    // With auto-show on, a viewer who dismissed the waiting panel before the load ended sees no
    // advertisement, and it stays loaded in the slot. With auto-show off the panel does not
    // matter, as when RequestInterstitial(false) is later followed by ShowInterstitial.
    if (AdManager::Shown(Manager()._preAdLoadingPanel) || !_autoShowAd) interstitial->Show();
}

void Interstitial::ShowSplash() {
    if (interstitial.IsLoaded()) interstitial->Show();
}

void Interstitial::OnDestroy() {
    CancelInvoke();
    // The handlers capture this, so they must be cleared before the component is gone.
    interstitial.Forget(*this);
}

// --- SplashInterstitial

void SplashInterstitial::Initialize() {
    InvokeRepeating("CheckInterstitial", fetchFrequency, fetchFrequency,
                    [this] { CheckInterstitial(); });
}

void SplashInterstitial::CheckInterstitial() {
    if (!interstitial) {
        RequestInterstitial();
    } else if (interstitial.IsLoaded()) {
        Manager().ShowInterstitial();
    }
}

// There is no loaded handler here: the advertisement waits in the slot until a later check or show
// call. A failure is logged without raising any panel.
void SplashInterstitial::RequestInterstitial() {
    interstitial.Set(CreateAd(AdFormat::Interstitial, interstitialId));
    if (!interstitial) return;
    AdEvents& e = interstitial->events;
    e.closed = [this] {
        interstitial.Forget(*this);
        Manager().OnInterstitialClosed.Invoke();
    };
    e.failedToLoad = [this](const std::string& message) {
        engine::log::Error("HandleFailedToReceiveAd event received with message: {}", message);
        interstitial.Forget(*this);
    };
    interstitial->Load();
}

void SplashInterstitial::ShowSplash() {
    if (interstitial.IsLoaded()) interstitial->Show();
}

void SplashInterstitial::OnDestroy() {
    CancelInvoke();
    interstitial.Forget(*this);
}

// --- Rewarded

void Rewarded::Initialize() {
    InvokeRepeating("CheckRewarded", 3, 3, [this] { CheckRewarded(OnRewardedAdDidFinish); });
}

void Rewarded::CheckRewarded(std::function<void()> _callback) {
    if (!rewardedAd) {
        OnRewardedAdDidFinish = std::move(_callback);
        RequestRewarded();
    } else if (rewardedAd.IsLoaded() && OnRewardedAdDidFinish) {
        Manager().ShowRewarded(OnRewardedAdDidFinish);
    }
}

void Rewarded::RequestRewarded() {
    rewardedAd.Set(CreateAd(AdFormat::Rewarded, rewardedID));
    if (!rewardedAd) return;
    AdEvents& e = rewardedAd->events;
    e.loaded = [this] {
        engine::log::Info("HandleRewardedAdLoaded event received");
        // Passes a copy, so the callback stays stored when Show refuses because the waiting panel
        // has gone.
        Manager().ShowRewarded(OnRewardedAdDidFinish);
    };
    e.opening = [this] {
        engine::log::Info("HandleRewardedAdOpening event received");
        StartRoutine(HidePanelAtEndOfFrame());
    };
    e.failedToShow = [](const std::string& message) {
        engine::log::Info("HandleRewardedAdFailedToShow event received with message: {}", message);
    };
    e.rewardEarned = [this](double amount, const std::string& type) {
        engine::log::Info("HandleRewardedAdRewarded event received for {} {}", amount, type);
        // Taken out first: the grant is made once, even if the callback asks for another
        // advertisement or the service repeats the report.
        std::function<void()> grant = std::move(OnRewardedAdDidFinish);
        OnRewardedAdDidFinish = nullptr;
        rewardedAd.Forget(*this);
        if (grant) grant();
    };
    // Handles a viewer who closes without earning the reward; after a reward the handlers have
    // already been cleared.
    e.closed = [this] {
        engine::log::Info("HandleRewardedAdClosed event received");
        rewardedAd.Forget(*this);
    };
    e.failedToLoad = [this](const std::string& message) {
        StartRoutine(FailedToLoadRoutine());
        engine::log::Info("HandleRewardedAdFailedToLoad event received with message: {}", message);
        rewardedAd.Forget(*this);
    };
    rewardedAd->Load();
}

// Unlike the interstitial's routine this ignores the scene, so the no-connection panel appears on
// the match screen too.
engine::Routine Rewarded::FailedToLoadRoutine() {
    co_await engine::EndOfFrame{};
    AdManager& manager = Manager();
    AdManager::SetShown(manager._preAdLoadingPanel, false);
    AdManager::SetShown(manager._noInternetpanel, true);
}

// The parameter must stay by value: the loaded handler passes OnRewardedAdDidFinish itself, and
// the copy is then moved back into that same member.
void Rewarded::Show(std::function<void()> rewardedAdEvent) {
    if (!rewardedAd.IsLoaded() || !AdManager::Shown(Manager()._preAdLoadingPanel)) return;
    OnRewardedAdDidFinish = std::move(rewardedAdEvent);
    rewardedAd->Show();
}

void Rewarded::OnDestroy() {
    CancelInvoke();
    rewardedAd.Forget(*this);
}

// --- Banners

void BannerBase::RequestBanner() {
    bannerView.Set(CreateAd(format_, bannerId));
    if (!bannerView) return;
    bannerView->events.loaded = [] {};
    bannerView->events.failedToLoad = [](const std::string&) {};
    bannerView->Load();
    bannerView->Hide();
}

void BannerBase::Show() {
    if (bannerView) bannerView->Show();
}

void BannerBase::Hide() {
    if (bannerView) bannerView->Hide();
}

void BannerBase::OnDestroy() {
    CancelInvoke();
    bannerView.Forget(*this);
}

void SmallBanner::Initialize() {
    RequestBanner();
}

void LargeBanner::Initialize() {
    Invoke("RequestBanner", 2, [this] { RequestBanner(); });
}

// --- AdManagerHost

engine::Routine AdManagerHost::InterstitialRoutine(bool showPanel) {
    co_await engine::EndOfFrame{};
    AdManager& manager = Manager();
    if (showPanel) AdManager::SetShown(manager._preAdLoadingPanel, true);
    // The panel has to be up before this check: an interstitial that is already loaded is shown
    // from inside it, and Show looks for the panel.
    if (manager.interstitial != nullptr) manager.interstitial->CheckInterstitial(showPanel);
}

// The callback is a by-value parameter, so the routine keeps its own copy alive across the wait.
engine::Routine AdManagerHost::RewardedRoutine(std::function<void()> callback) {
    co_await engine::EndOfFrame{};
    AdManager& manager = Manager();
    AdManager::SetShown(manager._preAdLoadingPanel, true);
    if (manager.reward != nullptr) manager.reward->CheckRewarded(std::move(callback));
}

void AdManagerHost::OnDestroy() {
    AdManager& manager = Manager();
    // A host that the manager no longer points to must not wipe the pointers of its replacement.
    if (manager.host_ != this) return;
    manager.host_ = nullptr;
    manager.object_ = nullptr;
    manager._preAdLoadingPanel = nullptr;
    manager._noInternetpanel = nullptr;
    manager.interstitial = nullptr;
    manager.splashInterstitial = nullptr;
    manager.reward = nullptr;
    manager.smallBanner = nullptr;
    manager.largeBanner = nullptr;
    // Full-screen requests are dropped again from here until the service of a new Start reports
    // ready.
    AdManager::adsInitialized = false;
}

}  // namespace game
