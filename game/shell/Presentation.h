#pragma once

// Small presentation components shared by the screens: the cycling "Loading" text, three
// spinners, the back key's panel switch and the panel that undoes a pause.

#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Steps.h"

namespace engine::ui {
class Text;
}

namespace game {

// "Loading" -> "Loading." -> "Loading.." -> "Loading..." -> "Loading", one step a second
// starting a second after it starts; any other text is left alone.
class LoadingText : public engine::Component {
 public:
    engine::ui::Text* waitingLabel = nullptr;

 protected:
    void Start() override;
};

// The next text of the loading cycle; any other text is returned unchanged.
std::string NextDots(const std::string& text, const std::string& word);

// Turns clockwise on screen at `Speed` degrees a second.
class LoadingAnim : public engine::Component {
 public:
    float Speed = 180;

 protected:
    void Update() override;
};

// Turns counter-clockwise on screen at `Speed` degrees a second, in steps `stepSeconds`
// apart when that is set (the angle is where the smooth turn has it at each step).
class CircleAnim : public engine::Component {
 public:
    float Speed = 180;
    float stepSeconds = 0;

 protected:
    void Update() override;

 private:
    engine::Steps steps_;
    float waited_ = 0;
};

// A spinner that picks a new direction and pace (-100..99 degrees a second) every 1 to 4
// seconds; in steps `stepSeconds` apart when that is set.
class RotateRight : public engine::Component {
 public:
    float Speed = 0;
    float waitTime = 0;
    bool isReadyForNextTime = true;
    float stepSeconds = 0;

    void ChangeValues() { isReadyForNextTime = true; }

 protected:
    void Update() override;

 private:
    engine::Steps steps_;
    float turn_ = 0;  // degrees turned since the last step
};

// The back key (Escape) hides this panel and shows `targetMenu`, while the panel is shown.
class BackScript : public engine::Component {
 public:
    engine::GameObject* targetMenu = nullptr;

 protected:
    void Awake() override;
};

// A panel that sets the time scale back to 1 when it is created.
class HidePanell : public engine::Component {
 public:
    void Hide() { gameObject().SetActive(false); }

 protected:
    void Awake() override;
};

}  // namespace game
