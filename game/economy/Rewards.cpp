/*
 * Runs the free-coins panel around the stored reward moments. TimedReward reads its moment in
 * OnEnable and Update and shows or hides the timer, whose active state then decides whether
 * Collect does anything. Hourly pays and stores its next moment in Collect, while Daily only opens
 * the wheel: the day's spin is used up in SpinnerWheel::Released and paid in Settle once the wheel
 * rests. Interstitial coins wait for the ad manager's closed event, rewarded ones for its
 * callback.
 */
#include "game/economy/Rewards.h"

#include <optional>
#include <utility>

#include "engine/core/WallClock.h"
#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/ads/AdManager.h"
#include "game/economy/CoinFlights.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/economy/RewardTime.h"
#include "game/economy/SpinnerRules.h"
#include "game/shell/AudioManager.h"
#include "game/shell/GameSettings.h"
#include "game/shell/Localization.h"
#include "game/shell/LocalizedLabel.h"

namespace game {

namespace {

// Tells a key that was never written from a stored text, so TimeLeft receives nothing for the
// former.
std::optional<std::string> Stored(const char* key) {
    engine::Prefs& prefs = engine::Prefs::Instance();
    if (!prefs.HasKey(key)) return std::nullopt;
    return prefs.GetString(key);
}

std::optional<rewards::Seconds> Left(const char* key, rewards::Seconds longest) {
    return rewards::TimeLeft(Stored(key), engine::WallClock::Instance().Now(), longest);
}

// The offset is the one valid at the future moment, not now, so a daylight-saving change during
// the wait is written correctly. Saving is left to the caller.
void StoreNext(const char* key, rewards::Seconds wait) {
    const engine::WallClock& clock = engine::WallClock::Instance();
    const auto now = clock.Now();
    engine::Prefs::Instance().SetString(
        key, rewards::FormatMoment(now + wait, clock.UtcOffsetSeconds(now + wait)));
}

void Show(engine::GameObject* o, bool shown) {
    if (o != nullptr) o->SetActive(shown);
}

bool Shown(const engine::GameObject* o) {
    return o != nullptr && o->activeSelf();
}

ScreenCoinShower* FirstScreenShower(engine::World& world) {
    return world.FindObjectOfType<ScreenCoinShower>();
}

}  // namespace

// --- FreeCoins

bool FreeCoins::is100Coins = false;

void FreeCoins::Awake() {
    // The listener captures this object, so its token is kept for OnDestroy to remove it.
    closedListener_ = AdManager::Instance().OnInterstitialClosed.AddListener([this] {
        // Reading and clearing the flag in one step lets a request pay at most once, and a closed
        // advertisement that was not asked for here pays nothing.
        if (!std::exchange(awaitingInterstitial_, false)) return;
        CoinsAndGemsBank::AddCoins(GameSettings::Instance().interstitialAdCoins);
    });
}

void FreeCoins::OnDestroy() {
    AdManager::Instance().OnInterstitialClosed.RemoveListener(closedListener_);
}

void FreeCoins::OnClickFreeCoins_100Coins() {
    // Paid once the advertisement asked for here has been shown and closed; a request the
    // manager drops, or one that never loads, pays nothing.
    awaitingInterstitial_ = AdManager::adsInitialized;
    AdManager::Instance().RequestInterstitial(true);
    is100Coins = true;
}

void FreeCoins::OnClickFreeCoins_500Coins() {
    // The callback captures nothing, so it does not depend on this component still existing when
    // the reward arrives.
    AdManager::Instance().reqRewarded([] {
        engine::log::Info("Show Ads2");
        CoinsAndGemsBank::AddCoins(GameSettings::Instance().rewardedAdCoins);
    });
}

void FreeCoins::ResetAd() {
    if (AdButton == nullptr) return;
    if (auto* image = AdButton->gameObject().GetComponent<engine::ui::Image>())
        image->color = engine::Color{1, 1, 1, 1};
    AdButton->SetInteractable(true);
}

// --- TimedReward

std::optional<rewards::Seconds> TimedReward::Left() const {
    // The qualified name reaches the free function; a plain Left would find this member instead.
    return ::game::Left(rules_.key, rewards::Seconds(rules_.longestSeconds));
}

// The timer's own active flag is the waiting state, with no second flag to keep in step. It is up
// to date only after OnEnable, Update or ShowCountdown has set it.
bool TimedReward::Waiting() const {
    return Shown(timer);
}

void TimedReward::ShowCountdown(rewards::Seconds left) {
    Show(timer, true);
    if (textLabel != nullptr) textLabel->text = rules_.countdown(left);
}

void TimedReward::OnEnable() {
    // Hiding first clears what an earlier opening left behind; the timer stays hidden when there
    // is no believable moment.
    Show(timer, false);
    const auto left = Left();
    if (left && rules_.waiting(*left)) ShowCountdown(*left);
}

void TimedReward::Update() {
    // Update continues or ends a countdown but never starts one; that happens in OnEnable or
    // Hourly::Collect.
    if (!Waiting()) return;
    const auto left = Left();
    // A countdown that runs out while the panel is open makes the reward available at once.
    if (!left || !rules_.waiting(*left)) {
        Show(timer, false);
        return;
    }
    ShowCountdown(*left);
}

// --- Daily

Daily::Daily()
    : TimedReward({rewards::kDailyKey, rewards::kDailyLongest.count(), rewards::DailyWaiting,
                   rewards::DailyCountdown}) {}

// Stores no moment, so opening the wheel and closing it without a spin leaves the daily reward
// available.
void Daily::Collect() {
    if (Waiting()) return;
    Show(freeCoins, false);
    Show(spinnerWheel, true);
}

// --- Hourly

Hourly::Hourly()
    : TimedReward({rewards::kHourlyKey, rewards::kHourlyLongest.count(), rewards::HourlyWaiting,
                   rewards::HourlyCountdown}) {}

void Hourly::Collect() {
    if (Waiting()) return;
    if (ScreenCoinShower* shower = FirstScreenShower(world())) shower->Shower(coins);
    StoreNext(rewards::kHourlyKey, rewards::kHourlyWait);
    CoinsAndGemsBank::AddCoins(coins);  // saves the store, the new moment with it
    // Showing the timer now, with "01:0:0", makes Waiting true at once, so a second tap before the
    // next Update is refused.
    ShowCountdown(rewards::kHourlyWait);
}

// --- SpinnerWheel

void SpinnerWheel::Awake() {
    // The handler returns true even when Close refuses to hide a turning wheel, and false only
    // while the wheel is not active.
    world().AddBackHandler(*this, [this] {
        if (!isActiveAndEnabled()) return false;
        Close();
        return true;
    });
}

void SpinnerWheel::Close() {
    // From the press until Settle the wheel cannot be closed; once the prize is collected it can.
    if (isRotating && !collected) return;
    Hide();
}

// Resets everything about the previous spin except the wheel's rotation, so a new spin starts from
// where the last one stopped.
void SpinnerWheel::OnEnable() {
    isRotating = pressed = collected = false;
    speed = 0;
    lastSector_ = -1;
    lastPrize_ = 0;
    Show(prizeBanner, false);
    if (spinButton != nullptr) spinButton->SetInteractable(true);
}

void SpinnerWheel::Pressed() {
    // isRotating stays set after the wheel has settled and is cleared only in OnEnable, so a wheel
    // that has paid cannot be pressed again.
    if (spinButton == nullptr || !spinButton->interactable() || isRotating) return;
    isRotating = true;
    pressed = true;
    if (AudioManager* audio = AudioManager::Instance()) audio->PlaySpinnerSound();
}

void SpinnerWheel::Released() {
    // A release that no press began would use up the day's spin on a wheel that never pays.
    if (spinButton == nullptr || !spinButton->interactable() || !pressed) return;
    // The random throw is drawn on every release, but ReleaseSpeed uses it only when the speed
    // built up by holding is too low.
    speed = wheel::ReleaseSpeed(
        speed, world().random().RangeInclusive(wheel::kThrowSpeedMin, wheel::kThrowSpeedMax));
    pressed = false;
    // The next moment is stored and saved on release, before the prize is known, so the spin
    // counts as taken from here on.
    StoreNext(rewards::kDailyKey, rewards::kDailyWait);
    engine::Prefs::Instance().Save();
    spinButton->SetInteractable(false);  // one spin per opening of the wheel
}

void SpinnerWheel::Update() {
    const wheel::Step step = wheel::Advance(speed, pressed, world().clock().deltaTime());
    if (wheel != nullptr && step.turnDegrees != 0)
        wheel->transform().localRotation += step.turnDegrees;
    // A wheel that was never pressed also reports resting, hence the isRotating test; collected
    // keeps later frames from paying again.
    if (step.resting && isRotating && !collected) Settle();
}

void SpinnerWheel::Settle() {
    collected = true;
    if (AudioManager* audio = AudioManager::Instance()) audio->StopSpinnerSound();
    // The wheel's rotation is counted clockwise and the sectors counter-clockwise, so the angle is
    // converted before the lookup. Without a wheel object the angle is 0.
    const float turned = wheel != nullptr ? wheel->transform().localRotation : 0.0f;
    lastSector_ = wheel::SectorAt(wheel::CounterClockwiseAngle(turned));
    // A sector beyond the end of the prize list pays 0 instead of reading past it.
    lastPrize_ = lastSector_ < static_cast<int>(coins.size())
                     ? coins[static_cast<std::size_t>(lastSector_)]
                     : 0;
    CoinsAndGemsBank::AddCoins(lastPrize_);
    engine::log::Info("coins: {}", lastPrize_);
    if (prizeText != nullptr) ShowText(*prizeText, Tr("wheel.won", {FormatNumber(lastPrize_)}));
    Show(prizeBanner, true);
    // The banner stays up for three seconds; Close can end this earlier because collected is
    // already set.
    Invoke("Hide", 3.0f, [this] { Hide(); });
    if (ScreenCoinShower* shower = FirstScreenShower(world())) shower->Shower(100);
}

// Brings back the free-coins content that Daily::Collect hid, whichever way the wheel is closed.
void SpinnerWheel::Hide() {
    if (ScreenCoinShower* shower = FirstScreenShower(world())) shower->StopShower();
    gameObject().SetActive(false);
    Show(freeCoins, true);
}

}  // namespace game
