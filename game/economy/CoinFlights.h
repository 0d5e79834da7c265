#pragma once

// The pieces that celebrate coins: flights of coins across the screen (ScreenCoinShower),
// the single flying coin (Coin), the prize box that opens every few seconds (PrizeBox) and
// the frame-by-frame hearts animation (HeartsAnimation).

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Math.h"

namespace engine::audio {
class AudioSource;
}
namespace engine::ui {
class Animator;
class Image;
}  // namespace engine::ui

namespace game {

// What a flying coin is made from: its picture and size.
struct CoinTemplate {
    std::string sprite = "ui/coin.png";
    engine::Vec2 size{56, 56};
};

// One flying coin: it flies along its own forward direction (up at rotation 0) and, with a
// target, turns towards it; it is gone once it reaches the target or 3 seconds after it was
// made.
class Coin : public engine::Component {
 public:
    static constexpr float kLifetime = 3.0f;
    static constexpr float kTurnDegreesPerSecond = 1200.0f;
    static constexpr float kReachedDistance = 25.0f;

    float speed = 10;                      // canvas units a second; drawn at creation
    engine::GameObject* target = nullptr;  // none: straight on
    float speedFactor = 1;                 // the screen shower's coins fly twice as fast

    // Makes a coin under `parent` at `at`, heading `rotation` degrees clockwise from up.
    static Coin& Create(engine::GameObject& parent, const CoinTemplate& look, engine::Vec3 at,
                        float rotation);

 protected:
    void Awake() override;
    void Update() override;
};

// A flight of coins over the whole screen: one coin every 0.03 s from a random point up to
// 500 units either side of the shower, until the asked number has flown.
class ScreenCoinShower : public engine::Component {
 public:
    CoinTemplate coinTemplate;
    int coinsToShower = 20;  // coins left in the current flight

    void Shower(int coins);
    void StopShower();
    // Coins made since the shower was created (tests and the screenshots read it).
    int emitted() const { return emitted_; }

 private:
    void Emit();
    int emitted_ = 0;
};

// A box that opens for 2 seconds every 5 seconds, with sparkles while open.
class PrizeBox : public engine::Component {
 public:
    engine::ui::Animator* Anim = nullptr;  // taken from its own object
    float Timer = 0;
    engine::GameObject* Stars = nullptr;

 protected:
    void OnEnable() override;
    void Update() override;

 private:
    void Cycle();
};

// Shows its pictures one after the other at `FPS` frames a second, with its sound; after the
// last frame it starts again, or hides its object once the sound has finished.
class HeartsAnimation : public engine::Component {
 public:
    engine::ui::Image* image = nullptr;
    std::vector<std::string> sprites;
    int index = 0;
    int FPS = 30;
    engine::audio::AudioSource* audioSource = nullptr;  // taken from its own object

    void UpdateSprite();

 protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace game
