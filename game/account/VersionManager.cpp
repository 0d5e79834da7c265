/*
 * Runs the version check as a routine: Start launches Check, which parses the installed version,
 * sends a request and sleeps until the reply lands in a shared slot, then retries or ends. Both
 * Instance and Awake set _instance, through which callers reach the live manager. UpdateAvailable
 * means something only once HasReliableInfo is true, since onlineVersion has no parts until a
 * usable reply came.
 */
#include "game/account/VersionManager.h"

#include <memory>
#include <optional>

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"

namespace game {

VersionManager* VersionManager::_instance = nullptr;

VersionManager& VersionManager::Instance() {
    if (_instance != nullptr) return *_instance;
    engine::World* world = engine::World::Current();
    if (world == nullptr) throw std::logic_error("VersionManager::Instance() without a world");
    engine::GameObject& o = world->CreateObject("VersionManager");
    world->DontDestroyOnLoad(o);
    auto& manager = o.AddComponent<VersionManager>();
    _instance = &manager;  // before Awake, which a scene builder may defer
    return manager;
}

void VersionManager::Awake() {
    if (gameObject().parent() == nullptr) world().DontDestroyOnLoad(gameObject());
    _instance = this;
}

void VersionManager::Start() {
    StartRoutine(Check());
}

void VersionManager::OnDestroy() {
    // A later Awake may have made another manager the live one, which must stay registered.
    if (_instance == this) _instance = nullptr;
}

engine::Routine VersionManager::Check() {
    while (true) {
        installedVersionString = engine::Platform::Instance().AppVersion();
        installedVersion = VersionNumber::Parse(installedVersionString);
        parsingFailed = parsingFailed || installedVersion.parsingFailed;
        engine::log::Info("Installed Version: {}", installedVersion.ToString());

        ++attempts_;
        // The slot outlives this manager, so a reply that comes after it is gone lands
        // harmlessly.
        reply_ = std::make_shared<std::optional<engine::HttpResponse>>();
        engine::HttpRequest request;
        request.url = versionAddress;
        // The slot must exist before the send: with neither a transport nor a web client,
        // SendWebRequest calls the handler before it returns.
        SendWebRequest(transport, std::move(request),
                       [slot = reply_](const engine::HttpResponse& r) { *slot = r; });
        co_await engine::WaitUntil{[this] { return reply_->has_value(); }};

        const engine::HttpResponse r = **reply_;
        if (!r.Ok()) {
            engine::log::Error("ERROR: {}", r.error);
            // After the pause the loop starts over with a fresh slot and counts another attempt.
            co_await engine::WaitRealtime{kRetrySeconds};
            continue;
        }
        // A body of fewer than two characters is not read as a version: the check ends without a
        // retry and HasReliableInfo stays false.
        if (r.body.size() >= 2) {
            onlineVersionString = r.body;
            onlineVersion = VersionNumber::Parse(onlineVersionString);
            parsingFailed = parsingFailed || onlineVersion.parsingFailed;
            onlineVersionFetched = true;
        }
        engine::log::Info("Online Version: {}", onlineVersion.ToString());
        co_return;
    }
}

void ByPassCertificates::Start() {
    engine::HttpRequest request;
    request.url = address;
    // The handler captures nothing, so the reply may arrive after this component is gone.
    SendWebRequest(transport, std::move(request), [](const engine::HttpResponse& r) {
        if (r.Ok()) {
            engine::log::Info("responseFromServer={}", r.body);
        } else {
            engine::log::Error("ERROR: {}", r.error);
        }
    });
}

}  // namespace game
