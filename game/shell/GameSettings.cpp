/*
 * Lays configuration values over a default-constructed set, checking numbers and lists before
 * accepting them; strings and the ad test switch are taken as read. A refused value is logged and
 * its default kept, so From returns a complete set whatever the file holds. Instance is a separate
 * object that begins with the defaults: From does not touch it, so a caller must assign the result
 * there for the running game to see it.
 */
#include "game/shell/GameSettings.h"

#include <limits>

#include "engine/config/Config.h"
#include "engine/log/Log.h"

namespace game {

namespace {

// A list of exactly `count` amounts of 0 or more under `key`, or the defaults with an error
// naming the key: a table of the wrong length would give the wheel or a shop holes.
std::vector<int> ExactAmounts(const engine::Config& config, const std::string& key,
                              const std::vector<int>& defaults) {
    // Widened to 64 bits because the list is read that way and narrowed only after the checks.
    std::vector<std::int64_t> fallback(defaults.begin(), defaults.end());
    const auto values = config.GetIntList(key, fallback);
    bool valid = values.size() == defaults.size();
    // One bad entry refuses the whole list: 3000000000 is above the int limit of 2147483647, so
    // even eleven good wheel prizes beside it are dropped.
    for (auto v : values) valid = valid && v >= 0 && v <= std::numeric_limits<int>::max();
    if (!valid) {
        engine::log::Error(
            "{} must hold exactly {} amounts of 0 or more (it holds {}); refused, "
            "using the built-in table",
            key, defaults.size(), values.size());
        return defaults;
    }
    return {values.begin(), values.end()};
}

// Both bounds are accepted. A value outside them is not clamped: 1000001 gives the fallback, not
// 1000000.
int Amount(const engine::Config& config, const std::string& key, int fallback) {
    const std::int64_t v = config.GetInt(key, fallback);
    if (v >= 0 && v <= 1000000) return static_cast<int>(v);
    engine::log::Error("{} must be 0 to 1000000 coins; refused, using {}", key, fallback);
    return fallback;
}

}  // namespace

GameSettings GameSettings::From(const engine::Config& config) {
    GameSettings s;
    // Each read passes the field's present value as its fallback, so an absent key leaves the
    // default in place.
    s.hostAddress = config.GetString("backend.host_address", s.hostAddress);
    s.versionAddress = config.GetString("backend.version_address", s.versionAddress);
    s.caBundle = config.GetString("tls.ca_bundle", s.caBundle);
    s.roomServiceAddress = config.GetString("rooms.address", s.roomServiceAddress);
    s.roomServiceRegion = config.GetString("rooms.region", s.roomServiceRegion);
    s.privacyPolicyUrl = config.GetString("links.privacy_policy", s.privacyPolicyUrl);
    s.moreGamesUrl = config.GetString("links.more_games", s.moreGamesUrl);
    s.storeDetailsUrl = config.GetString("links.store_details", s.storeDetailsUrl);

    // Kept in 64 bits until the range test, so a huge number is refused instead of wrapping into a
    // plausible int.
    const std::int64_t requestTimeout =
        config.GetInt("backend.request_timeout", s.requestTimeoutSeconds);
    if (requestTimeout >= 1 && requestTimeout <= 600) {
        s.requestTimeoutSeconds = static_cast<int>(requestTimeout);
    } else {
        engine::log::Warn("backend.request_timeout must be 1 to 600 seconds; using {}",
                          s.requestTimeoutSeconds);
    }

    std::vector<std::int64_t> defaults(s.bidAmounts.begin(), s.bidAmounts.end());
    auto bids = config.GetIntList("match.bid_amounts", defaults);
    // Indexes 0 to 9 fit one digit, while an eleventh stake would need 10. Unlike the tables read
    // by ExactAmounts, this list may differ in length from its defaults, but it may not be empty.
    bool valid = !bids.empty() && bids.size() <= 10;  // a room code carries one digit
    for (auto b : bids) valid = valid && b >= 0 && b <= std::numeric_limits<int>::max();
    if (!valid) {
        engine::log::Warn(
            "match.bid_amounts must hold 1 to 10 amounts of 0 or more; using defaults");
        // Replaced as a whole, since a stake's position is its index in room codes and dropping
        // one entry would shift those after it.
        bids = defaults;
    }
    s.bidAmounts.assign(bids.begin(), bids.end());

    const std::int64_t timeout =
        config.GetInt("match.random_search_timeout", s.randomSearchTimeout);
    if (timeout >= 1 && timeout <= 600) {
        s.randomSearchTimeout = static_cast<int>(timeout);
    } else {
        engine::log::Warn("match.random_search_timeout must be 1 to 600 seconds; using {}",
                          s.randomSearchTimeout);
    }

    s.hourlyCoins = Amount(config, "rewards.hourly_coins", s.hourlyCoins);
    s.rewardedAdCoins = Amount(config, "rewards.rewarded_ad_coins", s.rewardedAdCoins);
    s.interstitialAdCoins = Amount(config, "rewards.interstitial_ad_coins", s.interstitialAdCoins);
    // The required lengths come from the default tables: twelve prizes, then seven prices in each
    // shop list. Adding an entry to a default therefore makes configured lists of the old length
    // invalid.
    s.wheelPrizes = ExactAmounts(config, "rewards.wheel_prizes", s.wheelPrizes);
    s.themePrices = ExactAmounts(config, "shop.theme_prices", s.themePrices);
    s.tokenPrices = ExactAmounts(config, "shop.token_prices", s.tokenPrices);
    s.feedbackAddress = config.GetString("links.feedback_address", s.feedbackAddress);
    s.adsAddress = config.GetString("ads.address", s.adsAddress);
    s.adsTestMode = config.GetBool("ads.test_mode", s.adsTestMode);
    s.interstitialId = config.GetString("ads.interstitial_unit", s.interstitialId);
    s.splashInterstitialId =
        config.GetString("ads.splash_interstitial_unit", s.splashInterstitialId);
    s.rewardedID = config.GetString("ads.rewarded_unit", s.rewardedID);
    s.smallBannerId = config.GetString("ads.banner_unit", s.smallBannerId);
    s.largeBannerId = config.GetString("ads.large_banner_unit", s.largeBannerId);
    return s;
}

// Built on the first call and returned by mutable reference, so an assignment through it is seen
// by all later callers.
GameSettings& GameSettings::Instance() {
    static GameSettings settings;
    return settings;
}

}  // namespace game
