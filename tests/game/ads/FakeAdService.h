#pragma once

// An advertising service whose every answer the test gives: objects record their loads and
// shows, and the test reports loaded, failed, opening, reward earned and closed on them.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/World.h"
#include "engine/http/HttpClient.h"
#include "game/ads/AdService.h"
#include "game/ads/HouseAdService.h"

namespace game::testing {

class FakeAdObject : public AdObject {
 public:
    FakeAdObject(AdFormat f, std::string u) : format(f), unit(std::move(u)) {}
    ~FakeAdObject() override { *alive = false; }

    void Load() override { ++loads; }
    bool IsLoaded() const override { return loaded; }
    void Show() override {
        ++shows;
        visible = true;
    }
    void Hide() override { visible = false; }

    // Reports, each through a copy of the handler as a real service does.
    void ReportLoaded() {
        loaded = true;
        if (auto h = events.loaded) h();
    }
    void ReportFailed(const std::string& message) {
        if (auto h = events.failedToLoad) h(message);
    }
    void ReportOpening() {
        if (auto h = events.opening) h();
    }
    void ReportReward() {
        if (auto h = events.rewardEarned) h(10, "coins");
    }
    void ReportClosed() {
        if (auto h = events.closed) h();
    }

    AdFormat format;
    std::string unit;
    int loads = 0;
    int shows = 0;
    bool loaded = false;
    bool visible = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

class FakeAdService : public AdService {
 public:
    void Initialize(std::function<void()> done) override { initialized = std::move(done); }
    std::unique_ptr<AdObject> Create(AdFormat format, const std::string& unit) override {
        auto object = std::make_unique<FakeAdObject>(format, unit);
        created.push_back({format, object.get(), object->alive});
        return object;
    }
    std::string TestUnit(AdFormat format) const override {
        return "test/" + std::string(AdFormatName(format));
    }

    // The newest object of a format that still exists, or null.
    FakeAdObject* Latest(AdFormat format) const {
        for (std::size_t i = created.size(); i-- > 0;) {
            if (created[i].format == format) return *created[i].alive ? created[i].object : nullptr;
        }
        return nullptr;
    }
    int CreatedOf(AdFormat format) const {
        int n = 0;
        for (const Created& c : created) n += c.format == format ? 1 : 0;
        return n;
    }

    struct Created {
        AdFormat format;
        FakeAdObject* object;  // read only while `alive` says so
        std::shared_ptr<bool> alive;
    };
    std::function<void()> initialized;
    std::vector<Created> created;
};

#ifdef QUORLAN_ASSET_DIR
// A picture of the built asset folder, as bytes.
inline std::string Picture(const std::string& rel) {
    std::ifstream in(std::filesystem::path(QUORLAN_ASSET_DIR) / rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
#endif

inline engine::HttpResponse Ok(std::string body) {
    engine::HttpResponse r;
    r.outcome = engine::HttpResponse::Outcome::Success;
    r.status = 200;
    r.body = std::move(body);
    return r;
}

// A web client whose answers are set per address; each arrives at the next frame, as the
// real one's do. Addresses without an answer fail like a lost connection.
class FakeAdWeb {
 public:
    explicit FakeAdWeb(engine::World& world) : world_(world) {}
    AdFetch Fetch() {
        return
            [this](const std::string& url, std::function<void(const engine::HttpResponse&)> done) {
                asked.push_back(url);
                engine::HttpResponse reply;
                reply.error = "connection refused";
                if (auto it = answers.find(url); it != answers.end()) reply = it->second;
                world_.dispatcher().Post([done, reply] { done(reply); });
            };
    }
    int Asked(const std::string& fragment) const {
        int n = 0;
        for (const auto& url : asked) n += url.find(fragment) != std::string::npos ? 1 : 0;
        return n;
    }
    std::map<std::string, engine::HttpResponse> answers;
    std::vector<std::string> asked;

 private:
    engine::World& world_;
};

}  // namespace game::testing
