// The ad manager and its formats over a fake advertising service: what is requested, shown
// and granted, and which panel the player sees, frame by frame.
#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "engine/testing/TestWorld.h"
#include "engine/ui/Button.h"
#include "game/ads/AdFormats.h"
#include "game/ads/AdManager.h"
#include "game/ads/AdPlacements.h"
#include "game/match/PlayersManager.h"
#include "tests/game/ads/FakeAdService.h"

namespace game {
namespace {

using testing::FakeAdObject;
using testing::FakeAdService;

// Two bare screens, so the failure paths can tell the match screen from the others.
void RegisterScreens() {
    // The scene registry is one shared instance, while each test builds its own world, so the
    // names are registered only on the first call and later calls return early.
    static bool done = false;
    if (done) return;
    done = true;
    for (const char* name : {"menu", "play"})
        engine::SceneRegistry::Instance().Register(name, [](engine::World&) {});
}

// Runs the one shared ad manager against a fresh world and a fresh fake service in each test.
// Starting and initialising are separate steps, so a test can also act in the gap between them.
class Ads : public ::testing::Test {
 protected:
    void SetUp() override {
        RegisterScreens();
        tw.LoadScene("menu");
        service = std::make_shared<FakeAdService>();
        AdUnits units;
        units.interstitialId = "pub/3";
        units.rewardedID = "pub/4";
        units.smallBannerId = "pub/1";
        units.largeBannerId = "pub/2";
        units.testMode = testMode;
        // The callback hands over two plain child objects as the waiting and offline panels, so
        // the tests can read panel state without building the real views.
        manager().Start(
            tw.world(), service, units,
            [](engine::GameObject& o, engine::GameObject*& waiting, engine::GameObject*& offline) {
                waiting = &o.AddChild("Waiting");
                offline = &o.AddChild("Offline");
            });
        tw.Frames(1);
    }
    // The manager is a single instance that outlives the fixture. It is stopped here, while the
    // world and the service still exist, because both are destroyed right after this.
    void TearDown() override { manager().Stop(); }

    static AdManager& manager() { return AdManager::Instance(); }
    // Plays the service's part by calling the callback that Initialize stored, then runs a frame
    // for the manager to react. A failed ASSERT leaves only this helper, not the test that called
    // it.
    void Initialise() {
        ASSERT_TRUE(service->initialized);
        service->initialized();
        tw.Frames(1);
    }
    bool Waiting() const { return AdManager::Shown(manager()._preAdLoadingPanel); }
    bool Offline() const { return AdManager::Shown(manager()._noInternetpanel); }
    FakeAdObject* Latest(AdFormat format) const { return service->Latest(format); }
    // The splash interstitial's object, the first interstitial the service made.
    FakeAdObject* Splash() const {
        // Entry 0 is the banner, which is made first, so the splash is entry 1. Entries stay in
        // the list after their object is destroyed, so the alive flag must be read before the
        // pointer is used. With fewer than two entries, at() throws.
        return *service->created.at(1).alive ? service->created.at(1).object : nullptr;
    }

