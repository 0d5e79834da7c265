/*
 * Owns the advertising service and the object carrying the format components, and routes the
 * game's requests to them. Start builds and wires everything, then waits for the service's report,
 * which sets adsInitialized and begins the first loads. Interstitial and rewarded requests run as
 * routines on the host component, while show and hide calls go straight to a component if it
 * exists. The component pointers are not owned: AdManagerHost::OnDestroy clears them when the
 * object goes, so the public operations test them for null.
 */
#include "game/ads/AdManager.h"

#include <cassert>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "game/ads/AdFormats.h"

namespace game {

bool AdManager::adsInitialized = false;

std::string_view AdFormatName(AdFormat format) {
    switch (format) {
        case AdFormat::Banner:
            return "banner";
        case AdFormat::LargeBanner:
            return "large_banner";
        case AdFormat::Interstitial:
            return "interstitial";
        case AdFormat::Rewarded:
            return "rewarded";
    }
    // Reached only by a value outside the enumeration.
    return "unknown";
}

AdManager& AdManager::Instance() {
    static AdManager manager;
    return manager;
}

void AdManager::Start(engine::World& world, std::shared_ptr<AdService> service, AdUnits units,
                      const PanelBuilder& buildPanels) {
    assert(service != nullptr);
    // Removes an earlier object and service first, so a second Start does not leave two sets of
    // components behind.
    Stop();
    service_ = std::move(service);
    testMode = units.testMode;

    engine::GameObject* object = nullptr;
    {
        // The braces end this object's life once the units are set and both panels are hidden,
        // before the service is initialised.
        engine::World::DeferAwake wiring(world);
        object = &world.CreateObject("AdManager");
        world.DontDestroyOnLoad(*object);
        host_ = &object->AddComponent<AdManagerHost>();
        interstitial = &object->AddComponent<Interstitial>();
        interstitial->interstitialId = units.interstitialId;
        splashInterstitial = &object->AddComponent<SplashInterstitial>();
        splashInterstitial->interstitialId =
            units.splashInterstitialId.empty() ? units.interstitialId : units.splashInterstitialId;
        reward = &object->AddComponent<Rewarded>();
        reward->rewardedID = units.rewardedID;
        smallBanner = &object->AddComponent<SmallBanner>();
        smallBanner->bannerId = units.smallBannerId;
        largeBanner = &object->AddComponent<LargeBanner>();
        largeBanner->bannerId = units.largeBannerId;
        // The builder writes straight into the two panel members. Without a builder they stay
        // null, which SetShown and Shown accept.
        if (buildPanels) buildPanels(*object, _preAdLoadingPanel, _noInternetpanel);
        SetShown(_preAdLoadingPanel, false);
        SetShown(_noInternetpanel, false);
    }
    object_ = object;

    interstitial->adFailedToLoad.AddListener([this] { OnAdFailedToLoad.Invoke(*this); });
    // The service is shared and may report after Stop or a second Start. The token belongs to this
    // Start's host, so a late report is ignored instead of reaching cleared or newer components.
    std::weak_ptr<void> alive = host_->LifeToken();
    service_->Initialize([this, alive] {
        if (!alive.expired()) OnInitialized();
    });
}

// Destroying the object lets the host's OnDestroy clear the pointers. Listeners of the manager's
// own events and the count of dropped requests are kept.
void AdManager::Stop() {
    if (object_ != nullptr && host_ != nullptr) {
        engine::World& world = host_->world();
        world.DestroyImmediate(*object_);
    }
    service_.reset();
}

// Uses the components without null tests, relying on the token check in Start. The small banner
// loads hidden and the splash interstitial loads to be shown later; the large banner is not
// requested here.
void AdManager::OnInitialized() {
    adsInitialized = true;
    engine::log::Info("AdManager: the advertising service is ready");
    smallBanner->Initialize();
    splashInterstitial->CheckInterstitial();
}

std::string AdManager::UnitFor(AdFormat format, const std::string& configured) const {
    if (testMode && service_ != nullptr) return service_->TestUnit(format);
    return configured;
}

// A panel that is itself active under an inactive parent counts as not shown.
bool AdManager::Shown(const engine::GameObject* panel) {
    return panel != nullptr && panel->activeInHierarchy();
}

void AdManager::SetShown(engine::GameObject* panel, bool shown) {
    if (panel != nullptr) panel->SetActive(shown);
}

void AdManager::Drop(const char* what) {
    ++dropped_;
    engine::log::Debug("AdManager: {} dropped, the advertising service is not ready", what);
}

void AdManager::ShowBanner() {
    if (smallBanner != nullptr) smallBanner->Show();
}

void AdManager::HideBanner() {
    if (smallBanner != nullptr) smallBanner->Hide();
}

void AdManager::ShowLargeBanner() {
    if (largeBanner != nullptr) largeBanner->Show();
}

void AdManager::HideLargeBanner() {
    if (largeBanner != nullptr) largeBanner->Hide();
}

// The work starts at the end of the frame, so neither the panel nor a load exists yet when this
// returns.
void AdManager::RequestInterstitial(bool showPanel) {
    if (!adsInitialized || host_ == nullptr) return Drop("interstitial request");
    host_->StartRoutine(host_->InterstitialRoutine(showPanel));
}

void AdManager::RequestSplashInterstitial() {
    if (splashInterstitial != nullptr) splashInterstitial->CheckInterstitial();
}

void AdManager::ShowSplashInterstitial() {
    if (splashInterstitial != nullptr && splashInterstitial->IsReady()) {
        splashInterstitial->ShowSplash();
    } else {
        engine::log::Info("Splash Intersttial not ready");
    }
}

// If both are loaded, the splash one is shown and the other stays in its slot for a later call.
// The splash one needs no waiting panel, whereas Interstitial::Show may still refuse.
void AdManager::ShowInterstitial() {
    if (splashInterstitial != nullptr && splashInterstitial->IsReady()) {
        splashInterstitial->ShowSplash();
    } else if (interstitial != nullptr && interstitial->IsReady()) {
        interstitial->Show();
    }
}

void AdManager::reqRewarded(std::function<void()> callback) {
    if (!adsInitialized || host_ == nullptr) return Drop("rewarded request");
    host_->StartRoutine(host_->RewardedRoutine(std::move(callback)));
}

void AdManager::ShowRewarded(std::function<void()> eventToPerform) {
    if (reward != nullptr) reward->Show(std::move(eventToPerform));
}

bool AdManager::isAdAvailable() const {
    return reward != nullptr && reward->IsReady();
}

// Tells only that the component is active, not that an advertisement is loaded; isAdAvailable
// answers that.
bool AdManager::rewardAvailable() const {
    return reward != nullptr && reward->isActiveAndEnabled();
}

void AdManager::CancleInvokes() {
    // The name must match the one Rewarded::Initialize gives to InvokeRepeating.
    if (reward != nullptr) reward->CancelInvoke("CheckRewarded");
}

}  // namespace game
