/*
 * Animates waiting screens from the world's clock and handles the back key and the time scale.
 * Spinners multiply their speed by the frame's duration, so the pace does not depend on frame
 * rate; the stepped ones save up time or degrees until steps_ reports a step due.
 */
#include "game/shell/Presentation.h"

#include <string>

#include "engine/core/World.h"
#include "engine/ui/Text.h"
#include "game/shell/Localization.h"

namespace game {

std::string NextDots(const std::string& text, const std::string& word) {
    if (text == word) return word + ".";
    if (text == word + ".") return word + "..";
    if (text == word + "..") return word + "...";
    if (text == word + "...") return word;
    return text;
}

void LoadingText::Start() {
    waitingLabel = gameObject().GetComponent<engine::ui::Text>();
    InvokeRepeating("Advance", 1, 1, [this] {
        if (waitingLabel != nullptr)
            waitingLabel->text = NextDots(waitingLabel->text, Tr("common.loading"));
    });
}

void LoadingAnim::Update() {
    transform().localRotation += Speed * world().clock().deltaTime();
}

void CircleAnim::Update() {
    waited_ += world().clock().deltaTime();
    if (!steps_.Due(world().clock().time(), stepSeconds)) return;
    // The whole saved time is applied at once: at Speed 180, a step after 0.1 seconds turns 18
    // degrees.
    transform().localRotation -= Speed * waited_;
    waited_ = 0;
}

void RotateRight::Update() {
    if (isReadyForNextTime) {
        isReadyForNextTime = false;
        Speed = static_cast<float>(world().random().Range(-100, 100));
        waitTime = static_cast<float>(world().random().Range(1, 5));
        Invoke("ChangeValues", waitTime, [this] { ChangeValues(); });
    }
    // Degrees are summed, not time, because Speed may change between two steps.
    turn_ += Speed * world().clock().deltaTime();
    if (!steps_.Due(world().clock().time(), stepSeconds)) return;
    transform().localRotation += turn_;
    turn_ = 0;
}

void BackScript::Awake() {
    // The handler is registered in Awake and not per showing, so it must check for itself that the
    // panel is shown.
    world().AddBackHandler(*this, [this] {
        if (!isActiveAndEnabled()) return false;
        gameObject().SetActive(false);
        if (targetMenu != nullptr) targetMenu->SetActive(true);
        return true;
    });
}

void HidePanell::Awake() {
    world().clock().SetTimeScale(1);
}

}  // namespace game
