#pragma once

// The advertising service as the ad manager's format components see it: it is initialised
// once, then hands out one advertisement object per request for an ad unit and a format.
// An object loads once, reports through its events on the main thread, and is shown or
// (banners) hidden; destroying it abandons whatever it still has pending. The game's own
// implementation is HouseAdService (our backend's house advertisements); tests use a fake.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace game {

enum class AdFormat { Banner, LargeBanner, Interstitial, Rewarded };

// The format's name on the wire and in logs: "banner", "large_banner", "interstitial",
// "rewarded".
std::string_view AdFormatName(AdFormat format);

// What an advertisement object reports. A component subscribes by filling these and
// unsubscribes by clearing them (Unsubscribe); a report with no handler is dropped.
struct AdEvents {
    std::function<void()> loaded;
    std::function<void(const std::string& message)> failedToLoad;
    std::function<void()> opening;
    std::function<void(const std::string& message)> failedToShow;
    // Rewarded only: the viewer watched to the end. The amount and type are the
    // advertisement's own; the game decides what it grants.
    std::function<void(double amount, const std::string& type)> rewardEarned;
    std::function<void()> closed;

    void Unsubscribe() { *this = AdEvents{}; }
};

class AdObject {
 public:
    virtual ~AdObject() = default;
    // Starts the one load of this object; the result comes as `loaded` or `failedToLoad`.
    virtual void Load() = 0;
    virtual bool IsLoaded() const = 0;
    // Full-screen formats: shows the loaded advertisement above everything. Banners: makes
    // the loaded banner visible.
    virtual void Show() = 0;
    // Banners: keeps the banner loaded but invisible. Full-screen formats ignore it.
    virtual void Hide() = 0;

    AdEvents events;
};

class AdService {
 public:
    virtual ~AdService() = default;
    // Starts the service; `done` runs once on the main thread when it is ready to serve
    // requests. Until then the manager drops every request.
    virtual void Initialize(std::function<void()> done) = 0;
    // A new, not yet loading, advertisement object for `unit`.
    virtual std::unique_ptr<AdObject> Create(AdFormat format, const std::string& unit) = 0;
    // The service's public test unit for a format, used instead of the configured units
    // in test mode.
    virtual std::string TestUnit(AdFormat format) const = 0;
};

}  // namespace game
