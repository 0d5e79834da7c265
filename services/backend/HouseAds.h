#pragma once

// House advertisements: the studio's own promotions (and plainly marked test
// advertisements for test units), served to the game in four formats. The catalogue is a
// TOML file in a folder of PNG creatives, read once at start; a request for an ad unit and
// a format gets one of that unit's creatives in turn, or no fill. Impressions, clicks and
// completed rewarded views are counted per unit and format for /metrics. Nothing here
// knows who asks: the routes take no user secret and no personal data.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace quorlan::backend {

enum class AdFormat { Banner, LargeBanner, Interstitial, Rewarded };

// "banner", "large_banner", "interstitial", "rewarded".
std::string_view AdFormatName(AdFormat format);
std::optional<AdFormat> ParseAdFormat(std::string_view name);
// The largest size a creative of the format may declare, in the device-independent units
// of the phone's screen (banners are the standard 320 × 50 and 300 × 250; full-screen
// formats fit a 720 × 1280 portrait screen).
std::pair<int, int> AdFormatMaxSize(AdFormat format);

enum class AdEvent { Impression, Click, Completed };
std::optional<AdEvent> ParseAdEvent(std::string_view name);

class HouseAdsError : public std::runtime_error {
 public:
    using std::runtime_error::runtime_error;
};

struct AdCreative {
    std::string id;
    AdFormat format = AdFormat::Banner;
    // Served at kCreativePath + id + ".png".
    std::string png;
    int width = 0;
    int height = 0;
    // Opened when the player taps the advertisement; always https.
    std::string click;
    bool test = false;
    // Rewarded only: seconds to watch, and the reward the advertisement announces.
    int duration = 0;
    int rewardAmount = 0;
    std::string rewardType;
};

struct AdUnit {
    std::string id;
    AdFormat format = AdFormat::Banner;
    bool test = false;
    std::vector<std::size_t> creatives;  // indexes into the catalogue's creatives
};

class HouseAds {
 public:
    static constexpr std::string_view kCreativePath = "/ads/v1/creatives/";

    // No units: every request is no fill.
    HouseAds() = default;
    // Reads `folder`/catalogue.toml and the PNG files it names; throws HouseAdsError
    // naming the problem (unknown key, missing file, a picture that is not a PNG, a size
    // beyond the format, a click-through address that is not https...).
    static std::unique_ptr<HouseAds> Load(const std::string& folder);
    static std::unique_ptr<HouseAds> Parse(const std::string& catalogueText,
                                           const std::string& folder);

    // The next creative of `unit` for `format`, or null for no fill (unknown unit, or a
    // unit of another format).
    const AdCreative* Pick(std::string_view unit, AdFormat format);
    // Counts a no fill or a fill for the request; unknown units are counted together, so
    // a caller cannot grow the metrics by naming units.
    void RecordRequest(std::string_view unit, AdFormat format, bool filled);
    // Counts an event for an advertisement that `unit` serves; false (nothing counted) when
    // the unit does not serve that creative in that format, or a completed view is
    // reported for a format other than rewarded.
    bool RecordEvent(std::string_view unit, AdFormat format, std::string_view creativeId,
                     AdEvent event);
    const AdCreative* Creative(std::string_view id) const;
    // The test unit of each format, if the catalogue has one.
    std::map<std::string, std::string> TestUnits() const;

    // Prometheus text of the counters.
    std::string RenderMetrics() const;

 private:
    const AdUnit* FindUnit(std::string_view id) const;

    std::vector<AdCreative> creatives_;
    std::vector<AdUnit> units_;
    std::unique_ptr<std::atomic<std::uint64_t>[]> turns_;  // one per unit

    // (unit, format, what) → count; "what" is fill, no_fill, impression, click, completed.
    mutable std::mutex mutex_;
    std::map<std::tuple<std::string, std::string, std::string>, std::uint64_t> counts_;
};

}  // namespace quorlan::backend
