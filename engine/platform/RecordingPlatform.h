#pragma once

// A platform for tests: it does nothing outside the process and remembers every request,
// so a test can check which link was opened, what was shared or that the app quit.
//
//   auto platform = std::make_shared<engine::RecordingPlatform>();
//   engine::ScopedPlatform installed(platform);
//   ... tap the button ...
//   EXPECT_EQ(platform->openedUrls, std::vector<std::string>{"mailto:help@example.com"});

#include "engine/platform/Platform.h"

#include <set>
#include <vector>

namespace engine {

class RecordingPlatform : public Platform {
 public:
    bool OpenURL(const std::string& url) override {
        openedUrls.push_back(url);
        return openSucceeds;
    }
    void Quit() override { ++quitCount; }
    void Vibrate() override { ++vibrateCount; }
    std::string GetClipboardText() override { return clipboard; }
    void SetClipboardText(const std::string& text) override { clipboard = text; }
    void ShareText(const ShareRequest& request) override { shares.push_back(request); }
    bool IsAppInstalled(const std::string& appId) override {
        return installedApps.count(appId) != 0;
    }
    void PickImage(int maxSize, ImagePicked onPicked) override {
        pickSizes.push_back(maxSize);
        if (onPicked) onPicked(pickedImage);
    }
    std::string AppVersion() const override { return appVersion; }
    std::string AppIdentifier() const override { return appIdentifier; }
    std::filesystem::path DataFolder() override { return dataFolder; }
    void SetKeepScreenAwake(bool awake) override { keepScreenAwake = awake; }

    // What the code under test asked for.
    std::vector<std::string> openedUrls;
    std::vector<ShareRequest> shares;
    std::vector<int> pickSizes;
    int quitCount = 0;
    int vibrateCount = 0;
    bool keepScreenAwake = false;
    std::string clipboard;

    // What the fake answers.
    bool openSucceeds = true;
    std::set<std::string> installedApps;
    std::optional<std::filesystem::path> pickedImage;  // nothing: the player cancels
    std::string appVersion = "1.0.0";
    std::string appIdentifier = "com.quorlan.ludo";
    std::filesystem::path dataFolder = "quorlan-test-data";
};

}  // namespace engine
