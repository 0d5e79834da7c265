/*
 * Animates coins, the prize box and the hearts with per-frame updates and named timers. A shower
 * calls StartFlight, whose repeating timer runs Tick; each tick has the subclass emit one coin
 * through MakeCoin, and the last one schedules FlightEnded. From then on each coin steers, moves
 * and destroys itself, without reference to the shower that made it.
 */
#include "game/economy/CoinFlights.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioSource.h"
#include "engine/core/World.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Image.h"
#include "game/shell/AudioManager.h"

namespace game {

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;

// Up at 0 degrees, turning clockwise on screen (canvas y grows downwards).
engine::Vec2 Heading(float degrees) {
    return {std::sin(degrees * kDegrees), -std::cos(degrees * kDegrees)};
}

// The screen's top object, which coins are placed under so they fly over everything.
engine::GameObject& ScreenRoot(engine::GameObject& o) {
    engine::GameObject* top = &o;
    while (top->parent() != nullptr) top = top->parent();
    return *top;
}

}  // namespace

// --- Coin

Coin& Coin::Create(engine::GameObject& parent, const CoinTemplate& look, engine::Vec3 at,
                   float rotation) {
    engine::GameObject& o = parent.AddChild("Coin");
    o.transform().size = look.size;
    o.transform().SetPosition(at);
    o.transform().SetRotation(rotation);
    auto& picture = o.AddComponent<engine::ui::Image>(look.sprite);
    picture.raycastTarget = false;
    return o.AddComponent<Coin>();
}

void Coin::Awake() {
    // Replaces the field's initial 10 with a random speed, so coins of one flight spread out
    // instead of moving in step.
    speed = static_cast<float>(world().random().RangeInclusive(800, 999));
    Invoke("Destroy", kLifetime, [this] { world().Destroy(gameObject()); });
}

void Coin::Update() {
    const float dt = world().clock().deltaTime();
    engine::Transform& t = transform();
    if (target != nullptr) {
        const engine::Vec3 to3 = target->transform().position() - t.position();
        const engine::Vec2 to{to3.x, to3.y};
        const float distance = std::sqrt(to.x * to.x + to.y * to.y);
        if (distance <= kReachedDistance) {
            world().Destroy(gameObject());
            return;
        }
        // The clockwise-from-up angle of the target, and the shortest turn towards it.
        const float wanted = std::atan2(to.x, -to.y) / kDegrees;
        // Wraps the difference into half a turn either way. Heading 350 and wanting 10 gives 10 -
        // 350 + 540 = 200, then 200 - 180 = 20: a 20 degree clockwise turn rather than 340 back.
        float turn = std::fmod(wanted - t.rotation() + 540.0f, 360.0f) - 180.0f;
        // Scaled by the frame time, so the turning rate does not depend on the frame rate: at 60
        // frames a second a coin turns at most 20 degrees a frame.
        const float most = kTurnDegreesPerSecond * dt;
        turn = std::clamp(turn, -most, most);
        t.SetRotation(t.rotation() + turn);
    }
    const engine::Vec2 step = Heading(t.rotation()) * (speed * speedFactor * dt);
    t.SetPosition(t.position() + engine::Vec3{step.x, step.y, 0});
}

// --- CoinFlight

void CoinFlight::StartFlight(int coins, float firstDelay, float every) {
    coinsToShower = coins;
    // Removes the timer of a flight still running, so a restart never emits at double rate; a
    // count of zero therefore also ends the current flight.
    CancelInvoke("Emit");
    if (coins <= 0) return;
    InvokeRepeating("Emit", firstDelay, every, [this] { Tick(); });
}

void CoinFlight::StopFlight() {
    CancelInvoke("Emit");
}

void CoinFlight::Tick() {
    // Tests the count from before the decrement, so the tick that finds 1 stops the timer yet
    // still emits: a flight of 20 makes exactly 20 coins.
    const int before = coinsToShower--;
    if (before <= 1) {
        CancelInvoke("Emit");
        Invoke("FlightEnded", 0.5f, [this] { FlightEnded(); });
    }
    EmitOne();
    ++emitted_;
}

Coin& CoinFlight::MakeCoin(float spread) {
    engine::Vec3 at = transform().position();
    at.x += world().random().Range(-spread, spread);
    // The coin takes over the shower's rotation as its heading, so turning the shower aims its
    // coins.
    return Coin::Create(ScreenRoot(gameObject()), coinTemplate, at, transform().rotation());
}

