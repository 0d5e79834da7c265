#pragma once

// The single entry point for advertisements. It lives for the whole run: Start() puts its
// object (the five format components, the waiting panel and the no-connection panel) among
// the objects that survive screen changes and initialises the advertising service. Until
// the service reports that it is ready, interstitial and rewarded requests are dropped
// silently (no panel), and the banners and the splash advertisement do not exist, so their
// operations do nothing.
//
// Callers:
//   AdManager::Instance().ShowBanner();
//   AdManager::Instance().RequestInterstitial(true);      // waiting panel, then the ad
//   AdManager::Instance().reqRewarded([] { CoinsAndGemsBank::AddCoins(500); });
//   AdManager::Instance().OnAdFailedToLoad.AddListener([](AdManager&) { ... });

#include <functional>
#include <memory>
#include <string>

#include "engine/ui/Event.h"
#include "game/ads/AdService.h"

namespace engine {
class GameObject;
class World;
}  // namespace engine

namespace game {

class Interstitial;
class SplashInterstitial;
class Rewarded;
class SmallBanner;
class LargeBanner;
class AdManagerHost;

// The ad units of the game's account with the advertising service ("publisher/number"),
// and whether the service's test units are used instead.
struct AdUnits {
    bool testMode = false;
    std::string interstitialId;
    std::string splashInterstitialId;  // empty: the interstitial's unit
    std::string rewardedID;
    std::string smallBannerId;
    std::string largeBannerId;
};

class AdManager {
 public:
    static AdManager& Instance();

    // True once the advertising service reported the end of its initialisation.
    static bool adsInitialized;

    // Builds the manager's surviving object in `world`, with the panels `buildPanels`
    // makes under it (waiting panel first, then the no-connection panel; either may be
    // null), and initialises `service`. A second Start replaces the first.
    using PanelBuilder = std::function<void(engine::GameObject& managerObject,
                                            engine::GameObject*& preAdLoadingPanel,
                                            engine::GameObject*& noInternetPanel)>;
    void Start(engine::World& world, std::shared_ptr<AdService> service, AdUnits units,
               const PanelBuilder& buildPanels = {});
    // Removes the manager's object and forgets the service (tests; the end of the run).
    void Stop();

    bool testMode = false;
    engine::GameObject* _preAdLoadingPanel = nullptr;
    engine::GameObject* _noInternetpanel = nullptr;
    Interstitial* interstitial = nullptr;
    SplashInterstitial* splashInterstitial = nullptr;
    Rewarded* reward = nullptr;
    SmallBanner* smallBanner = nullptr;
    LargeBanner* largeBanner = nullptr;

    // Raised when an interstitial fails to load on the match screen.
    engine::ui::Event<AdManager&> OnAdFailedToLoad;
    // Raised when a full-screen interstitial (the splash one included) that was shown has
    // been closed by the viewer; the free-coins panel pays for its button on it.
    engine::ui::Event<> OnInterstitialClosed;

    void ShowBanner();
    void HideBanner();
    void ShowLargeBanner();
    void HideLargeBanner();
    // Loads an interstitial; with `showPanel` the waiting panel covers the screen and the
    // advertisement is shown as soon as it has loaded, without it is only loaded.
    void RequestInterstitial(bool showPanel);
    void RequestSplashInterstitial();
    void ShowSplashInterstitial();
    // Shows the splash interstitial if it is loaded, else the interstitial if it is.
    void ShowInterstitial();
    // Loads and shows a rewarded advertisement behind the waiting panel; `callback` grants
    // the reward and runs at most once, only when the viewer earned it.
    void reqRewarded(std::function<void()> callback);
    void ShowRewarded(std::function<void()> eventToPerform);
    bool isAdAvailable() const;
    bool rewardAvailable() const;
    void CancleInvokes();

    // The service the format components load from; null before Start.
    AdService* service() const { return service_.get(); }
    // The unit a format requests: the service's test unit in test mode.
    std::string UnitFor(AdFormat format, const std::string& configured) const;
    // Whether a panel is shown on screen (active in the hierarchy).
    static bool Shown(const engine::GameObject* panel);
    // Shows or hides a panel that may be absent.
    static void SetShown(engine::GameObject* panel, bool shown);

    // How many interstitial and rewarded requests were dropped before initialisation.
    int droppedRequests() const { return dropped_; }

 private:
    friend class AdManagerHost;
    void Drop(const char* what);
    void OnInitialized();

    std::shared_ptr<AdService> service_;
    AdManagerHost* host_ = nullptr;
    engine::GameObject* object_ = nullptr;
    int dropped_ = 0;
};

}  // namespace game
