#pragma once

// The five format components on the ad manager's object. Each holds at most one live
// advertisement object of the advertising service; none means nothing is loading or
// loaded. A format goes none → loading → loaded → shown → none (closed, reward earned or
// failed to load); nothing is retried or preloaded: a new load starts at the next check.

#include <functional>
#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "engine/ui/Event.h"
#include "game/ads/AdService.h"

namespace game {

class AdManager;

// Holds one advertisement object and forgets it safely: the object may be forgotten from
// inside one of its own event handlers, so it is released at the end of the frame.
class AdSlot {
 public:
    AdObject* get() const { return object_.get(); }
    explicit operator bool() const { return object_ != nullptr; }
    AdObject* operator->() const { return object_.get(); }
    void Set(std::unique_ptr<AdObject> object) { object_ = std::move(object); }
    // Unsubscribes every handler and lets the object go.
    void Forget(engine::Component& owner);
    bool IsLoaded() const { return object_ != nullptr && object_->IsLoaded(); }

 private:
    std::unique_ptr<AdObject> object_;
};

class Interstitial : public engine::Component {
 public:
    std::string interstitialId;
    float fetchFrequency = 3;
    AdSlot interstitial;
    bool _autoShowAd = true;
    engine::ui::Event<> adFailedToLoad;

    // Starts a check every `fetchFrequency` seconds (nothing in the game starts it).
    void Initialize();
    void CheckInterstitial(bool autoShowAd);
    void RequestInterstitial();
    bool IsReady() const { return interstitial.IsLoaded(); }
    // Shows the loaded advertisement when the waiting panel is up or auto-show is off.
    void Show();
    void ShowSplash();

 protected:
    void OnDestroy() override;

 private:
    engine::Routine FailedToLoadRoutine();
};

class SplashInterstitial : public engine::Component {
 public:
    std::string interstitialId;
    float fetchFrequency = 3;
    AdSlot interstitial;

    void Initialize();
    void CheckInterstitial();
    void RequestInterstitial();
    bool IsReady() const { return interstitial.IsLoaded(); }
    void ShowSplash();

 protected:
    void OnDestroy() override;
};

class Rewarded : public engine::Component {
 public:
    std::string rewardedID;
    AdSlot rewardedAd;
    std::function<void()> OnRewardedAdDidFinish;

    // Starts a check every 3 seconds (nothing in the game starts it).
    void Initialize();
    void CheckRewarded(std::function<void()> _callback);
    void RequestRewarded();
    bool IsReady() const { return rewardedAd.IsLoaded(); }
    // Shows the loaded advertisement, only while the waiting panel is up.
    void Show(std::function<void()> rewardedAdEvent);

 protected:
    void OnDestroy() override;

 private:
    engine::Routine FailedToLoadRoutine();
};

// The two banners differ in size, anchor and when they are created.
class BannerBase : public engine::Component {
 public:
    std::string bannerId;
    AdSlot bannerView;

    void RequestBanner();
    void Show();
    void Hide();

 protected:
    explicit BannerBase(AdFormat format) : format_(format) {}
    void OnDestroy() override;

 private:
    AdFormat format_;
};

class SmallBanner : public BannerBase {
 public:
    SmallBanner() : BannerBase(AdFormat::Banner) {}
    // Requests the banner at once; it loads hidden.
    void Initialize();
};

class LargeBanner : public BannerBase {
 public:
    LargeBanner() : BannerBase(AdFormat::LargeBanner) {}
    // Requests the banner 2 seconds later (nothing in the game calls it).
    void Initialize();
};

// Runs the manager's own frame-timed routines and detaches the manager when its object
// goes with the world.
class AdManagerHost : public engine::Component {
 public:
    engine::Routine InterstitialRoutine(bool showPanel);
    engine::Routine RewardedRoutine(std::function<void()> callback);

 protected:
    void OnDestroy() override;
};

// Hides the waiting panel at the end of the frame, when a full-screen advertisement opens.
engine::Routine HidePanelAtEndOfFrame();

}  // namespace game