// --- ScreenCoinShower

void ScreenCoinShower::Shower(int coins) {
    // For 100 coins the last one leaves after about 0.5 + 99 * 0.03 = 3.47 seconds.
    StartFlight(coins, 0.5f, 0.03f);
    if (coins > 0)
        if (AudioManager* audio = AudioManager::Instance()) audio->PlayCoinsSound();
}

// A flight stopped before its last coin never schedules FlightEnded, so the sound has to be
// stopped here.
void ScreenCoinShower::StopShower() {
    StopFlight();
    if (AudioManager* audio = AudioManager::Instance()) audio->StopCoinsSound();
}

void ScreenCoinShower::EmitOne() {
    MakeCoin(500).speedFactor = 2;
}

void ScreenCoinShower::FlightEnded() {
    if (AudioManager* audio = AudioManager::Instance()) audio->StopCoinsSound();
}

// --- CoinShower

bool CoinShower::StarAnimation = true;

void CoinShower::Start() {
    ShowPictures();
}

void CoinShower::ShowPictures() {
    if (DiceAnim != nullptr) DiceAnim->SetActive(!StarAnimation);
    if (CoinsImage != nullptr) CoinsImage->SetActive(StarAnimation);
}

void CoinShower::Shower() {
    // A call on an inactive shower is ignored and not counted; one without a stake is counted but
    // launches nothing.
    if (!gameObject().activeInHierarchy()) return;
    ++showers_;
    ShowPictures();
    if (!StarAnimation) return;
    StartFlight(coinsToShower, 0.5f, 0.1f);
    if (AudioManager* audio = AudioManager::Instance()) audio->PlayCoinsSound();
}

void CoinShower::EmitOne() {
    MakeCoin(80).target = coinsText;
}

void CoinShower::FlightEnded() {
    if (AudioManager* audio = AudioManager::Instance()) {
        audio->StopCoinsSound();
        audio->PlayCollectedSound();
    }
}

// --- PrizeBox

void PrizeBox::OnEnable() {
    if (Anim == nullptr) Anim = gameObject().GetComponent<engine::ui::Animator>();
    Cycle();
}

void PrizeBox::Update() {
    Timer += world().clock().deltaTime();
    if (Timer >= 5.0f) {
        Cycle();
        Timer = 0;
    }
}

// Open and Close are kept opposite at each step. The closing delay must stay below the 5 second
// period in Update, or the next opening would come before the box has closed.
void PrizeBox::Cycle() {
    if (Anim != nullptr) {
        Anim->SetBool("Open", true);
        Anim->SetBool("Close", false);
    }
    if (Stars != nullptr) Stars->SetActive(true);
    Invoke("Close", 2.0f, [this] {
        if (Anim != nullptr) {
            Anim->SetBool("Open", false);
            Anim->SetBool("Close", true);
        }
        if (Stars != nullptr) Stars->SetActive(false);
    });
}

// --- HeartsAnimation

void HeartsAnimation::OnEnable() {
    index = 0;
    if (audioSource == nullptr)
        audioSource = gameObject().GetComponent<engine::audio::AudioSource>();
    if (audioSource != nullptr) audioSource->Play();
    // The lower bound of 1 keeps a zero or negative FPS from dividing by zero or giving a negative
    // interval.
    const float frame = 1.0f / static_cast<float>(std::max(1, FPS));
    InvokeRepeating("UpdateSprite", frame, frame, [this] { UpdateSprite(); });
}

void HeartsAnimation::OnDisable() {
    CancelInvoke("UpdateSprite");
}

void HeartsAnimation::UpdateSprite() {
    if (sprites.empty()) return;
    if (image != nullptr) image->sprite = sprites[static_cast<std::size_t>(index)];
    ++index;
    // Wrapping here keeps index valid for the next lookup. With three sprites it runs 0, 1, 2 and
    // back to 0, and only at that wrap is the sound checked, so the object is never hidden halfway
    // through a pass.
    if (index >= static_cast<int>(sprites.size())) {
        if (audioSource == nullptr || !audioSource->isPlaying()) gameObject().SetActive(false);
        index = 0;
    }
}

}  // namespace game
