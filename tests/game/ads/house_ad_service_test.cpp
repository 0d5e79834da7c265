// The house-ad service as the game meets it, over a fake web client: what a reply must be
// to count as loaded, and how a shown advertisement holds the game, counts down, pays and
// closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "engine/core/World.h"
#include "engine/platform/RecordingPlatform.h"
#include "engine/render/CanvasFit.h"
#include "engine/testing/TestWorld.h"
#include "engine/ui/Text.h"
#include "game/ads/AdManager.h"
#include "game/ads/AdViews.h"
#include "game/ads/HouseAdService.h"
#include "tests/game/ads/FakeAdService.h"

namespace game {
namespace {

const std::string kBase = "https://ads.test/ads/v1/";

// The order of the members matters: installed is built from platform and web from tw.world(), so
// each comes after what it needs. The advertisement is declared last and is therefore destroyed
// first, while the service and the world still exist.
class HouseAds : public ::testing::Test {
 protected:
    HouseAds() : installed(platform), web(tw.world()) {
        // Only interstitial and rewarded get a test unit here; the initialisation test relies on
        // the banner being left out.
        web.answers[kBase + "init"] =
            testing::Ok(R"({"status":"ok","test_units":{"interstitial":"t/3","rewarded":"t/4"}})");
        web.answers["https://ads.test/ads/v1/creatives/i.png"] =
            testing::Ok(testing::Picture("ads/test/interstitial.png"));
        web.answers["https://ads.test/ads/v1/creatives/b.png"] =
            testing::Ok(testing::Picture("ads/test/banner.png"));
        // The transfer itself succeeds, so a load that uses this address can only fail at decoding
        // the picture.
        web.answers["https://ads.test/ads/v1/creatives/bad.png"] =
            testing::Ok("not a picture at all");
        HouseAdSettings settings;
        settings.address = kBase;
        service = std::make_shared<HouseAdService>(tw.world(), settings, web.Fetch());
    }
    // The unit must be given percent-encoded, since the key has to equal the address the service
    // asks for: unit "p/3" is filled as "p%2F3". Filling the same unit and format again replaces
    // the earlier reply.
    void Fill(const std::string& unit, const std::string& format, const std::string& body) {
        web.answers[kBase + "request?unit=" + unit + "&format=" + format] = testing::Ok(body);
    }
    // Loads one advertisement and reports how it ended: "loaded" or the failure's message.
    std::string Load(AdFormat format, const std::string& unit) {
        // Replaces, and so destroys, the advertisement of an earlier call; handlers set on that
        // one are gone and a test has to set them anew.
        ad = service->Create(format, unit);
        // Stays "pending" if neither handler has run after the three frames, so a load that never
        // ends is told apart from a failed one.
        std::string outcome = "pending";
        ad->events.loaded = [&] { outcome = "loaded"; };
        ad->events.failedToLoad = [&](const std::string& m) { outcome = m; };
        ad->Load();
        tw.Frames(3);
        return outcome;
    }
    // Gives null for a hidden view as well as for a destroyed one; the banner test uses
    // FindIncludingInactive where the difference counts.
    engine::GameObject* Find(const std::string& path) { return tw.world().Find("AdViews/" + path); }

