/*
 * Asks the advertising service for one advertisement at a time, checks the reply, fetches the
 * picture and hands both to the views. The service's first good answer ends its retry loop and
 * runs the initialisation handler. Each advertisement object then goes through two requests in a
 * row, reply and picture, and either fault ends in the same failure path, after which it can load
 * again. Objects hold the service by shared pointer, and all views hang under one root object that
 * the service makes on demand. Replies reach an object only while its lifetime token exists.
 */
#include "game/ads/HouseAdService.h"

#include <nlohmann/json.hpp>

#include <cassert>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/http/UrlText.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "engine/render/MemoryPictures.h"
#include "game/ads/AdViews.h"

namespace game {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kCreativePath = "/ads/v1/creatives/";
// How far a picture's proportions may stray from the size the reply declares.
constexpr float kAspectTolerance = 0.02f;

// Admits letters, digits, '-', '_', '.' and '/', so a query, an escape or a scheme cannot get in,
// and refuses two dots in a row anywhere: "a.b" passes, "a..b" does not. Empty text passes, which
// is why ReadFill tests the id for emptiness itself.
bool IsSafePathText(std::string_view text) {
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_' || c == '.' || c == '/';
        if (!ok) return false;
    }
    return text.find("..") == std::string_view::npos;
}

// The size a creative of the format may have at most, in the phone's device units.
AdSize MaxSize(AdFormat format) {
    switch (format) {
        case AdFormat::Banner:
            return {320, 50};
        case AdFormat::LargeBanner:
            return {300, 250};
        case AdFormat::Interstitial:
        case AdFormat::Rewarded:
            break;
    }
    return {720, 1280};
}

