#pragma once

// The desktop implementation of the platform interface.
//
// Links open through xdg-open, started directly with an argument vector (never through a
// shell). The clipboard is SDL's while SDL video is up, otherwise one inside this process.
// There is no vibration motor, share sheet or app list on a desktop, so the desktop's own
// conventions stand in: a messaging app counts as installed when the desktop has a handler
// for its link scheme (`xdg-mime query default x-scheme-handler/whatsapp`), a share to that
// app opens its link with the text, and a share to any app opens the mail composer (a
// mailto: link with subject and body); the message is also put on the clipboard. Vibration
// is a debug line and a gallery pick is the desktop's own file chooser (FilePicker.h),
// answered on the main thread.

#include "engine/core/Dispatcher.h"
#include "engine/platform/Platform.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace engine {

class DesktopPlatform : public Platform {
 public:
    struct Options {
        // The data folder named on the command line (see DataFolder.h); empty for none.
        std::string dataFolderFlag;
        // What Quit() does; the app installs its own shutdown here.
        std::function<void()> onQuit;
        // The program that opens links; found on PATH unless it contains a '/'.
        std::string openCommand = "xdg-open";
        // The program asked for the desktop's link-scheme handlers.
        std::string mimeCommand = "xdg-mime";
    };

    DesktopPlatform();
    explicit DesktopPlatform(Options options);
    ~DesktopPlatform() override;

    bool OpenURL(const std::string& url) override;
    void Quit() override;
    void Vibrate() override;
    std::string GetClipboardText() override;
    void SetClipboardText(const std::string& text) override;
    void ShareText(const ShareRequest& request) override;
    bool IsAppInstalled(const std::string& appId) override;
    void PickImage(int maxSize, ImagePicked onPicked) override;
    std::string AppVersion() const override;
    std::string AppIdentifier() const override;
    std::filesystem::path DataFolder() override;
    void SetKeepScreenAwake(bool awake) override;

    void SetQuitHandler(std::function<void()> onQuit);
    // Where the gallery's answer is posted so that it runs on the main thread; null (before
    // the world exists and after it is gone) drops answers that come late.
    void SetMainThread(Dispatcher* dispatcher);

    // Waits until every link opener started so far has exited (for tests and shutdown).
    void WaitForOpeners();

    // Why a link is refused, or empty when it may be opened. Refused: empty links, links
    // that an opener could take for an option (a leading '-'), control characters, links
    // without a scheme (they would be taken for file names) and file: links.
    static std::string CheckLink(const std::string& url);
    // The link a share opens: the messaging app's for "com.whatsapp" and
    // "com.facebook.orca", the mail composer's for any other (or no) target. Every value is
    // percent-encoded.
    static std::string ShareLink(const ShareRequest& request);

 private:
    struct Openers {
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
    };

    Options options_;
    std::filesystem::path dataFolder_;
    std::string clipboard_;
    bool keepAwake_ = false;
    std::shared_ptr<Openers> openers_ = std::make_shared<Openers>();
    // The main thread's queue, shared with a picker thread that may outlive this object.
    struct Picking {
        std::mutex mutex;
        Dispatcher* dispatcher = nullptr;
        bool open = false;
    };
    std::shared_ptr<Picking> picking_ = std::make_shared<Picking>();
};

}  // namespace engine
