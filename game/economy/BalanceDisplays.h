#pragma once

// Labels that show the coin or gem balance on any screen that carries them, refreshed on
// every change until they are destroyed.

#include <memory>

#include "engine/core/Component.h"
#include "game/economy/CoinsAndGemsBank.h"

namespace engine::ui {
class Text;
}  // namespace engine::ui

namespace game {

class CoinsDisplay : public engine::Component {
 public:
    engine::ui::Text* coinsLabel = nullptr;
    void OnCoinsUpdated();

 protected:
    void Awake() override;
    void OnDestroy() override;

 private:
    std::unique_ptr<BalanceLabelBinding> binding_;
};

class GemsDisplay : public engine::Component {
 public:
    engine::ui::Text* coinsLabel = nullptr;  // the gem label, named as on the screens
    void OnGemsUpdated();

 protected:
    void Awake() override;
    void OnDestroy() override;

 private:
    std::unique_ptr<BalanceLabelBinding> binding_;
};

}  // namespace game
