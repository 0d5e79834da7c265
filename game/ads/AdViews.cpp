/*
 * Builds and runs the visible side of advertisements: banners below the canvas, full-screen
 * overlays, and the manager's two panels. A banner reserves screen space while it is enabled,
 * through bands shared by both banner kinds. An overlay holds the game clock from Start to
 * OnDestroy, counts real time in Update, and reports through its callbacks; its close button, back
 * key and give-up button all end in Close. Overlays share a count, so the clock is released when
 * the last one goes.
 */
#include "game/ads/AdViews.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/render/CanvasFit.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/ads/AdManager.h"
#include "game/ads/AdPlacements.h"
#include "game/shell/LocalizedLabel.h"
#include "game/shell/Presentation.h"
#include "game/shell/UiKit.h"

namespace game {

namespace {

constexpr engine::Vec2 kCanvas{720, 1280};
constexpr engine::Vec2 kCanvasCentre{360, 640};
// Counts overlays whose Start has run and which are not yet destroyed; the game clock is held
// while it is above zero.
int liveOverlays = 0;

engine::Vec2 CanvasSize(AdSize size) {
    return {static_cast<float>(size.width) * kCanvasUnitsPerDeviceUnit,
            static_cast<float>(size.height) * kCanvasUnitsPerDeviceUnit};
}

LocalizedLabel& BoundLabel(engine::GameObject& parent, const std::string& name,
                           const std::string& key, engine::Vec2 center, engine::Vec2 size,
                           float fontSize, engine::Color color, bool bold = false) {
    return Localize(kit::Label(parent, name, "", center, size, fontSize, color, bold), key);
}

// A picture button whose caption follows the selected language.
engine::ui::Button& BoundButton(engine::GameObject& parent, const std::string& name,
                                const std::string& sprite, engine::Vec2 center, engine::Vec2 size,
                                const std::string& key, std::function<void()> onClick) {
    // The button gets an empty caption of its own, and a label bound to the key is laid over it
    // with the same centre and size.
    engine::ui::Button& button =
        kit::MakeButton(parent, name, sprite, center, size, "", std::move(onClick));
    BoundLabel(button.gameObject(), "Label", key, center, size, 27, engine::Color::White(), true);
    return button;
}

}  // namespace

// --- banners

BannerView& BannerView::Create(engine::GameObject& root, AdFormat format, const LoadedAd& ad,
                               const std::string& sprite, std::function<void()> onClick) {
    engine::Vec2 size = CanvasSize(ad.size);
    // Under the canvas, in the band kept free for it while it shows: the small banner
    // centred, the large one at the left.
    engine::Vec2 center = format == AdFormat::Banner
                              ? engine::Vec2{kCanvas.x / 2, kCanvas.y + size.y / 2}
                              : engine::Vec2{size.x / 2, kCanvas.y + size.y / 2};
    engine::GameObject& o =
        kit::Node(root, format == AdFormat::Banner ? "Banner" : "LargeBanner", center, size);
    // Made inactive before BannerView is added, so that its slot and height are set before
    // OnEnable reserves the band.
    o.SetActive(false);
    kit::AddImage(o, sprite);
    auto& button = o.AddComponent<engine::ui::Button>();
    button.onClick.AddListener(std::move(onClick));
    auto& view = o.AddComponent<BannerView>();
    view.slot_ = format == AdFormat::Banner ? 0 : 1;
    view.height_ = size.y;
    return view;
}

void BannerView::OnEnable() {
    bands[slot_] = height_;
    ApplyBand();
}

void BannerView::OnDisable() {
    bands[slot_] = 0;
    ApplyBand();
}

void BannerView::ApplyBand() {
    // Both banners hang from the same edge, so the taller one decides, not the sum: heights of 100
    // and 250 reserve 250, and hiding the taller brings it back to 100.
    engine::render::CanvasFit::reservedBottom = std::max(bands[0], bands[1]);
}

void BannerView::OnDestroy() {
    if (auto detached = std::move(onDetached)) detached();
}

// --- full-screen advertisements

AdOverlay& AdOverlay::Create(engine::GameObject& root, AdFormat format, const LoadedAd& ad,
                             const std::string& sprite, std::shared_ptr<void> picture,
                             float closeDelay, Callbacks calls) {
    // A rewarded overlay has its close button from the start, but pressing it early asks for
    // confirmation. An interstitial's button stays hidden until closeDelay has passed.
    const bool rewarded = format == AdFormat::Rewarded;
    engine::GameObject& o =
        kit::Node(root, rewarded ? "RewardedAd" : "InterstitialAd", kCanvasCentre, kCanvas);
    // The backdrop takes every tap meant for the screen below.
    kit::AddImage(o, "", engine::Color{0.02f, 0.02f, 0.06f, 1});
    engine::GameObject& creative = kit::Node(o, "Creative", kCanvasCentre, kCanvas);
    auto& image = kit::AddImage(creative, sprite);
    image.preserveAspect = true;
    auto& button = creative.AddComponent<engine::ui::Button>();

    // Children take canvas coordinates, not offsets from their parent: the badge and its text are
    // both given {56, 36}.
    engine::GameObject& badge = kit::Node(o, "Badge", {56, 36}, {80, 40});
    kit::AddImage(badge, "", engine::Color{1, 0.84f, 0.31f, 1}).raycastTarget = false;
    BoundLabel(badge, "Text", "ads.badge", {56, 36}, {80, 40}, 24, kit::kInk, true);

    auto& overlay = o.AddComponent<AdOverlay>();
    overlay.format_ = format;
    overlay.duration_ = ad.duration;
    overlay.closeDelay_ = rewarded ? 0 : closeDelay;
    overlay.calls_ = std::move(calls);
    // Holding the pointer keeps the picture alive for as long as the overlay uses it.
    overlay.picture_ = std::move(picture);
    button.onClick.AddListener([&overlay] {
        // Calls a copy, so a callback that replaces or clears calls_ does not destroy the function
        // being run. The buttons are children of the overlay's object, which is why capturing it
        // by reference holds.
        if (auto clicked = overlay.calls_.clicked) clicked();
    });

    engine::ui::Button& close = kit::MakeButton(o, "Close", "ui/button_close.png", {664, 56},
                                                {72, 72}, "", [&overlay] { overlay.PressClose(); });
    overlay.closeButton_ = &close.gameObject();
    overlay.closeButton_->SetActive(rewarded);

    if (rewarded) {
        engine::GameObject& pill = kit::Node(o, "Countdown", {360, 56}, {360, 60});
        kit::AddImage(pill, "", engine::Color{0, 0, 0, 0.6f}).raycastTarget = false;
        overlay.countdown_ = &BoundLabel(pill, "Text", "ads.reward_in", {360, 56}, {360, 60}, 28,
                                         engine::Color::White(), true);

        engine::GameObject& confirm = kit::Node(o, "Confirm", kCanvasCentre, kCanvas);
        kit::PopupCard(confirm, {360, 640}, {600, 480}, "");
        BoundLabel(confirm, "Title", "ads.give_up_title", {360, 565}, {520, 60}, 38, kit::kInk,
                   true);
        BoundLabel(confirm, "Body", "ads.give_up_body", {360, 640}, {520, 70}, 30, kit::kInk);
        BoundButton(confirm, "Resume", "ui/button_primary.png", {225, 760}, {250, 84}, "ads.resume",
                    [&overlay] { overlay.ShowConfirm(false); });
        BoundButton(confirm, "GiveUp", "ui/button_secondary.png", {495, 760}, {250, 84},
                    "ads.give_up", [&overlay] { overlay.Close(); });
        confirm.SetActive(false);
        overlay.confirm_ = &confirm;
    }
    return overlay;
}

bool AdOverlay::closeShown() const {
    return closeButton_ != nullptr && closeButton_->activeSelf();
}

float AdOverlay::remainingSeconds() const {
    // Clamped because the last frame usually overshoots: 15.02 s elapsed of 15 gives 0, not a
    // negative time.
    return std::max(0.0f, duration_ - elapsed_);
}

void AdOverlay::Start() {
    ++liveOverlays;
    // Remembers that this overlay was counted; one destroyed before Start must not lower the
    // count.
    counted_ = true;
    world().clock().SetHeld(true);
    // The back key closes the advertisement only where its close button would.
    world().AddBackHandler(*this, [this] {
        if (closeButton_->activeSelf()) PressClose();
        return true;
    });
    if (countdown_ != nullptr) {
        countdown_->Set("ads.reward_in", {std::to_string(static_cast<int>(std::ceil(duration_)))});
    }
    if (auto opened = calls_.opened) opened();
}

void AdOverlay::Update() {
    // The countdown stands still while the give-up question is open, so a reward cannot be earned
    // behind it.
    if (closing_ || confirming_) return;
    // Real time: the game's own time is held while the advertisement is up.
    elapsed_ += world().clock().unscaledDeltaTime();
    if (format_ != AdFormat::Rewarded) {
        if (elapsed_ >= closeDelay_) closeButton_->SetActive(true);
        return;
    }
    if (earned_) return;
    if (elapsed_ >= duration_) {
        // Set before the callback runs, so the reward is reported once. The callback comes last
        // and nothing of the overlay is touched after it, since it may lead to the overlay's
        // removal.
        earned_ = true;
        countdown_->Set("ads.reward_earned");
        if (auto earned = calls_.rewardEarned) earned();
        return;
    }
    // Rounded up: with 14.2 s left it reads 15, with 0.8 s left it reads 1. Zero is not shown
    // here, because reaching the full duration takes the branch above.
    countdown_->Set("ads.reward_in",
                    {std::to_string(static_cast<int>(std::ceil(duration_ - elapsed_)))});
}

// Before the reward is earned this only opens the question; the give-up button there calls Close
// directly.
void AdOverlay::PressClose() {
    if (format_ == AdFormat::Rewarded && !earned_) {
        ShowConfirm(true);
        return;
    }
    Close();
}

void AdOverlay::ShowConfirm(bool shown) {
    // This flag is what stops Update, so resuming continues from the same elapsed time.
    confirming_ = shown;
    if (confirm_ != nullptr) confirm_->SetActive(shown);
}

void AdOverlay::Close() {
    // A second press, or the back key after the button, must not report the closing twice.
    if (closing_) return;
    closing_ = true;
    // Taken into a local before the object is destroyed, so the call below does not depend on the
    // overlay's members.
    std::function<void()> closed = std::move(calls_.closed);
    calls_.closed = nullptr;
    world().Destroy(gameObject());
    if (closed) closed();
}

void AdOverlay::OnDestroy() {
    // Runs however the overlay ends, including when its world is torn down without Close; the
    // closed callback is reported only by Close.
    if (auto gone = std::move(calls_.gone)) gone();
    // With two overlays up, the first to go leaves the count at 1 and the clock held; the second
    // brings it to 0 and releases it.
    if (counted_ && --liveOverlays == 0) world().clock().SetHeld(false);
}

// --- the manager's panels

void BuildAdPanels(engine::GameObject& managerObject, engine::GameObject*& preAdLoadingPanel,
                   engine::GameObject*& noInternetPanel) {
    engine::GameObject& waiting =
        kit::Node(managerObject, "PreAdLoadingPanel", kCanvasCentre, kCanvas);
    kit::AddImage(waiting, "", engine::Color{0, 0, 0, 0.7f});
    kit::Picture(waiting, "Spinner", "ui/spinner.png", {360, 600}, {120, 120})
        .gameObject()
        .AddComponent<LoadingAnim>()
        .Speed = 240;
    BoundLabel(waiting, "Text", "ads.loading", {360, 720}, {600, 60}, 34, engine::Color::White(),
               true);
    // A panel that waits too long (a failure on the match screen leaves it up) goes by itself;
    // the back key dismisses it sooner, and the advertisement it waited for is then not shown.
    waiting.AddComponent<WaitForAd>();
    waiting.AddComponent<BackScript>();
    preAdLoadingPanel = &waiting;

    engine::GameObject& offline =
        kit::Node(managerObject, "NoInternetPanel", kCanvasCentre, kCanvas);
    kit::PopupCard(offline, {360, 640}, {600, 480}, "");
    BoundLabel(offline, "Title", "ads.no_connection_title", {360, 565}, {520, 60}, 38, kit::kInk,
               true);
    BoundLabel(offline, "Body", "ads.no_connection_body", {360, 650}, {520, 110}, 28, kit::kInk)
        .gameObject()
        .GetComponent<engine::ui::Text>()
        ->style.wrap = true;
    // The button is a child of this panel, so the pointer is valid whenever the button can be
    // pressed.
    engine::GameObject* self = &offline;
    BoundButton(offline, "Ok", "ui/button_primary.png", {360, 780}, {240, 84}, "ads.ok",
                [self] { self->SetActive(false); });
    offline.AddComponent<BackScript>();
    noInternetPanel = &offline;
}

}  // namespace game
