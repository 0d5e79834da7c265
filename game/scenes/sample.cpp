/*
 * Registers a small demonstration scene and builds it when the scene is loaded. A wheel turns
 * through a routine and a ring fills in a per-frame update, both driven by the world's clock. A
 * tap on the button runs TapCounter, which rewrites the status text, triggers the coin's animation
 * and emits a burst. BuildSample creates those targets first and then links them to the counter
 * through weak references.
 */
#include "game/scenes/sample.h"

#include <cmath>
#include <string>

#include "engine/core/World.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/ParticleBurst.h"
#include "engine/ui/Text.h"

namespace game::scenes {

namespace {

using engine::Color;
using engine::GameObject;
using engine::TextStyle;
using engine::Vec2;
using engine::World;
namespace ui = engine::ui;

// The position is local to the parent: top-level objects are given canvas coordinates, while the
// button's label uses an offset from the button. Returning the object lets a call wrap its
// creation.
GameObject& Place(GameObject& object, Vec2 center, Vec2 size) {
    object.transform().localPosition = center;
    object.transform().size = size;
    return object;
}

// Turns its object at a steady speed, one frame at a time, in a routine.
class WheelSpin : public engine::Component {
 public:
    // At 30 a full turn takes 12 seconds; a negative value turns the other way.
    float degreesPerSecond = 30;

 protected:
    void Start() override { StartRoutine(Spin()); }

 private:
    engine::Routine Spin() {
        while (true) {
            // Scaling by the frame time keeps the speed independent of the frame rate. The
            // remainder stops the angle from growing without limit and losing float precision: 359
            // degrees plus 30 * 0.05 gives 360.5, stored as 0.5.
            transform().localRotation = std::fmod(
                transform().localRotation + degreesPerSecond * world().clock().deltaTime(), 360.0f);
            // Hands control back until the next frame; without it the endless loop would never let
            // the frame finish.
            co_await engine::NextFrame{};
        }
    }
};

// Fills its picture clockwise once every `period` seconds of scene time.
class TimerRing : public engine::Component {
 public:
    // Must be above zero, as it is a divisor in Update.
    float period = 2;

 protected:
    void Update() override {
        // The fill comes from the scene time itself, not from a running sum, so it can't drift.
        // With a period of 2, second 5 leaves a remainder of 1 and a fill of 0.5. An object
        // without an image is left alone.
        if (auto* img = gameObject().GetComponent<ui::Image>())
            img->fillAmount = static_cast<float>(
                std::fmod(world().clock().timeSinceLevelLoad(), period) / period);
    }
};

// Counts taps on the button and says so.
class TapCounter : public engine::Component {
 public:
    // The targets live on other objects. Each reference is tested before use, so a tap simply
    // skips a target that is unset or gone.
    engine::WeakRef<ui::Text> status;
    engine::WeakRef<ui::Animator> coin;
    engine::WeakRef<ui::ParticleBurst> burst;
    int taps = 0;

