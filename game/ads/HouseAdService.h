#pragma once

// The advertising service the game runs on: quorlan-backend's house advertisements. It is
// initialised by the backend's first answer (GET init, which also names the test units);
// each advertisement object asks for one advertisement of its unit and format, checks the
// reply (JSON of the expected shape, an https click-through address, a size within the
// format), downloads and decodes its picture, and only then reports itself loaded. Any
// fault, or no answer within the request time limit, is a failed load.
//
// Shown advertisements are drawn on objects that survive screen changes, above every
// screen: the banners at the bottom, full-screen ones over everything with the game's time
// held and its input covered until they close. Nothing a reply holds is opened without a
// tap. Impressions, clicks and completed rewarded views are reported back to the service.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/http/HttpClient.h"
#include "game/ads/AdService.h"

namespace engine {
class GameObject;
class World;
}  // namespace engine

namespace game {

struct HouseAdSettings {
    // The service's routes: init, request, event; creatives are paths on the same host.
    std::string address = "https://127.0.0.1:8443/ads/v1/";
    // Seconds before an interstitial can be closed.
    float interstitialCloseDelay = 5;
    // Seconds between attempts to reach the service while it has not answered yet.
    float initRetrySeconds = 30;
};

// One GET; `done` runs once on the main thread, unless the fetch was abandoned.
using AdFetch = std::function<void(const std::string& url,
                                   std::function<void(const engine::HttpResponse&)> done)>;
// Fetches through the game's web client with the given time limit per request.
AdFetch HttpAdFetch(std::chrono::milliseconds timeout);

class HouseAdService : public AdService, public std::enable_shared_from_this<HouseAdService> {
 public:
    HouseAdService(engine::World& world, HouseAdSettings settings, AdFetch fetch);
    ~HouseAdService() override;

    void Initialize(std::function<void()> done) override;
    std::unique_ptr<AdObject> Create(AdFormat format, const std::string& unit) override;
    std::string TestUnit(AdFormat format) const override;

    // The object the advertisements are drawn under, made on first use; it survives screen
    // changes and is drawn above the screens.
    engine::GameObject& ViewRoot();
    // Reports an impression, click or completed view; the answer is not waited for.
    void Report(const std::string& unit, AdFormat format, const std::string& adId,
                const char* event);
    const HouseAdSettings& settings() const { return settings_; }
    const AdFetch& fetch() const { return fetch_; }
    // The scheme and host of the address, which creative paths are taken from.
    std::string Origin() const;
    engine::World& world() const { return world_; }

 private:
    friend class AdViewRoot;
    void TryInitialize();

    engine::World& world_;
    HouseAdSettings settings_;
    AdFetch fetch_;
    std::function<void()> initialized_;
    std::map<std::string, std::string> testUnits_;
    engine::GameObject* viewRoot_ = nullptr;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace game
