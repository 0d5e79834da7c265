// The free-coins panel's two advertisement buttons against a scripted advertising service:
// coins only for an advertisement that was watched (rewarded) or shown and closed
// (interstitial), nothing when none loaded.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/prefs/Prefs.h"
#include "engine/testing/TestWorld.h"
#include "game/ads/AdManager.h"
#include "game/ads/AdService.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/economy/Rewards.h"

namespace game {
namespace {

// Advertisements that load, show and close only when the test says so.
class ScriptedAd : public AdObject {
 public:
    AdFormat format;
    bool loadRequested = false;
    bool loaded = false;
    bool shown = false;
    explicit ScriptedAd(AdFormat f) : format(f) {}
    void Load() override { loadRequested = true; }
    bool IsLoaded() const override { return loaded; }
    void Show() override {
        shown = true;
        if (events.opening) events.opening();
    }
    void Hide() override {}
};

class ScriptedService : public AdService {
 public:
    std::vector<ScriptedAd*> made;
    void Initialize(std::function<void()> done) override { done(); }
    std::unique_ptr<AdObject> Create(AdFormat format, const std::string&) override {
        auto ad = std::make_unique<ScriptedAd>(format);
        made.push_back(ad.get());
        return ad;
    }
    std::string TestUnit(AdFormat) const override { return "test"; }
    ScriptedAd* Last(AdFormat format) const {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if ((*it)->format == format) return *it;
        return nullptr;
    }
};

class FreeCoinsButtons : public ::testing::Test {
 protected:
    void SetUp() override {
        engine::Prefs::Open("");
        AdManager::Instance().Start(
            tw.world(), service, AdUnits{},
            [](engine::GameObject& manager, engine::GameObject*& waiting, engine::GameObject*&) {
                waiting = &manager.AddChild("Waiting");
            });
        tw.Frames(1);
        engine::World::DeferAwake batch(tw.world());
        free = &tw.world().CreateObject("FreeCoins").AddComponent<FreeCoins>();
    }
    void TearDown() override {
        AdManager::Instance().Stop();
        AdManager::adsInitialized = false;
        engine::Prefs::Close();
    }
    // Loads the newest advertisement of the format and lets the frame show it.
    ScriptedAd* LoadAndShow(AdFormat format) {
        tw.Frames(1);
        ScriptedAd* ad = service->Last(format);
        if (ad == nullptr) return nullptr;
        ad->loaded = true;
        if (ad->events.loaded) ad->events.loaded();
        tw.Frames(1);
        return ad;
    }

    engine::testing::TestWorld tw;
    std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
    FreeCoins* free = nullptr;
};

TEST_F(FreeCoinsButtons, RewardedPaysOnlyWhenEarned) {
    ASSERT_TRUE(AdManager::adsInitialized);
    free->OnClickFreeCoins_500Coins();
    ScriptedAd* ad = LoadAndShow(AdFormat::Rewarded);
    ASSERT_NE(ad, nullptr);
    ASSERT_TRUE(ad->shown);
    ad->events.closed();  // closed before the end: nothing
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1000);

    free->OnClickFreeCoins_500Coins();
    ad = LoadAndShow(AdFormat::Rewarded);
    ASSERT_NE(ad, nullptr);
    ad->events.rewardEarned(1, "coins");
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1500);
    EXPECT_TRUE(tw.logs().Contains("Show Ads2"));
}

TEST_F(FreeCoinsButtons, InterstitialPaysOnceItWasShownAndClosed) {
    free->OnClickFreeCoins_100Coins();
    EXPECT_TRUE(FreeCoins::is100Coins);
    ScriptedAd* ad = LoadAndShow(AdFormat::Interstitial);
    ASSERT_NE(ad, nullptr);
    ASSERT_TRUE(ad->shown);
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1000);
    ad->events.closed();
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1100);

    // Another interstitial closing later, not asked for by the button, pays nothing.
    AdManager::Instance().OnInterstitialClosed.Invoke();
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1100);

    // One that fails to load pays nothing either.
    free->OnClickFreeCoins_100Coins();
    tw.Frames(1);
    ScriptedAd* failing = service->Last(AdFormat::Interstitial);
    ASSERT_NE(failing, nullptr);
    failing->events.failedToLoad("no fill");
    tw.Frames(2);
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1100);
}

}  // namespace
}  // namespace game
