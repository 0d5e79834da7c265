#pragma once

// The free-coins panel of the home screen: the two advertisement buttons, the hourly gift
// with its countdown, and the daily prize wheel that spins while its button is held. Every
// credit goes through the coin bank; the moments of the next rewards are kept in the
// preference store ("daily", "hourly") as the reward rules write them, read against the
// device's wall clock.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Event.h"

namespace engine::ui {
class Button;
class Image;
class Text;
}  // namespace engine::ui

namespace game {

// Reports the press and the release of its object, for buttons that act while held.
class HoldButton : public engine::Component {
 public:
    engine::ui::Event<> onPress;
    engine::ui::Event<> onRelease;
    bool HandlesPointer() const override { return true; }

 protected:
    void OnPress() override { onPress.Invoke(); }
    void OnRelease() override { onRelease.Invoke(); }
};

class FreeCoins : public engine::Component {
 public:
    engine::ui::Button* freeCoinsButton = nullptr;
    engine::ui::Button* AdButton = nullptr;
    // Set when the 100-coin button was pressed; kept until the app ends.
    static bool is100Coins;

    // The interstitial button: it pays once the advertisement it asked for was shown and
    // closed, and nothing when none loaded or showed.
    void OnClickFreeCoins_100Coins();
    // The rewarded button: the ad manager calls back only when the reward was earned.
    void OnClickFreeCoins_500Coins();
    void ResetAd();

 protected:
    void Awake() override;
    void OnDestroy() override;

 private:
    bool awaitingInterstitial_ = false;
    std::uint64_t closedListener_ = 0;
};

// What the daily spin and the hourly gift share: a countdown shown while the reward waits,
// which hides by itself the moment the reward becomes available.
class TimedReward : public engine::Component {
 public:
    engine::GameObject* timer = nullptr;
    engine::ui::Text* textLabel = nullptr;

 protected:
    struct Rules {
        const char* key;
        long long longestSeconds;
        bool (*waiting)(std::chrono::seconds left);
        std::string (*countdown)(std::chrono::seconds left);
    };
    explicit TimedReward(Rules rules) : rules_(rules) {}

    bool Waiting() const;
    void ShowCountdown(std::chrono::seconds left);
    void OnEnable() override;
    void Update() override;

 private:
    std::optional<std::chrono::seconds> Left() const;
    Rules rules_;
};

class Daily : public TimedReward {
 public:
    Daily();
    engine::GameObject* spinnerWheel = nullptr;
    engine::GameObject* freeCoins = nullptr;

    void Collect();
};

class Hourly : public TimedReward {
 public:
    Hourly();
    int coins = 25;

    void Collect();
};

class SpinnerWheel : public engine::Component {
 public:
    engine::ui::Button* spinButton = nullptr;
    std::vector<int> coins;  // prize of each sector, sector 0 first
    engine::GameObject* wheel = nullptr;
    // The free-coins content the wheel covered; shown again when the wheel hides.
    engine::GameObject* freeCoins = nullptr;
    // The banner that tells the prize once the wheel rests, and its text.
    engine::GameObject* prizeBanner = nullptr;
    engine::ui::Text* prizeText = nullptr;
    float speed = 0;  // degrees per second
    bool isRotating = false;
    bool pressed = false;
    bool collected = false;

    void Pressed();
    void Released();
    void Hide();
    // The close button and the back key: they hide the wheel, except while it turns, so a
    // spin that was started always pays.
    void Close();
    // The sector the wheel rests on, and the prize it paid (0 before it settled).
    int lastSector() const { return lastSector_; }
    int lastPrize() const { return lastPrize_; }

 protected:
    void Awake() override;
    void OnEnable() override;
    void Update() override;

 private:
    void Settle();
    int lastSector_ = -1;
    int lastPrize_ = 0;
};

}  // namespace game
