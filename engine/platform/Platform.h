#pragma once

// What the game asks of the device it runs on: links, quitting, vibration, the clipboard,
// the share sheet, installed apps, the gallery, the build's identity and the data folder. The
// desktop build uses DesktopPlatform; a phone port implements the same interface. Game code reaches
// the process-wide instance through Platform::Instance(); tests put a fake in its place
// (see RecordingPlatform.h and ScopedPlatform below).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace engine {

struct ShareRequest {
    std::string subject;
    std::string message;
    // Title of the system's app chooser, for example "Share Room ID".
    std::string chooserTitle;
    // Application id of the one app to share to ("com.whatsapp"); empty lets the user choose.
    std::string targetApp;
};

class Platform {
 public:
    virtual ~Platform() = default;

    // Opens the link with the system's handler (browser, mail, store). Returns false when
    // the link was refused as unsafe or the handler could not be started.
    virtual bool OpenURL(const std::string& url) = 0;
    // Ends the app (the app decides how: it finishes the frame and closes down).
    virtual void Quit() = 0;
    virtual void Vibrate() = 0;

    virtual std::string GetClipboardText() = 0;
    virtual void SetClipboardText(const std::string& text) = 0;

    // Sends a text to another app through the system's share sheet.
    virtual void ShareText(const ShareRequest& request) = 0;
    // Whether the app with this application id is installed.
    virtual bool IsAppInstalled(const std::string& appId) = 0;

    // Lets the player pick one picture from the device's gallery, at most `maxSize` pixels
    // on its longer side. `onPicked` receives the picked file, or nothing when the player
    // cancelled or the device has no gallery; it runs on the main thread.
    using ImagePicked = std::function<void(std::optional<std::filesystem::path>)>;
    virtual void PickImage(int maxSize, ImagePicked onPicked) = 0;

    // The build's version text ("1.4.0") and application identifier ("com.quorlan.ludo").
    virtual std::string AppVersion() const = 0;
    virtual std::string AppIdentifier() const = 0;

    // The folder for the player's files (preferences, stored photo); created on demand.
    virtual std::filesystem::path DataFolder() = 0;

    // Keeps the display from dimming or locking while true.
    virtual void SetKeepScreenAwake(bool awake) = 0;

    // The process-wide platform. Until the app installs one, a DesktopPlatform with default
    // options is created on first use.
    static Platform& Instance();
    // Replaces the process-wide platform; nullptr goes back to the default desktop one.
    // Returns the one that was installed before (null if none was).
    static std::shared_ptr<Platform> SetInstance(std::shared_ptr<Platform> platform);
};

// Installs a platform for the lifetime of a scope (a test) and restores the previous one.
class ScopedPlatform {
 public:
    explicit ScopedPlatform(std::shared_ptr<Platform> platform)
        : previous_(Platform::SetInstance(std::move(platform))) {}
    ~ScopedPlatform() { Platform::SetInstance(std::move(previous_)); }
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
    std::shared_ptr<Platform> previous_;
};

}  // namespace engine
