#pragma once

// The version check: reads this build's version, asks the backend which version is
// published, and tells the home screen whether an update is available. One manager lives
// for the whole run on an object that survives screen changes; it checks once a run, and
// while the backend cannot be reached it tries again every 3 seconds of real time.
//
// Versions compare part by part as numbers (VersionNumber.h). A part of either text that is
// not a number makes the information unreliable for the rest of the run.

#include <memory>
#include <optional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Routine.h"
#include "game/account/VersionNumber.h"
#include "game/account/WebTransport.h"

namespace game {

class VersionManager : public engine::Component {
 public:
    static constexpr float kRetrySeconds = 3.0f;

    // The live manager; without one, an object "VersionManager" that survives screen
    // changes is made in the current world and given one.
    static VersionManager& Instance();
    static VersionManager* Live() { return _instance; }

    // The version endpoint followed by the application identifier.
    std::string versionAddress;
    WebTransport transport;

    std::string installedVersionString;
    std::string onlineVersionString;
    VersionNumber installedVersion;
    VersionNumber onlineVersion;
    bool parsingFailed = false;
    bool onlineVersionFetched = false;

    bool HasReliableInfo() const { return onlineVersionFetched && !parsingFailed; }
    bool UpdateAvailable() const { return CompareVersions(installedVersion, onlineVersion) < 0; }
    // Version reads sent so far (the first and every retry).
    int attempts() const { return attempts_; }

 protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

 private:
    engine::Routine Check();

    static VersionManager* _instance;
    int attempts_ = 0;
    std::shared_ptr<std::optional<engine::HttpResponse>> reply_;
};

// Fetches the backend's base address once when it starts and logs what came back.
class ByPassCertificates : public engine::Component {
 public:
    std::string address;
    WebTransport transport;

 protected:
    void Start() override;
};

}  // namespace game
