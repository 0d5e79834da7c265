#pragma once

// The celebration when a match starts: a shower of coins, or the rolling dice when the
// match is played without coins (against the computer, on one phone).

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace engine::ui {
class ParticleBurst;
}

namespace game {

class CoinShower : public engine::Component {
 public:
    // True: coins; false: the dice animation. Written by the home screen's mode buttons.
    static bool StarAnimation;

    engine::ui::ParticleBurst* coins = nullptr;
    engine::GameObject* diceAnimation = nullptr;

    void Shower();
    int showers() const { return showers_; }

 private:
    int showers_ = 0;
};

}  // namespace game
