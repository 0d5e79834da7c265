#pragma once

// The advertisement manager as the screens reach it. Until the advertising service is
// started (Initialize), every request is dropped with a log line: a screen that asks for an
// interstitial, the banner or the splash advertisement goes on exactly as it would when no
// advertisement has loaded.

#include <string>

namespace game {

class AdManager {
 public:
    static AdManager& Instance();

    // Requests an interstitial; with `showPanel` a waiting panel would cover the screen
    // while it loads.
    void RequestInterstitial(bool showPanel);
    void ShowBanner();
    void HideBanner();
    // Shows the splash interstitial if it has loaded; otherwise writes a log line only.
    void ShowSplashInterstitial();

    bool initialised() const { return initialised_; }
    // How many requests were dropped since the start (tests read it).
    int droppedRequests() const { return dropped_; }

 private:
    void Drop(const std::string& what);
    bool initialised_ = false;
    int dropped_ = 0;
};

}  // namespace game
