#pragma once

// How house advertisements look on screen: the banners at the bottom of the canvas, and
// the full-screen advertisement that covers every screen, holds the game's time and takes
// every tap and the back key until it is closed. An interstitial's close button appears
// after a delay; a rewarded advertisement counts its length down, says when the reward is
// earned, and asks before a close that gives the reward up.

#include <functional>
#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "game/ads/AdService.h"

namespace engine {
class GameObject;
namespace ui {
class Text;
}
}  // namespace engine

namespace game {

class HouseAdService;
class LocalizedLabel;

struct AdSize {
    int width = 0;  // device units
    int height = 0;
};

// An advertisement as the service delivered it.
struct LoadedAd {
    std::string id;
    std::string imagePath;
    std::string click;
    AdSize size;
    float duration = 0;  // rewarded: seconds to watch
    double rewardAmount = 0;
    std::string rewardType;
};

// Canvas units per device unit: the 720-unit canvas stands for a 360-unit-wide phone.
inline constexpr float kCanvasUnitsPerDeviceUnit = 2;

// The object every view is drawn under; it survives screen changes.
class AdViewRoot : public engine::Component {
 public:
    HouseAdService* service = nullptr;

 protected:
    void OnDestroy() override;
};

class BannerView : public engine::Component {
 public:
    // A hidden banner under the canvas, in a band the window keeps free for it while it
    // shows (CanvasFit::reservedBottom), so it never covers a screen's controls: the small
    // one centred, the large one at the left; a tap runs `onClick`.
    static BannerView& Create(engine::GameObject& root, AdFormat format, const LoadedAd& ad,
                              const std::string& sprite, std::function<void()> onClick);
    // Runs when the view goes with its object, so its owner forgets it.
    std::function<void()> onDetached;

 protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

 private:
    static void ApplyBand();
    static inline float bands[2] = {0, 0};  // the height each banner asks for while it shows
    int slot_ = 0;
    float height_ = 0;
};

class AdOverlay : public engine::Component {
 public:
    struct Callbacks {
        std::function<void()> opened;
        std::function<void()> clicked;
        std::function<void()> rewardEarned;  // at most once
        std::function<void()> closed;
        std::function<void()> gone;  // the overlay's object went, closed or not
    };
    // `picture` keeps the picture named `sprite` alive while the overlay shows it.
    static AdOverlay& Create(engine::GameObject& root, AdFormat format, const LoadedAd& ad,
                             const std::string& sprite, std::shared_ptr<void> picture,
                             float closeDelay, Callbacks calls);

    // The advertisement object went: the overlay stays until closed but reports nothing.
    void Detach() { calls_ = {}; }
    // What a tap on the close button does (tests and the back key use it too).
    void PressClose();
    bool rewardEarned() const { return earned_; }
    // Whether the close button is up (an interstitial's after its delay).
    bool closeShown() const;
    float remainingSeconds() const;

 protected:
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    bool HandlesPointer() const override { return true; }

 private:
    void Close();
    void ShowConfirm(bool shown);

    AdFormat format_ = AdFormat::Interstitial;
    float duration_ = 0;
    float closeDelay_ = 0;
    float elapsed_ = 0;
    bool earned_ = false;
    bool confirming_ = false;
    bool closing_ = false;
    bool counted_ = false;
    Callbacks calls_;
    std::shared_ptr<void> picture_;
    engine::GameObject* closeButton_ = nullptr;
    engine::GameObject* confirm_ = nullptr;
    LocalizedLabel* countdown_ = nullptr;
};

// The ad manager's waiting panel ("Loading advertisement") and no-connection panel, built
// under the manager's object; both start hidden.
void BuildAdPanels(engine::GameObject& managerObject, engine::GameObject*& preAdLoadingPanel,
                   engine::GameObject*& noInternetPanel);

}  // namespace game
