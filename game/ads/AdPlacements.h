#pragma once

// The small components that place advertisements around a match: the way home through an
// interstitial (QuitAd), the pause panel's freeze (PauseAd), the time-out of a waiting
// panel (WaitForAd) and the free-video button's holder (VideoAd).

#include <cstdint>

#include "engine/core/Component.h"

namespace engine {
class GameObject;
namespace ui {
class Button;
}
}  // namespace engine

namespace game {

class AdManager;

// Leaving a match: an interstitial is loaded while `adLoadingPanel` shows for 8 s of real
// time, then shown as the player is sent home by `homeTriggerButton`'s click. When the
// interstitial fails to load first, or advertising has not started, the player goes home
// at once.
class QuitAd : public engine::Component {
 public:
    static constexpr float kWaitSeconds = 8;
    engine::GameObject* adLoadingPanel = nullptr;
    engine::ui::Button* homeTriggerButton = nullptr;

    void AdBeforeHome();
    void Instance_OnAdFailedToLoad(AdManager& sender);

 protected:
    void OnEnable() override;
    void OnDisable() override;

 private:
    engine::Routine AdBeforeHomeDelay();
    void GoHome();

    engine::RoutineHandle routine_;
    std::uint64_t subscription_ = 0;
};

// On a pause panel: an offline match stands still while the panel is up.
class PauseAd : public engine::Component {
 protected:
    void OnEnable() override;
    void OnDisable() override;
};

// On a waiting panel: hides it when it has been up for `wait` seconds of game time.
class WaitForAd : public engine::Component {
 public:
    float wait = 8;
    float timeElapsed = 0;  // seconds left

 protected:
    void OnEnable() override;
    void Update() override;
};

// Holds the free-video button and its coins; it has no behaviour.
class VideoAd : public engine::Component {
 public:
    int coins = 250;
    engine::ui::Button* freeCoinsButton = nullptr;
};

}  // namespace game
