#pragma once

// The home screen's controller: on opening it connects to the room service, starts the
// music and the banner, logs in as guest and offers the update notice. Its five mode
// buttons raise their mode flag at the tap and, half a second later, write the match
// configuration through the stake panel and show it; the other buttons open the panels
// after the same delay, open outside pages, share or quit.

#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace game {

namespace kit {
class Toast;
}

class BidAmount;

class MainMenu : public engine::Component {
 public:
    static MainMenu* Instance;
    static bool TwoPlayersBool;
    static bool FourPlayersBool;
    static bool PrivateGameBool;
    static bool VsComputerBool;
    static bool OfflineGameBool;
    static void ClearModeFlags();

    engine::GameObject* updateUI = nullptr;
    BidAmount* bidAmount = nullptr;
    engine::GameObject* bidPanel = nullptr;  // the object shown as the stake panel
    engine::GameObject* SpinButton = nullptr;
    engine::GameObject* BlackScreen = nullptr;
    std::vector<engine::GameObject*> Effects;
    engine::GameObject* ExitPanel = nullptr;
    engine::GameObject* RateUsPanel = nullptr;
    engine::GameObject* SettingsPanel = nullptr;
    engine::GameObject* MoreGamesPanel = nullptr;
    engine::GameObject* FreeCoinsPenal = nullptr;
    // The confirmation shown after sharing the game.
    kit::Toast* shareToast = nullptr;
    engine::GameObject* ShopPanel = nullptr;  // board themes and pawn sets

    // Mode buttons.
    void TwoPlayers();
    void FourPlayers();
    void PrivateGame();
    void PlayWithBotPlayers();
    void PlayOffline();
    // Second stages, run when a mode button's delay ends.
    void TwoPlayersOnline();
    void FourPlayersOnline();
    void Private();
    void VSComputer();
    void Offline();

    // Panels and pages.
    void OpenExit();
    void OpenRateUs();
    void OpenSettings();
    void OpenMoreGames();
    void OpenFreeCoins();
    void OpenShop();
    void HideEffects();
    void ShowEffects();
    void BlackScreenToggleOn();
    void BlackScreenToggleOff();
    void Quit();
    void PrivacyPolicy();
    void MoreGames();
    void UpdateGame();
    void Share();

 protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

 private:
    enum class Mode { Two, Four, Private, Computer, Offline };
    void RaiseFlag(Mode mode);
    void ShowBidPanel();
    engine::Routine ModeRoutine(Mode mode);
    engine::Routine PanelDelay(engine::GameObject* panel);
    engine::Routine BlackScreenOff();
};

}  // namespace game
