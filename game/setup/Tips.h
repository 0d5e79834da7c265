#pragma once

// The tip of the rule mode chosen on the stake panel, and the looping mode carousel.

#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace game {

class Tips : public engine::Component {
 public:
    static Tips* Instance;
    std::vector<engine::GameObject*> Tip;  // Classic, Master, Quick

    // Shows only the tip of the stake panel's mode: Master, Quick, else Classic.
    void SetTip();

 protected:
    void OnEnable() override;
    void Start() override { SetTip(); }
    void OnDestroy() override;
};

// Three cards Classic (0), Master (1), Quick (2); the arrows move round in a loop and set
// the stake panel's mode.
class ModeCarousel : public engine::Component {
 public:
    std::vector<engine::GameObject*> cards;
    int current = 0;

    void Right();
    void Left();
    void Show(int index);

 protected:
    void OnEnable() override;
};

}  // namespace game
