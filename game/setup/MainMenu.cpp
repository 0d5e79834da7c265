/*
 * Takes the player from the home screen to the stake panel. A mode tap raises one of five static
 * flags, waits half a second, then writes the player count and mode into BidAmount and shows the
 * panel, in that order. The online, computer and offline modes run through ModeRoutine, while the
 * private one uses a named Invoke with the same delay. The other panels share PanelDelay, and all
 * these ways hide the Effects objects before a panel appears.
 */
#include "game/setup/MainMenu.h"

#include "game/online/ShareUtility.h"

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "engine/ui/Animator.h"
#include "game/account/UserLoginController.h"
#include "game/account/VersionManager.h"
#include "game/ads/AdManager.h"
#include "game/online/MultiplayerController.h"
#include "game/setup/BidAmount.h"
#include "game/setup/CoinShower.h"
#include "game/shell/AudioManager.h"
#include "game/shell/GameSettings.h"
#include "game/shell/Localization.h"
#include "game/shell/UiKit.h"

namespace game {

MainMenu* MainMenu::Instance = nullptr;
// This class leaves at most one of these raised, because RaiseFlag lowers all five before setting
// its own.
bool MainMenu::TwoPlayersBool = false;
bool MainMenu::FourPlayersBool = false;
bool MainMenu::PrivateGameBool = false;
bool MainMenu::VsComputerBool = false;
bool MainMenu::OfflineGameBool = false;

void MainMenu::ClearModeFlags() {
    TwoPlayersBool = FourPlayersBool = PrivateGameBool = VsComputerBool = OfflineGameBool = false;
}

void MainMenu::Awake() {
    Instance = this;
    if (AudioManager* audio = AudioManager::Instance()) audio->StopConnectingSound();
    CoinShower::StarAnimation = true;
    if (SpinButton != nullptr)
        if (auto* animator = SpinButton->GetComponent<engine::ui::Animator>())
            animator->Play("SpinButton");
    // The flags are static, so a mode chosen on an earlier visit would still be raised here
    // without this.
    ClearModeFlags();
    // The back key, once no panel is left to close, asks whether to leave the game.
    world().AddBackHandler(
        *this,
        [this] {
            if (ExitPanel == nullptr || ExitPanel->activeSelf()) return false;
            OpenExit();
            return true;
        },
        engine::World::BackOrder::Screen);
}

void MainMenu::Start() {
    MultiplayerController& online = MultiplayerController::Instance();
    // A connection kept from an earlier screen is left as it is, not opened a second time.
    if (!online.IsConnected()) online.ConnectToRoomService();
    if (AudioManager* audio = AudioManager::Instance()) {
        audio->PlayBackgroundMusic();
        audio->StopDiceRollSound();
        audio->StopTimerSound();
    }
    for (engine::GameObject* panel :
         {FreeCoinsPenal, ExitPanel, RateUsPanel, SettingsPanel, MoreGamesPanel, ShopPanel}) {
        if (panel != nullptr) panel->SetActive(false);
    }
    engine::Platform::Instance().SetKeepScreenAwake(true);
    UserLoginController::Instance().LoginAsGuest();
    AdManager::Instance().ShowBanner();
    const VersionManager& version = VersionManager::Instance();
    // Both answers are needed: while the version information is not reliable, no notice appears
    // whatever UpdateAvailable says.
    if (version.HasReliableInfo() && version.UpdateAvailable()) {
        if (updateUI != nullptr) updateUI->SetActive(true);
        HideEffects();
    }
}

void MainMenu::OnDestroy() {
    // A newer menu may already have put itself here in its Awake, and that pointer must stay.
    if (Instance == this) Instance = nullptr;
}

void MainMenu::RaiseFlag(Mode mode) {
    ClearModeFlags();
    switch (mode) {
        case Mode::Two:
            TwoPlayersBool = true;
            break;
        case Mode::Four:
            FourPlayersBool = true;
            break;
        case Mode::Private:
            PrivateGameBool = true;
            break;
        case Mode::Computer:
            VsComputerBool = true;
            break;
        case Mode::Offline:
            OfflineGameBool = true;
            break;
    }
}

// The flag goes up before the wait, so code running during that half second already sees the
// chosen mode; the stake panel is set up only afterwards.
engine::Routine MainMenu::ModeRoutine(Mode mode) {
    RaiseFlag(mode);
    co_await engine::WaitSeconds{0.5f};
    HideEffects();
    AdManager::Instance().RequestInterstitial(true);
    switch (mode) {
        case Mode::Two:
            TwoPlayersOnline();
            break;
        case Mode::Four:
            FourPlayersOnline();
            break;
        case Mode::Computer:
            VSComputer();
            break;
        case Mode::Offline:
            Offline();
            break;
        // PrivateGame does not start this routine; its second stage comes from Invoke, so nothing
        // is left to do here.
        case Mode::Private:
            break;
    }
}

void MainMenu::TwoPlayers() {
    // The two online modes and the private one set this to true, the computer and offline modes to
    // false. It is static, so the choice reaches coin showers that are built later by the waiting
    // room.
    CoinShower::StarAnimation = true;
    StartRoutine(ModeRoutine(Mode::Two));
}

void MainMenu::FourPlayers() {
    CoinShower::StarAnimation = true;
    StartRoutine(ModeRoutine(Mode::Four));
}

void MainMenu::PrivateGame() {
    CoinShower::StarAnimation = true;
    // The flag and the ad request both come at the tap here, whereas ModeRoutine requests its ad
    // after the wait.
    RaiseFlag(Mode::Private);
    engine::log::Info("Cloud Region : {}", MultiplayerController::Instance().CloudRegion());
    AdManager::Instance().RequestInterstitial(true);
    Invoke("Private", 0.5f, [this] { Private(); });
}

void MainMenu::PlayWithBotPlayers() {
    CoinShower::StarAnimation = false;
    StartRoutine(ModeRoutine(Mode::Computer));
}

void MainMenu::PlayOffline() {
    CoinShower::StarAnimation = false;
    StartRoutine(ModeRoutine(Mode::Offline));
}

void MainMenu::ShowBidPanel() {
    engine::GameObject* panel = bidPanel;
    // bidPanel takes precedence; without it the object that carries BidAmount is shown itself, and
    // with neither set nothing happens.
    if (panel == nullptr && bidAmount != nullptr) panel = &bidAmount->gameObject();
    if (panel == nullptr) return;
    // Showing it again refreshes it, as a fresh opening does.
    if (panel->activeSelf() && bidAmount != nullptr) bidAmount->UpdateInfo();
    // The refresh above has to look at activeSelf first, since after this call the panel would
    // count as already open every time.
    panel->SetActive(true);
}

void MainMenu::TwoPlayersOnline() {
    // Count and mode go in before the panel is shown, so it opens on the new match and not on the
    // previous one. The count is static and is written even when bidAmount is not set.
    BidAmount::SetNumberOfPlayers("2");
    if (bidAmount != nullptr) bidAmount->OnlineGame();
    ShowBidPanel();
}

void MainMenu::FourPlayersOnline() {
    BidAmount::SetNumberOfPlayers("4");
    if (bidAmount != nullptr) bidAmount->OnlineGame();
    ShowBidPanel();
}

void MainMenu::Private() {
    // This path bypasses ModeRoutine, so it has to hide the effects itself.
    HideEffects();
    BidAmount::SetNumberOfPlayers("4");
    if (bidAmount != nullptr) bidAmount->PrivateGame();
    ShowBidPanel();
}

void MainMenu::VSComputer() {
    BidAmount::SetNumberOfPlayers("2");
    if (bidAmount != nullptr) bidAmount->VSCompterGame();
    ShowBidPanel();
}

void MainMenu::Offline() {
    BidAmount::SetNumberOfPlayers("2");
    if (bidAmount != nullptr) bidAmount->OfflineGame();
    ShowBidPanel();
}

engine::Routine MainMenu::PanelDelay(engine::GameObject* panel) {
    co_await engine::WaitSeconds{0.5f};
    HideEffects();
    // An unset panel is tolerated, though the effects are hidden all the same.
    if (panel != nullptr) panel->SetActive(true);
}

void MainMenu::OpenExit() {
    StartRoutine(PanelDelay(ExitPanel));
}
void MainMenu::OpenRateUs() {
    StartRoutine(PanelDelay(RateUsPanel));
}
void MainMenu::OpenSettings() {
    StartRoutine(PanelDelay(SettingsPanel));
}
void MainMenu::OpenMoreGames() {
    StartRoutine(PanelDelay(MoreGamesPanel));
}
void MainMenu::OpenFreeCoins() {
    StartRoutine(PanelDelay(FreeCoinsPenal));
}
void MainMenu::OpenShop() {
    StartRoutine(PanelDelay(ShopPanel));
}

void MainMenu::HideEffects() {
    for (engine::GameObject* o : Effects)
        if (o != nullptr) o->SetActive(false);
}

void MainMenu::ShowEffects() {
    for (engine::GameObject* o : Effects)
        if (o != nullptr) o->SetActive(true);
}

void MainMenu::BlackScreenToggleOn() {
    if (BlackScreen != nullptr) BlackScreen->SetActive(true);
}

engine::Routine MainMenu::BlackScreenOff() {
    co_await engine::WaitSeconds{0.1f};
    if (BlackScreen != nullptr) BlackScreen->SetActive(false);
}

void MainMenu::BlackScreenToggleOff() {
    StartRoutine(BlackScreenOff());
}

void MainMenu::Quit() {
    engine::Platform::Instance().Quit();
}

void MainMenu::PrivacyPolicy() {
    engine::Platform::Instance().OpenURL(GameSettings::Instance().privacyPolicyUrl);
}

void MainMenu::MoreGames() {
    engine::Platform::Instance().OpenURL(GameSettings::Instance().moreGamesUrl);
}

void MainMenu::UpdateGame() {
    engine::Platform& platform = engine::Platform::Instance();
    // The two parts are joined with nothing in between, so the setting has to end just where the
    // app identifier begins.
    platform.OpenURL(GameSettings::Instance().storeDetailsUrl + platform.AppIdentifier());
}

void MainMenu::Share() {
    // The app's store page, as the update button opens it.
    engine::Platform& platform = engine::Platform::Instance();
    engine::ShareRequest request;
    request.subject = kShareSubject;
    request.message = GameSettings::Instance().storeDetailsUrl + platform.AppIdentifier();
    request.chooserTitle = kAppChooserTitle;
    platform.ShareText(request);
    if (shareToast != nullptr) shareToast->ShowKey("share.app_shared");
}

}  // namespace game