    void OnClick() {
        ++taps;
        if (status)
            status->SetText("Tapped " + std::to_string(taps) + (taps == 1 ? " time" : " times"));
        if (coin) coin->SetTrigger("punch");
        if (burst) burst->Emit();
    }
};

void BuildSample(World& world) {
    auto& background = Place(world.CreateObject("Background"), {360, 640}, {720, 1280});
    // Decorative pictures are taken out of tap detection, which matters most for this one, as it
    // covers the whole canvas.
    background.AddComponent<ui::Image>("backgrounds/home.png").raycastTarget = false;

    auto& logo = Place(world.CreateObject("Logo"), {360, 190}, {560, 240});
    auto& logoImage = logo.AddComponent<ui::Image>("ui/logo.png");
    logoImage.preserveAspect = true;
    logoImage.raycastTarget = false;

    auto& wheel = Place(world.CreateObject("Wheel"), {360, 540}, {340, 340});
    wheel.AddComponent<ui::Image>("ui/wheel.png").raycastTarget = false;
    wheel.AddComponent<WheelSpin>();
    // A separate object, not a child of the wheel, so it stays still while the wheel turns. The
    // wheel's top edge is at y 370 and the pointer reaches down to 391.5, overlapping the rim.
    auto& pointer = Place(world.CreateObject("Pointer"), {360, 360}, {48, 63});
    pointer.AddComponent<ui::Image>("ui/wheel_pointer.png").raycastTarget = false;

    auto& timer = Place(world.CreateObject("Timer"), {120, 780}, {72, 72});
    auto& ring = timer.AddComponent<ui::Image>("ui/coin.png");
    // TimerRing only changes the fill amount; the radial method is what turns that into a sweep.
    ring.fillMethod = ui::Image::FillMethod::Radial;
    ring.raycastTarget = false;
    timer.AddComponent<TimerRing>();

    auto& coin = Place(world.CreateObject("Coin"), {600, 780}, {72, 72});
    coin.AddComponent<ui::Image>("ui/coin.png").raycastTarget = false;
    auto& coinAnim = coin.AddComponent<ui::Animator>();
    coinAnim.AddState("idle");
    auto& punch = coinAnim.AddState("punch");
    punch.scale = {1.4f, 1.4f};
    punch.rotation = 20;
    punch.duration = 0.12f;
    // Leads back to "idle" after the 0.12 second punch, so the coin doesn't stay enlarged and
    // tilted.
    punch.next = "idle";
    // The trigger and the state share one name. The trigger's name must match the one
    // TapCounter::OnClick sets.
    coinAnim.AddTriggerTransition("punch", "punch");

    auto& status = Place(world.CreateObject("Status"), {360, 780}, {400, 72});
    TextStyle statusStyle;
    statusStyle.size = 40;
    statusStyle.bold = true;
    auto& statusText = status.AddComponent<ui::Text>("Tap the button", statusStyle);

    auto& greeting = Place(world.CreateObject("Greeting"), {360, 880}, {640, 120});
    TextStyle greetingStyle;
    greetingStyle.size = 34;
    // Needed for the bold tags in the greeting to act as formatting.
    greetingStyle.richText = true;
    greetingStyle.color = Color::Hex(0xFFF3C4);
    greeting.AddComponent<ui::Text>(
        "<b>Quorlan</b> \xF0\x9F\x8E\xB2 \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 "
        "\xD8\xA8\xD9\x83",
        greetingStyle);

    auto& button = Place(world.CreateObject("Button"), {360, 1040}, {300, 94});
    button.AddComponent<ui::Image>("ui/button_primary.png");
    auto& buttonComponent = button.AddComponent<ui::Button>();
    auto& label = Place(button.AddChild("Label"), {0, -4}, {280, 80});
    TextStyle labelStyle;
    labelStyle.size = 38;
    labelStyle.bold = true;
    label.AddComponent<ui::Text>("Tap me", labelStyle);

    // Shares the button's centre, so the burst comes out from under the tap.
    auto& burstObject = Place(world.CreateObject("Burst"), {360, 1040}, {10, 10});
    auto& burst = burstObject.AddComponent<ui::ParticleBurst>();
    burst.sprite = "ui/coin_sprite.png";
    burst.count = 16;

    auto& counter = button.AddComponent<TapCounter>();
    counter.status = &statusText;
    counter.coin = &coinAnim;
    counter.burst = &burst;
    // The listener holds a weak reference, so a click that arrives after the counter is gone does
    // nothing.
    buttonComponent.onClick.AddListener([c = engine::WeakRef<TapCounter>(&counter)] {
        if (c) c->OnClick();
    });
}

}  // namespace

void RegisterSampleScene() {
    // Passes the builder on without running it, since it needs the world of the scene being
    // loaded.
    engine::SceneRegistry::Instance().Register(kSampleScene, BuildSample);
}

}  // namespace game::scenes
