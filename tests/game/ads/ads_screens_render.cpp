// Renders the advertisement formats over the screens into PNG files for docs/screens:
//   QUORLAN_SCREENSHOT_DIR=docs/screens build/<dir>/tests/game/ads/game_ads_screens_render
// (QUORLAN_SCREENSHOT_LANGUAGE=ar for the Arabic texts).
// The house-ad service answers from a fake web client with the shipped house creatives.

#include "game/ads/AdManager.h"
#include "game/ads/AdViews.h"
#include "game/ads/HouseAdService.h"
#include "tests/game/ads/FakeAdService.h"
#include "tests/game/setup/ScreenRender.h"

namespace game {
namespace {

const std::string kBase = "https://ads.test/ads/v1/";

using AdScreens = testing::ScreenRender;

void Serve(testing::FakeAdWeb& web, const std::string& unit, const std::string& format,
           const std::string& id, int w, int h, const std::string& extra = "") {
    web.answers[kBase + "request?unit=" + unit + "&format=" + format] =
        testing::Ok(R"({"status":"fill","id":")" + id + R"(","image":"/ads/v1/creatives/)" + id +
                    R"(.png","width":)" + std::to_string(w) + R"(,"height":)" + std::to_string(h) +
                    R"(,"click":"https://quorlan.example/")" + extra + "}");
    web.answers["https://ads.test/ads/v1/creatives/" + id + ".png"] =
        testing::Ok(testing::Picture("ads/house/" + id + ".png"));
}

TEST_F(AdScreens, EveryFormat) {
    testing::ShellTestWorld w;
    testing::FakeAdWeb web(w.world());
    web.answers[kBase + "init"] = testing::Ok(R"({"status":"ok","test_units":{}})");
    Serve(web, "quorlan%2F1001", "banner", "banner-online", 320, 50);
    Serve(web, "quorlan%2F1003", "interstitial", "interstitial-private", 360, 640);
    Serve(web, "quorlan%2F1004", "rewarded", "rewarded-quick", 360, 640,
          R"(,"duration":15,"reward_amount":1,"reward_type":"reward")");
    HouseAdSettings settings;
    settings.address = kBase;
    AdUnits units;
    units.interstitialId = "quorlan/1003";
    units.rewardedID = "quorlan/1004";
    units.smallBannerId = "quorlan/1001";
    AdManager::Instance().Start(w.world(),
                                std::make_shared<HouseAdService>(w.world(), settings, web.Fetch()),
                                units, BuildAdPanels);
    w.tw().Frames(6);  // initialised, banner and splash loaded
    w.tw().LoadScene("home");
    w.tw().Seconds(1);
    Shoot(w, "ads-banner-home");

    AdManager::Instance().ShowInterstitial();  // the splash one, loaded at start
    w.tw().Seconds(5.5f);
    Shoot(w, "ads-interstitial");
    w.tw().Tap("AdViews/InterstitialAd/Close");
    w.tw().Frames(2);

    AdManager::Instance().reqRewarded([] {});
    w.tw().Frames(1);
    Shoot(w, "ads-waiting");
    w.tw().Seconds(6);
    Shoot(w, "ads-rewarded");
    w.tw().Tap("AdViews/RewardedAd/Close");
    w.tw().Frames(1);
    Shoot(w, "ads-rewarded-give-up");
    w.tw().Tap("AdViews/RewardedAd/Confirm/GiveUp");
    w.tw().Frames(2);

    // A request that fails: the waiting panel turns into the no-connection panel.
    web.answers.erase(kBase + "request?unit=quorlan%2F1004&format=rewarded");
    AdManager::Instance().reqRewarded([] {});
    w.tw().Frames(4);
    Shoot(w, "ads-no-connection");
    AdManager::Instance().Stop();
}

}  // namespace
}  // namespace game