// Reads a fill reply; returns an error text, empty when `ad` holds a usable advertisement.
std::string ReadFill(const Json& reply, AdFormat format, LoadedAd& ad) {
    // Gives a pointer into `reply`, or null when the member is absent or not a string. It is valid
    // only while the reply lives, so ReadFill copies the texts into `ad`.
    auto text = [&](const char* key) -> const std::string* {
        auto it = reply.find(key);
        return it != reply.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    // Takes JSON integers only: 320 is accepted, 320.0 and "320" are not. The range check comes
    // before the cast, so the value fits an int.
    auto integer = [&](const char* key) -> std::optional<int> {
        auto it = reply.find(key);
        if (it == reply.end() || !it->is_number_integer()) return std::nullopt;
        auto value = it->get<long long>();
        if (value < 0 || value > 100000) return std::nullopt;
        return static_cast<int>(value);
    };
    const std::string* id = text("id");
    const std::string* image = text("image");
    const std::string* click = text("click");
    auto width = integer("width");
    auto height = integer("height");
    if (!id || !image || !click || !width || !height) return "the reply lacks a member";
    if (id->empty() || id->size() > 64 || !IsSafePathText(*id)) return "bad advertisement id";
    // rfind with position 0 is a starts-with test. The path must begin at the root because OnReply
    // appends it directly to Origin().
    if (image->rfind(kCreativePath, 0) != 0 || !IsSafePathText(*image) || image->size() > 200)
        return "the picture is not one of the service's creatives";
    // Only https addresses are ever opened, and only on a tap.
    if (click->rfind("https://", 0) != 0 || click->size() > 2000) {
        return "the click-through address is not https";
    }
    AdSize max = MaxSize(format);
    // The lower bound of 1 also keeps OnPicture from dividing by a zero height.
    if (*width < 1 || *height < 1 || *width > max.width || *height > max.height) {
        return "the advertisement is larger than its format";
    }
    ad.id = *id;
    ad.imagePath = *image;
    ad.click = *click;
    ad.size = {*width, *height};
    // The common members are already written by now, so `ad` may be partly filled when this branch
    // returns an error. Only an empty return text makes it usable.
    if (format == AdFormat::Rewarded) {
        auto duration = integer("duration");
        const std::string* type = text("reward_type");
        auto amount = reply.find("reward_amount");
        if (!duration || *duration < 1 || *duration > 120 || !type || amount == reply.end() ||
            !amount->is_number()) {
            return "the rewarded advertisement lacks its length or reward";
        }
        ad.duration = static_cast<float>(*duration);
        ad.rewardAmount = amount->get<double>();
        ad.rewardType = *type;
    }
    return {};
}

// The picture of one advertisement, held in memory while the object or a view uses it.
struct HeldPicture {
    // Key of the picture in MemoryPictures. The last owner to let go of the holder removes the
    // picture, so an overlay that outlives its advertisement object can still draw.
    std::string name;
    ~HeldPicture() { engine::MemoryPictures::Instance().Remove(name); }
};

// One advertisement from request to view. A failed load may be repeated, a successful one is
// final. A banner can be shown and hidden repeatedly, a full-screen advertisement is shown once
// per object.
class HouseAdObject final : public AdObject {
 public:
    HouseAdObject(std::shared_ptr<HouseAdService> service, AdFormat format, std::string unit)
        : service_(std::move(service)), format_(format), unit_(std::move(unit)) {}

    ~HouseAdObject() override {
        // A full-screen advertisement on screen stays until it is closed; a banner goes.
        if (banner_ != nullptr) {
            // Cleared first, so destroying the view does not call back into this object during its
            // destructor. The banner was given only the picture's name, so it has to go while
            // picture_ is still held.
            banner_->onDetached = nullptr;
            service_->world().DestroyImmediate(banner_->gameObject());
        }
        if (overlay_ != nullptr) overlay_->Detach();
    }

    void Load() override {
        if (loading_ || loaded_) return;
        // Set before the fetch because HttpAdFetch may answer at once, inside the call, when the
        // web client is not open. Fail would then clear the flag first, and setting it afterwards
        // would block every later Load.
        loading_ = true;
        std::string url = service_->settings().address +
                          "request?unit=" + engine::PercentEncodeQueryValue(unit_) +
                          "&format=" + std::string(AdFormatName(format_));
        // The callback holds a weak token, not the object. If the object goes first the token
        // expires, and `this` is not touched.
        std::weak_ptr<int> alive = alive_;
        service_->fetch()(url, [this, alive](const engine::HttpResponse& response) {
            if (!alive.expired()) OnReply(response);
        });
    }

    bool IsLoaded() const override { return loaded_; }

    void Show() override {
        if (!loaded_) return;
        if (format_ == AdFormat::Banner || format_ == AdFormat::LargeBanner) {
            // Null on the first Show, and again after the view was destroyed with its object. A
            // rebuilt banner does not count as a second impression, since impressed_ stays set.
            if (banner_ == nullptr) {
                banner_ = &BannerView::Create(service_->ViewRoot(), format_, ad_, picture_->name,
                                              [this] { Clicked(); });
                banner_->onDetached = [this] { banner_ = nullptr; };
            }
            banner_->gameObject().SetActive(true);
            if (!impressed_) Report("impression");
            impressed_ = true;
            return;
        }
        if (shown_) return;
        shown_ = true;
        AdOverlay::Callbacks calls;
        calls.opened = [this] { Raise(events.opening); };
        calls.clicked = [this] { Clicked(); };
        calls.rewardEarned = [this] {
            // Reported before the handler runs, because the handler may let this object go and
            // nothing here may be used after it.
            Report("completed");
            if (auto handler = events.rewardEarned) handler(ad_.rewardAmount, ad_.rewardType);
        };
        calls.closed = [this] { Raise(events.closed); };
        // Without this the destructor would call Detach on an overlay that no longer exists.
        calls.gone = [this] { overlay_ = nullptr; };
        overlay_ =
            &AdOverlay::Create(service_->ViewRoot(), format_, ad_, picture_->name, picture_,
                               service_->settings().interstitialCloseDelay, std::move(calls));
        Report("impression");
    }

    void Hide() override {
        if (banner_ != nullptr) banner_->gameObject().SetActive(false);
    }

 private:
    // Handlers run from a copy, so a handler may let this object go.
    static void Raise(const std::function<void()>& handler) {
        if (auto copy = handler) copy();
    }

    void Fail(const std::string& message) {
        // Cleared before the handler runs, so the handler can call Load again straight away.
        loading_ = false;
        engine::log::Warn("house advertisement for {} ({}) not loaded: {}", unit_,
                          AdFormatName(format_), message);
        if (auto handler = events.failedToLoad) handler(message);
    }

    void OnReply(const engine::HttpResponse& response) {
        if (!response.Ok()) return Fail(response.error.empty() ? "no answer" : response.error);
        // With exceptions turned off, malformed text gives a discarded value, which the object
        // test below refuses.
        Json reply = Json::parse(response.body, nullptr, false);
        if (!reply.is_object()) return Fail("the reply is not a JSON object");
        auto status = reply.find("status");
        if (status == reply.end() || !status->is_string()) return Fail("the reply has no status");
        if (*status == "no_fill") return Fail("No fill");
        if (*status != "fill") return Fail("unexpected status");
        if (std::string error = ReadFill(reply, format_, ad_); !error.empty()) return Fail(error);
        std::weak_ptr<int> alive = alive_;
        // loading_ stays true across this second request, so a Load call in between is ignored.
        service_->fetch()(service_->Origin() + ad_.imagePath,
                          [this, alive](const engine::HttpResponse& picture) {
                              if (!alive.expired()) OnPicture(picture);
                          });
    }

    void OnPicture(const engine::HttpResponse& response) {
        if (!response.Ok()) return Fail("the picture did not arrive: " + response.error);
        // Shared by all objects, so two pictures never get the same name: the first ends in
        // "ads/1", the next in "ads/2".
        static std::uint64_t serial = 0;
        auto held = std::make_shared<HeldPicture>();
        held->name =
            std::string(engine::MemoryPictures::kPrefix) + "ads/" + std::to_string(++serial);
        std::string error;
        auto size = engine::MemoryPictures::Instance().Put(held->name, response.body, error);
        if (!size) {
            // Nothing was stored, so the name is dropped before the holder's destructor runs.
            held->name.clear();
            return Fail("the picture does not decode: " + error);
        }
        float declared = static_cast<float>(ad_.size.width) / static_cast<float>(ad_.size.height);
        float drawn =
            static_cast<float>(size->width) / static_cast<float>(std::max(size->height, 1));
        // Only proportions count, not pixel size. For a declared 320 by 50 the ratio is 6.4: a 640
        // by 101 picture gives about 6.34, 1% off, and passes; 640 by 104 gives about 6.15, nearly
        // 4% off, and fails.
        if (std::fabs(drawn / declared - 1) > kAspectTolerance) {
            return Fail("the picture is not in the advertisement's proportions");
        }
        // Kept only after the last check. On the earlier return `held` goes out of scope and takes
        // the stored picture with it.
        picture_ = std::move(held);
        // The state is complete before the handler runs, so the handler may call Show at once.
        loading_ = false;
        loaded_ = true;
        Raise(events.loaded);
    }

    // The click is reported whether or not the address could be opened.
    void Clicked() {
        if (!engine::Platform::Instance().OpenURL(ad_.click)) {
            engine::log::Warn("the advertisement's address could not be opened");
        }
        Report("click");
    }

    void Report(const char* event) { service_->Report(unit_, format_, ad_.id, event); }

    std::shared_ptr<HouseAdService> service_;
    AdFormat format_;
    std::string unit_;
    LoadedAd ad_;
    std::shared_ptr<HeldPicture> picture_;
    bool loading_ = false;
    bool loaded_ = false;
    bool shown_ = false;
    bool impressed_ = false;
    BannerView* banner_ = nullptr;
    AdOverlay* overlay_ = nullptr;
    // Only its lifetime matters, not its value: pending callbacks watch it through weak pointers.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace

AdFetch HttpAdFetch(std::chrono::milliseconds timeout) {
    return
        [timeout](const std::string& url, std::function<void(const engine::HttpResponse&)> done) {
            // Answers through `done` before returning, so callers must have their state ready
            // before they fetch.
            if (!engine::HttpClient::IsOpen()) {
                engine::HttpResponse none;
                none.error = "the web client is not open";
                done(none);
                return;
            }
            engine::HttpRequest request;
            request.url = url;
            request.timeout = timeout;
            engine::HttpClient::Instance().Get(std::move(request), std::move(done));
        };
}

HouseAdService::HouseAdService(engine::World& world, HouseAdSettings settings, AdFetch fetch)
    : world_(world), settings_(std::move(settings)), fetch_(std::move(fetch)) {
    assert(fetch_);
    // Route names are appended directly, so an address ending in "v1" must become "v1/" to give
    // "v1/init".
    if (settings_.address.empty() || settings_.address.back() != '/') settings_.address += '/';
}

HouseAdService::~HouseAdService() {
    if (viewRoot_ != nullptr) {
        // The root object can outlive the service, and its OnDestroy would otherwise write to a
        // service that is gone.
        if (auto* root = viewRoot_->GetComponent<AdViewRoot>()) root->service = nullptr;
    }
}

void HouseAdService::Initialize(std::function<void()> done) {
    initialized_ = std::move(done);
    TryInitialize();
}

void HouseAdService::TryInitialize() {
    std::weak_ptr<int> alive = alive_;
    fetch_(settings_.address + "init", [this, alive](const engine::HttpResponse& response) {
        if (alive.expired()) return;
        // A failed request becomes a null value, so the one object test below covers both
        // transport and parse faults.
        Json reply = response.Ok() ? Json::parse(response.body, nullptr, false) : Json();
        if (!reply.is_object() || reply.value("status", Json()) != "ok") {
            engine::log::Warn("the advertising service did not answer ({}); trying again in {} s",
                              response.Ok() ? "unexpected reply" : response.error,
                              settings_.initRetrySeconds);
            // The service is not a component, so it uses the view root's timer, creating the root
            // if needed. Attempts have no upper limit.
            ViewRoot().GetComponent<AdViewRoot>()->Invoke("Initialize", settings_.initRetrySeconds,
                                                          [this] { TryInitialize(); });
            return;
        }
        auto units = reply.find("test_units");
        if (units != reply.end() && units->is_object()) {
            for (const auto& [format, unit] : units->items()) {
                if (unit.is_string()) testUnits_[format] = unit.get<std::string>();
            }
        }
        // Runs after the test units are stored, so the handler can already ask for them. It is
        // moved to a local, so it can set a new handler without replacing itself while running.
        if (auto done = std::move(initialized_)) done();
    });
}

std::unique_ptr<AdObject> HouseAdService::Create(AdFormat format, const std::string& unit) {
    // shared_from_this needs the service to be owned by a shared_ptr already, as StartAds
    // arranges.
    return std::make_unique<HouseAdObject>(shared_from_this(), format, unit);
}

std::string HouseAdService::TestUnit(AdFormat format) const {
    // Empty text means the service named no unit for this format, or has not answered yet.
    auto it = testUnits_.find(std::string(AdFormatName(format)));
    return it == testUnits_.end() ? std::string() : it->second;
}

engine::GameObject& HouseAdService::ViewRoot() {
    // Null before first use and after the root was destroyed, since AdViewRoot::OnDestroy resets
    // it; the next call then builds a new one.
    if (viewRoot_ == nullptr) {
        engine::GameObject& root = world_.CreateObject("AdViews");
        world_.DontDestroyOnLoad(root);
        root.transform().SetPosition(engine::Vec2{360, 640});
        root.transform().size = {720, 1280};
        auto& component = root.AddComponent<AdViewRoot>();
        component.service = this;
        viewRoot_ = &root;
    }
    return *viewRoot_;
}

void HouseAdService::Report(const std::string& unit, AdFormat format, const std::string& adId,
                            const char* event) {
    std::string url = settings_.address + "event?unit=" + engine::PercentEncodeQueryValue(unit) +
                      "&format=" + std::string(AdFormatName(format)) +
                      "&ad=" + engine::PercentEncodeQueryValue(adId) + "&event=" + event;
    // Captures nothing, so the answer may arrive after the advertisement and the service are gone.
    // A failed report is logged and not repeated.
    fetch_(url, [](const engine::HttpResponse& response) {
        if (!response.Ok())
            engine::log::Warn("advertisement event not recorded: {}", response.error);
    });
}

std::string HouseAdService::Origin() const {
    const std::string& a = settings_.address;
    auto scheme = a.find("://");
    if (scheme == std::string::npos) return {};
    // The search starts past "://", whose own slashes would otherwise match. With an https address
    // that text is at 5, so the search starts at 8, the host's first character; a port stays in
    // the result.
    auto path = a.find('/', scheme + 3);
    return path == std::string::npos ? a : a.substr(0, path);
}

void AdViewRoot::OnDestroy() {
    if (service != nullptr) service->viewRoot_ = nullptr;
}

}  // namespace game