    // SetUp reads this, so a derived fixture has to set it in its constructor.
    bool testMode = false;
    engine::testing::TestWorld tw;
    std::shared_ptr<FakeAdService> service;
};

TEST_F(Ads, BeforeInitialisationRequestsDoNothingAtAll) {
    // The counter belongs to the shared manager and may already hold drops from earlier tests, so
    // the test compares against a starting value. The four calls below raise it by two.
    const int dropped = manager().droppedRequests();
    manager().RequestInterstitial(true);
    manager().reqRewarded([] { FAIL() << "granted"; });
    manager().ShowBanner();
    manager().ShowInterstitial();
    tw.Frames(2);
    EXPECT_FALSE(Waiting());
    EXPECT_FALSE(Offline());
    EXPECT_TRUE(service->created.empty());
    EXPECT_EQ(manager().droppedRequests(), dropped + 2);
    EXPECT_FALSE(AdManager::adsInitialized);
}

TEST_F(Ads, InitialisationLoadsTheBannerHiddenAndTheSplashInterstitial) {
    Initialise();
    EXPECT_TRUE(AdManager::adsInitialized);
    ASSERT_EQ(service->created.size(), 2u);
    FakeAdObject* banner = Latest(AdFormat::Banner);
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->unit, "pub/1");
    EXPECT_EQ(banner->loads, 1);
    EXPECT_FALSE(banner->visible);
    EXPECT_EQ(Splash()->unit, "pub/3");
    EXPECT_EQ(Splash()->loads, 1);
    // The large banner is never created by the game.
    manager().ShowLargeBanner();
    EXPECT_EQ(service->CreatedOf(AdFormat::LargeBanner), 0);
    banner->ReportLoaded();
    manager().ShowBanner();
    EXPECT_TRUE(banner->visible);
}

TEST_F(Ads, TheSplashInterstitialWinsOverALoadedInterstitialWhichIsKeptForLater) {
    Initialise();
    Splash()->ReportLoaded();
    manager().RequestInterstitial(false);
    tw.Frames(1);
    FakeAdObject* own = Latest(AdFormat::Interstitial);
    // Latest scans from the newest entry back, so a different pointer proves that the request made
    // a second object and did not reuse the splash.
    ASSERT_NE(own, Splash());
    own->ReportLoaded();
    // Requested with false, the ad stays loaded and unshown until ShowInterstitial asks for it.
    EXPECT_EQ(own->shows, 0);

    manager().ShowInterstitial();
    EXPECT_EQ(Splash()->shows, 1);
    EXPECT_EQ(own->shows, 0);
    Splash()->ReportClosed();
    // The closed object is gone only after a frame has run. The alive flag then turns Splash()
    // into null.
    tw.Frames(1);
    EXPECT_EQ(Splash(), nullptr);
    manager().ShowInterstitial();
    EXPECT_EQ(own->shows, 1);
    EXPECT_FALSE(Waiting());
}

TEST_F(Ads, AnInterstitialWithThePanelIsShownOnceLoadedAndGoesWhenClosed) {
    Initialise();
    Splash()->ReportFailed("no fill");
    manager().RequestInterstitial(true);
    EXPECT_FALSE(Waiting()) << "the panel waits for the end of the frame";
    tw.Frames(1);
    EXPECT_TRUE(Waiting());
    FakeAdObject* ad = Latest(AdFormat::Interstitial);
    ASSERT_NE(ad, nullptr);
    ad->ReportLoaded();
    // No frame runs between the load report and this check: the show happens inside the loaded
    // handler itself.
    EXPECT_EQ(ad->shows, 1);
    ad->ReportOpening();
    tw.Frames(1);
    EXPECT_FALSE(Waiting());
    ad->ReportClosed();
    tw.Frames(1);
    // Latest does not fall back to an older object: if the newest of the format is destroyed, it
    // returns null.
    EXPECT_EQ(Latest(AdFormat::Interstitial), nullptr);
    // The next request loads a fresh one; nothing was preloaded.
    const int before = service->CreatedOf(AdFormat::Interstitial);
    manager().RequestInterstitial(true);
    tw.Frames(1);
    // CreatedOf counts destroyed objects too, so the number rises only when a new one is made.
    EXPECT_EQ(service->CreatedOf(AdFormat::Interstitial), before + 1);
}

TEST_F(Ads, AFailedInterstitialShowsTheNoConnectionPanelExceptOnTheMatchScreen) {
    Initialise();
    int raised = 0;
    // The listener captures a local by reference and the manager outlives the test, so the id is
    // kept to remove it before the local goes out of scope.
    auto id = manager().OnAdFailedToLoad.AddListener([&](AdManager&) { ++raised; });

    manager().RequestInterstitial(true);
    tw.Frames(1);
    Latest(AdFormat::Interstitial)->ReportFailed("timeout");
    tw.Frames(1);
    EXPECT_FALSE(Waiting());
    EXPECT_TRUE(Offline());
    EXPECT_EQ(raised, 0);
    EXPECT_TRUE(tw.logs().Contains("HandleFailedToReceiveAd event received with message: timeout"));

    // Hides the panel left by the first failure, so that the later Offline() check sees only what
    // the second failure does.
    AdManager::SetShown(manager()._noInternetpanel, false);
    tw.world().LoadScene("play");
    tw.Frames(1);
    manager().RequestInterstitial(true);
    tw.Frames(1);
    Latest(AdFormat::Interstitial)->ReportFailed("timeout");
    tw.Frames(1);
    EXPECT_FALSE(Offline());
    EXPECT_TRUE(Waiting()) << "the waiting panel stays up on the match screen";
    EXPECT_EQ(raised, 1);
    manager().OnAdFailedToLoad.RemoveListener(id);
}

TEST_F(Ads, ARewardedAdLoadedAfterThePanelWasClosedWaitsForTheNextRequest) {
    Initialise();
    int first = 0;
    int second = 0;
    manager().reqRewarded([&] { ++first; });
    tw.Frames(1);
    ASSERT_TRUE(Waiting());
    AdManager::SetShown(manager()._preAdLoadingPanel, false);  // the viewer gave up waiting
    FakeAdObject* ad = Latest(AdFormat::Rewarded);
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(ad->unit, "pub/4");
    ad->ReportLoaded();
    // The loaded handler does not show the ad here, because its waiting panel has been hidden. The
    // ad is kept and counts as available.
    EXPECT_EQ(ad->shows, 0);
    EXPECT_TRUE(manager().isAdAvailable());

    // The next request shows it at once, with the callback stored by the first.
    manager().reqRewarded([&] { ++second; });
    tw.Frames(1);
    EXPECT_EQ(ad->shows, 1);
    EXPECT_EQ(service->CreatedOf(AdFormat::Rewarded), 1);
    ad->ReportOpening();
    tw.Frames(1);
    EXPECT_FALSE(Waiting());
    // The reward and the close in one frame, and the reward reported twice: paid once.
    ad->ReportReward();
    ad->ReportReward();
    ad->ReportClosed();
    tw.Frames(1);
    // The sum catches a double payment to either callback. The next check then pins the payment to
    // the first one: the second request reused the loaded ad, and its own callback was never
    // called.
    EXPECT_EQ(first + second, 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(Latest(AdFormat::Rewarded), nullptr);
}

TEST_F(Ads, ClosingARewardedAdEarlyGrantsNothingAndAFailedLoadSaysSo) {
    Initialise();
    int granted = 0;
    manager().reqRewarded([&] { ++granted; });
    tw.Frames(1);
    FakeAdObject* ad = Latest(AdFormat::Rewarded);
    ad->ReportLoaded();
    ad->ReportOpening();
    ad->ReportClosed();
    tw.Frames(1);
    EXPECT_EQ(granted, 0);
    EXPECT_EQ(Latest(AdFormat::Rewarded), nullptr);
    EXPECT_FALSE(manager().isAdAvailable());

    // A new request after the close needs a new object, since the first is destroyed. This also
    // shows that an unrewarded close does not block later requests.
    manager().reqRewarded([&] { ++granted; });
    tw.Frames(1);
    Latest(AdFormat::Rewarded)->ReportFailed("No fill");
    tw.Frames(1);
    EXPECT_FALSE(Waiting());
    EXPECT_TRUE(Offline());
    EXPECT_EQ(granted, 0);
}

class AdsInTestMode : public Ads {
 protected:
    // The constructor runs before SetUp, where the flag is copied into the units. Setting it after
    // Ads::SetUp would be too late.
    AdsInTestMode() { testMode = true; }
};

TEST_F(AdsInTestMode, EveryFormatUsesTheServicesTestUnit) {
    Initialise();
    manager().reqRewarded([] {});
    manager().RequestInterstitial(false);
    tw.Frames(1);
    // The fake builds test units as "test/" plus the format name, so the banner gets "test/banner"
    // where the configured unit was "pub/1".
    EXPECT_EQ(Latest(AdFormat::Banner)->unit, "test/banner");
    EXPECT_EQ(Latest(AdFormat::Interstitial)->unit, "test/interstitial");
    EXPECT_EQ(Latest(AdFormat::Rewarded)->unit, "test/rewarded");
}

// --- the placements around a match

class QuitFlow : public Ads {
 protected:
    void SetUp() override {
        Ads::SetUp();
        Initialise();
        // Takes the splash out of play, so the interstitial that the quit flow requests is the one
        // shown.
        Splash()->ReportFailed("no fill");
        // The quit flow lives on the match screen.
        tw.world().LoadScene("play");
        tw.Frames(1);
        engine::GameObject& o = tw.world().CreateObject("Pause");
        panel = &o.AddChild("AdLoadingPanel");
        panel->SetActive(false);
        home = &o.AddChild("Home").AddComponent<engine::ui::Button>();
        // Going home is observed as a click event on this button, so the counter also reveals a
        // player sent home twice.
        home->onClick.AddListener([this] { ++wentHome; });
        quit = &o.AddComponent<QuitAd>();
        quit->adLoadingPanel = panel;
        quit->homeTriggerButton = home;
        tw.Frames(1);
    }
    engine::GameObject* panel = nullptr;
    engine::ui::Button* home = nullptr;
    QuitAd* quit = nullptr;
    int wentHome = 0;
};

TEST_F(QuitFlow, WithoutAConnectionThePlayerGoesHomeAtOnce) {
    quit->AdBeforeHome();
    EXPECT_TRUE(panel->activeSelf());
    tw.Frames(1);
    Latest(AdFormat::Interstitial)->ReportFailed("offline");
    tw.Frames(1);
    EXPECT_EQ(wentHome, 1);
    EXPECT_FALSE(panel->activeSelf());
    // Nine seconds outlast the eight-second wait, which proves that the countdown does not press
    // the button again after the failure already did.
    tw.Seconds(9);
    EXPECT_EQ(wentHome, 1);
}

TEST_F(QuitFlow, BeforeAdvertisingStartedThePlayerGoesHomeAtOnce) {
    // TearDown stops the manager again afterwards, so Stop has to accept a second call.
    manager().Stop();
    quit->AdBeforeHome();
    EXPECT_EQ(wentHome, 1);
    EXPECT_FALSE(panel->activeSelf());
}

TEST_F(QuitFlow, WithAConnectionItWaitsEightRealSecondsThenShowsTheAdOnTheWayHome) {
    // With the time scale at 0 game time stands still, so the wait can end only if it counts real
    // time.
    tw.world().clock().SetTimeScale(0);  // quitting from a paused match
    quit->AdBeforeHome();
    tw.Frames(1);
    FakeAdObject* ad = Latest(AdFormat::Interstitial);
    ad->ReportLoaded();
    EXPECT_EQ(ad->shows, 0) << "loaded without auto-show";
    tw.Seconds(7.9f);
    EXPECT_EQ(wentHome, 0);
    // The two steps bracket the limit: nobody goes home after 7.9 seconds, and at 8.1 the ad is
    // shown and the button pressed together.
    tw.Seconds(0.2f);
    EXPECT_EQ(ad->shows, 1);
    EXPECT_EQ(wentHome, 1);
    EXPECT_FALSE(panel->activeSelf());
    // A failure after the quit is over sends nobody home again.
    manager().OnAdFailedToLoad.Invoke(manager());
    EXPECT_EQ(wentHome, 1);
}

TEST(AdPlacements, PauseFreezesOnlyAMatchOnOnePhone) {
    engine::testing::TestWorld tw;
    engine::GameObject& panel = tw.world().CreateObject("PausePanel");
    panel.SetActive(false);
    panel.AddComponent<PauseAd>();
    for (bool online : {false, true}) {
        // Set before the panel is activated, since activation is what freezes the clock: offline
        // gives scale 0, online leaves it at 1. Hiding the panel returns it to 1 in both cases.
        PlayersManager::isMultiplayer = online;
        panel.SetActive(true);
        EXPECT_EQ(tw.clock().timeScale(), online ? 1.0f : 0.0f) << online;
        panel.SetActive(false);
        EXPECT_EQ(tw.clock().timeScale(), 1.0f);
    }
    // The flag is static and would otherwise carry over into later tests.
    PlayersManager::isMultiplayer = false;
}

TEST(AdPlacements, AWaitingPanelTimesOutInGameTimeOnly) {
    engine::testing::TestWorld tw;
    engine::GameObject& panel = tw.world().CreateObject("Waiting");
    panel.AddComponent<WaitForAd>();
    tw.clock().SetTimeScale(0);
    // Twenty seconds at scale 0 add nothing to the panel's wait. Once the scale is 1, it survives
    // 7.5 seconds and is gone by 8.5, so the limit lies between the two.
    tw.Seconds(20);
    EXPECT_TRUE(panel.activeSelf());
    tw.clock().SetTimeScale(1);
    tw.Seconds(7.5f);
    EXPECT_TRUE(panel.activeSelf());
    tw.Seconds(1);
    EXPECT_FALSE(panel.activeSelf());
    EXPECT_TRUE(tw.logs().Contains("Too much time has passed"));
}

}  // namespace
}  // namespace game