    // Shared with the installed platform, so that tests can read the opened addresses from it.
    std::shared_ptr<engine::RecordingPlatform> platform =
        std::make_shared<engine::RecordingPlatform>();
    engine::ScopedPlatform installed;
    engine::testing::TestWorld tw;
    testing::FakeAdWeb web;
    std::shared_ptr<HouseAdService> service;
    std::unique_ptr<AdObject> ad;
};

constexpr const char* kInterstitial =
    R"({"status":"fill","id":"i","image":"/ads/v1/creatives/i.png","width":360,"height":640,"click":"https://quorlan.example/i"})";
// Adds to the interstitial's members the length and the reward that a rewarded load requires. The
// tests below count in these 10 seconds.
constexpr const char* kRewarded =
    R"({"status":"fill","id":"i","image":"/ads/v1/creatives/i.png","width":360,"height":640,"click":"https://quorlan.example/r","duration":10,"reward_amount":1,"reward_type":"reward"})";

// Each reply breaks one requirement, and the message is a fragment of the failure that must be
// reported for it.
TEST_F(HouseAds, EveryFaultyReplyIsAFailedLoad) {
    struct Case {
        const char* format;
        std::string reply;  // empty: no answer at all
        std::string message;
    } cases[] = {
        {"interstitial", "", "connection refused"},
        {"interstitial", "<html>busy</html>", "not a JSON object"},
        {"interstitial", R"({"status":"maybe"})", "unexpected status"},
        {"interstitial", R"({"status":"no_fill"})", "No fill"},
        {"interstitial", R"({"status":"fill","id":"i"})", "lacks a member"},
        {"interstitial",
         R"({"status":"fill","id":"i","image":"/ads/v1/creatives/i.png","width":360,"height":640,"click":"http://quorlan.example/"})",
         "not https"},
        {"interstitial",
         R"({"status":"fill","id":"i","image":"/ads/v1/creatives/i.png","width":360,"height":640,"click":"javascript:alert"})",
         "not https"},
        {"interstitial",
         R"({"status":"fill","id":"i","image":"https://elsewhere.example/i.png","width":360,"height":640,"click":"https://q.example/"})",
         "not one of the service's creatives"},
        {"interstitial",
         R"({"status":"fill","id":"i","image":"/ads/v1/creatives/../../secret","width":360,"height":640,"click":"https://q.example/"})",
         "not one of the service's creatives"},
        {"banner",
         R"({"status":"fill","id":"b","image":"/ads/v1/creatives/b.png","width":640,"height":100,"click":"https://q.example/"})",
         "larger than its format"},
        {"interstitial",
         R"({"status":"fill","id":"i","image":"/ads/v1/creatives/bad.png","width":360,"height":640,"click":"https://q.example/"})",
         "does not decode"},
        {"interstitial",
         R"({"status":"fill","id":"i","image":"/ads/v1/creatives/b.png","width":360,"height":640,"click":"https://q.example/"})",
         "proportions"},
        {"interstitial",
         R"({"status":"fill","id":"i","image":"/ads/v1/creatives/missing.png","width":360,"height":640,"click":"https://q.example/"})",
         "did not arrive"},
        {"rewarded",
         R"({"status":"fill","id":"i","image":"/ads/v1/creatives/i.png","width":360,"height":640,"click":"https://q.example/"})",
         "lacks its length or reward"},
    };
    // Every case gets a unit of its own, so no reply filled for one case can answer another. The
    // first case fills nothing, and its request is refused.
    int unit = 0;
    for (const Case& c : cases) {
        std::string name = "p%2F" + std::to_string(++unit);
        if (!c.reply.empty()) Fill(name, c.format, c.reply);
        // A format text other than "banner" or "rewarded" counts as interstitial.
        AdFormat format = std::string(c.format) == "banner"     ? AdFormat::Banner
                          : std::string(c.format) == "rewarded" ? AdFormat::Rewarded
                                                                : AdFormat::Interstitial;
        std::string outcome = Load(format, "p/" + std::to_string(unit));
        // Neither "loaded" nor "pending" contains any of the expected fragments, so a case that
        // loads or never finishes fails here too.
        EXPECT_NE(outcome.find(c.message), std::string::npos) << c.reply << " -> " << outcome;
        EXPECT_FALSE(ad->IsLoaded()) << c.reply;
    }
    // Several of the replies carried a click address; a failed load must open none of them.
    EXPECT_TRUE(platform->openedUrls.empty());
}

TEST_F(HouseAds, AnInterstitialHoldsTheGameUntilItsCloseButtonIsTapped) {
    Fill("p%2F3", "interstitial", kInterstitial);
    ASSERT_EQ(Load(AdFormat::Interstitial, "p/3"), "loaded");
    int opened = 0;
    int closed = 0;
    ad->events.opening = [&] { ++opened; };
    ad->events.closed = [&] { ++closed; };
    ad->Show();
    tw.Frames(1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(web.Asked("event=impression"), 1);
    // Taken while the advertisement is up, as the mark for both checks: equal while it holds the
    // game, greater once it has closed.
    const double gameTime = tw.clock().time();
    // Stops half a second short of the 5 s at which the close button appears.
    tw.Seconds(4.5f);
    EXPECT_EQ(tw.clock().time(), gameTime) << "the game's time is held";
    EXPECT_EQ(Find("InterstitialAd/Close"), nullptr) << "no close button before 5 s";
    tw.world().Back();
    EXPECT_NE(Find("InterstitialAd"), nullptr) << "the back key does not close it early";

    // A tap on the advertisement opens its address; a tap anywhere reaches nothing below.
    ASSERT_TRUE(tw.Tap("AdViews/InterstitialAd/Creative"));
    // The tap leaves the advertisement open, as its close button is still to be awaited below.
    EXPECT_EQ(platform->openedUrls, std::vector<std::string>{"https://quorlan.example/i"});
    EXPECT_EQ(web.Asked("event=click"), 1);

    // Brings the time shown to 4.5 + 0.6 = 5.1 s, just past the 5 s limit.
    tw.Seconds(0.6f);
    ASSERT_TRUE(tw.Tap("AdViews/InterstitialAd/Close"));
    tw.Frames(1);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(Find("InterstitialAd"), nullptr);
    // The clock moves only with a frame, so one has to run after the close before the time can be
    // greater.
    tw.Frames(1);
    EXPECT_GT(tw.clock().time(), gameTime);
}

TEST_F(HouseAds, ARewardedAdCountsDownPaysOnceAndAsksBeforeAnEarlyClose) {
    Fill("p%2F4", "rewarded", kRewarded);
    ASSERT_EQ(Load(AdFormat::Rewarded, "p/4"), "loaded");
    int rewards = 0;
    int closed = 0;
    ad->events.rewardEarned = [&](double, const std::string&) { ++rewards; };
    ad->events.closed = [&] { ++closed; };
    ad->Show();
    // 3.1 s of the 10 leave 6.9 s, which the label shows as 7.
    tw.Seconds(3.1f);
    // Looks the label up at each call, so it must only be used while the advertisement is on
    // screen.
    auto countdown = [&] {
        return Find("RewardedAd/Countdown/Text")->GetComponent<engine::ui::Text>()->text;
    };
    EXPECT_EQ(countdown(), "Reward in 7 s");

    // Closing early asks first; keeping on watching goes on from where it was.
    ASSERT_TRUE(tw.Tap("AdViews/RewardedAd/Close"));
    ASSERT_NE(Find("RewardedAd/Confirm"), nullptr);
    // Long enough to matter: if these 5 s counted, 8.1 s would be gone and the label would no
    // longer say 7.
    tw.Seconds(5);
    EXPECT_EQ(countdown(), "Reward in 7 s") << "the countdown waits while the question is up";
    ASSERT_TRUE(tw.Tap("AdViews/RewardedAd/Confirm/Resume"));
    // Watched time is now 3.1 + 7.1 = 10.2 s, past the 10 s length; the 5 s under the question are
    // left out.
    tw.Seconds(7.1f);
    EXPECT_EQ(rewards, 1);
    EXPECT_EQ(countdown(), "Reward earned");
    EXPECT_EQ(web.Asked("event=completed"), 1);
    // Staying on after the end must not pay a second time.
    tw.Seconds(3);
    EXPECT_EQ(rewards, 1);
    // Once the reward is earned the same button closes straight away, without the question.
    ASSERT_TRUE(tw.Tap("AdViews/RewardedAd/Close"));
    tw.Frames(1);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(rewards, 1);

    // A second advertisement given up half-way pays nothing.
    ASSERT_EQ(Load(AdFormat::Rewarded, "p/4"), "loaded");
    // Load made a new advertisement, so the reward handler is attached again and the count starts
    // from zero.
    rewards = 0;
    ad->events.rewardEarned = [&](double, const std::string&) { ++rewards; };
    ad->Show();
    tw.Seconds(4);
    ASSERT_TRUE(tw.Tap("AdViews/RewardedAd/Close"));
    ASSERT_TRUE(tw.Tap("AdViews/RewardedAd/Confirm/GiveUp"));
    // Only 6 s were left, so a countdown that went on after giving up would have paid within these
    // 12 s.
    tw.Seconds(12);
    EXPECT_EQ(rewards, 0);
    EXPECT_EQ(Find("RewardedAd"), nullptr);
    // The fake counts over the whole test, so the one request is the first advertisement's.
    EXPECT_EQ(web.Asked("event=completed"), 1);
}

TEST_F(HouseAds, InitialisationWaitsForTheServiceAndLearnsItsTestUnits) {
    // Keeps a copy of the reply before removing it, so that the service can come back later in the
    // test.
    const engine::HttpResponse answer = web.answers[kBase + "init"];
    web.answers.erase(kBase + "init");
    int ready = 0;
    service->Initialize([&] { ++ready; });
    // The first request has failed and no second one has been made by now.
    tw.Seconds(29);
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(web.Asked("init"), 1);
    web.answers[kBase + "init"] = answer;
    // At 30.5 s in all the service has asked again, so the retry falls between 29 s and 30.5 s.
    tw.Seconds(1.5f);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(service->TestUnit(AdFormat::Rewarded), "t/4");
    EXPECT_EQ(service->TestUnit(AdFormat::Banner), "");
}

TEST_F(HouseAds, ABannerShowsUnderTheScreenInABandTheWindowKeepsFreeForIt) {
    Fill(
        "p%2F1", "banner",
        R"({"status":"fill","id":"b","image":"/ads/v1/creatives/b.png","width":320,"height":50,"click":"https://quorlan.example/b"})");
    ASSERT_EQ(Load(AdFormat::Banner, "p/1"), "loaded");
    // Loading alone puts nothing on screen; a banner waits for Show.
    EXPECT_EQ(Find("Banner"), nullptr);
    ad->Show();
    // A second Show must change nothing: the impression is still counted once below.
    ad->Show();
    engine::GameObject* banner = Find("Banner");
    ASSERT_NE(banner, nullptr);
    // The 320x50 of the reply is drawn at twice its size.
    EXPECT_EQ(banner->transform().WorldSize(), (engine::Vec2{640, 100}));
    // Centred at 1330 and 100 high, the banner spans 1280 to 1380, directly below a screen 720
    // wide and 1280 high.
    EXPECT_EQ(banner->transform().WorldCenter(), (engine::Vec2{360, 1330}));
    EXPECT_EQ(web.Asked("event=impression"), 1);
    // A 9:16 window shrinks the screen to make room; a taller one has the room below it.
    using engine::render::CanvasFit;
    // The band is static state that every later fit reads, so hiding the banner has to give it
    // back.
    EXPECT_EQ(CanvasFit::reservedBottom, 100);
    // In 720x1280 the 1380 units of screen and banner must fit 1280 pixels, a scale of about 0.93.
    // In 1080x2340 they take 1380 * 1.5 = 2070 pixels and fit at full width.
    for (auto [w, h] : {std::pair{720, 1280}, std::pair{1080, 2340}}) {
        CanvasFit fit = CanvasFit::ForOutput(w, h);
        // 1380 is the banner's lower edge; half a pixel is allowed for rounding, here and at the
        // top.
        EXPECT_LE(fit.ToPixels({360, 1380}).y, static_cast<float>(h) + 0.5f) << w << "x" << h;
        EXPECT_GE(fit.ToPixels({0, 0}).y, -0.5f);
    }
    EXPECT_LT(CanvasFit::ForOutput(720, 1280).scale, 1);
    EXPECT_EQ(CanvasFit::ForOutput(1080, 2340).scale, 1.5f);
    ASSERT_TRUE(tw.Tap("AdViews/Banner"));
    EXPECT_EQ(platform->openedUrls, std::vector<std::string>{"https://quorlan.example/b"});
    EXPECT_EQ(web.Asked("event=click"), 1);
    ad->Hide();
    EXPECT_EQ(Find("Banner"), nullptr);
    EXPECT_EQ(CanvasFit::reservedBottom, 0);
    ad.reset();
    // The view is removed by the next frame. The search includes inactive objects, because a
    // banner that was merely hidden would escape Find.
    tw.Frames(1);
    EXPECT_EQ(tw.world().FindIncludingInactive("AdViews/Banner"), nullptr);
}

}  // namespace
}  // namespace game

namespace game {
namespace {

// The manager on the house-ad service, as the game runs it: the free-coins panel's
// rewarded advertisement from request to payment.
class ManagerOnHouseAds : public HouseAds {
 protected:
    // The unit is filled before the manager starts, so its reply is there whenever the manager
    // asks. The base fixture already answers "init", which lets three frames complete the
    // initialisation.
    void SetUp() override {
        Fill("pub%2F4", "rewarded", kRewarded);
        AdUnits units;
        units.rewardedID = "pub/4";
        AdManager::Instance().Start(tw.world(), service, units, BuildAdPanels);
        tw.Frames(3);
        ASSERT_TRUE(AdManager::adsInitialized);
    }
    // The manager is a single instance that outlives the test, so it is stopped while the
    // fixture's world still exists.
    void TearDown() override { AdManager::Instance().Stop(); }
};

TEST_F(ManagerOnHouseAds, ARewardedAdPaysOnceAtItsEndAndNothingWhenClosedEarly) {
    int coins = 0;
    AdManager::Instance().reqRewarded([&] { coins += 500; });
    tw.Frames(4);
    ASSERT_NE(Find("RewardedAd"), nullptr);
    EXPECT_FALSE(AdManager::Shown(AdManager::Instance()._preAdLoadingPanel));
    // Past the 10 s length: the coins are paid at the end of the countdown, before the
    // advertisement is closed.
    tw.Seconds(10.5f);
    EXPECT_EQ(coins, 500);
    ASSERT_TRUE(tw.Tap("AdViews/RewardedAd/Close"));
    tw.Frames(2);
    EXPECT_EQ(coins, 500);
    EXPECT_EQ(Find("RewardedAd"), nullptr);

    // A failed load shows the no-connection panel, which the back key closes; nothing is paid.
    Fill("pub%2F4", "rewarded", R"({"status":"no_fill"})");
    AdManager::Instance().reqRewarded([&] { coins += 500; });
    tw.Frames(4);
    ASSERT_TRUE(AdManager::Shown(AdManager::Instance()._noInternetpanel));
    tw.world().Back();
    EXPECT_FALSE(AdManager::Shown(AdManager::Instance()._noInternetpanel));

    // Puts the good reply back in place of "no_fill", so the same unit loads again.
    Fill("pub%2F4", "rewarded", kRewarded);
    AdManager::Instance().reqRewarded([&] { coins += 500; });
    tw.Frames(4);
    tw.Seconds(2);
    ASSERT_TRUE(tw.Tap("AdViews/RewardedAd/Close"));
    ASSERT_TRUE(tw.Tap("AdViews/RewardedAd/Confirm/GiveUp"));
    // 2 + 12 s is beyond the 10 s length, so a countdown still running would have raised the coins
    // to 1000.
    tw.Seconds(12);
    EXPECT_EQ(coins, 500);
    // After a completed, a failed and an abandoned advertisement, nothing may still hold the
    // game's clock.
    EXPECT_FALSE(tw.clock().held());
}

}  // namespace
}  // namespace game
