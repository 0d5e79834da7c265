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

// What both coin showers share: a flight of a given number of coins, one each tick after a
// first delay, with the coin sound; half a second after the last coin the flight ends.
class CoinFlight : public engine::Component {
 public:
    CoinTemplate coinTemplate;
    int coinsToShower = 20;  // coins left in the current flight
    // Coins made since the shower was created (tests and the screenshots read it).
    int emitted() const { return emitted_; }

 protected:
    void StartFlight(int coins, float firstDelay, float every);
    void StopFlight();
    // Makes one coin; `spread` is the largest sideways offset from the shower.
    Coin& MakeCoin(float spread);
    virtual void EmitOne() = 0;
    // Half a second after the last coin.
    virtual void FlightEnded() = 0;

 private:
    void Tick();
    int emitted_ = 0;
};

// A flight of coins over the whole screen: one coin every 0.03 s from a random point up to
// 500 units either side of the shower, flying straight on at twice the speed.
class ScreenCoinShower : public CoinFlight {
 public:
    void Shower(int coins);
    void StopShower();

 protected:
    void EmitOne() override;
    void FlightEnded() override;
};

// The waiting room's celebration when the seats are taken: with coins at stake, 20 coins
// fly from the shower to the prize label (one every 0.1 s after half a second) and the prize
// box shows its coins; without, the box shows the rolling dice instead.
class CoinShower : public CoinFlight {
 public:
    // True while coins are at stake (home screen, online and private matches).
    static bool StarAnimation;

    engine::GameObject* coinsText = nullptr;  // where the coins fly to
    engine::GameObject* DiceAnim = nullptr;
    engine::GameObject* CoinsImage = nullptr;

    void Shower();
    int showers() const { return showers_; }

 protected:
    void Start() override;
    void EmitOne() override;
    void FlightEnded() override;

 private:
    void ShowPictures();
    int showers_ = 0;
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
