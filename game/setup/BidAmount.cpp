/*
 * Turns the menu choices into the shared static settings in PlayersManager and opens the play
 * scene with them. A mode call sets the kind of match, UpdateInfo redraws the stake panel from
 * that and the coin balance, and Continue fixes the fee before StartGame checks the room
 * connection. Joining a friend's room ends in the same path, with the stake read from the code.
 * The offline inputs and the local-games panel write the same settings but load the scene
 * themselves.
 */
#include "game/setup/BidAmount.h"
#include "game/shell/Localization.h"

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/account/Analytics.h"
#include "game/account/UserLoginController.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/match/PlayersManager.h"
#include "game/online/MultiplayerController.h"
#include "game/setup/MainMenu.h"
#include "game/setup/StakeLabels.h"
#include "game/setup/Tips.h"
#include "game/shell/GameSettings.h"
#include "game/shell/LocalizedLabel.h"
#include "game/shell/SceneLoader.h"

namespace game {

engine::WeakRef<BidAmount> BidAmount::instance_;
// SetMode keeps exactly one of these true. They are static because ShownModeIndex reads them
// without needing a panel.
bool BidAmount::ClassicMode = false;
bool BidAmount::MasterMode = false;
bool BidAmount::QuickMode = false;

namespace {

// Puts the table text of `key` on the holder's label.
void SetChildText(engine::GameObject* holder, const std::string& key) {
    if (holder == nullptr) return;
    if (auto* t = holder->GetComponentInChildren<engine::ui::Text>(true)) Localize(*t, key);
}

void Show(engine::GameObject* o, bool shown) {
    if (o != nullptr) o->SetActive(shown);
}

void LogAnalytics(const std::string& prefix, GameType type) {
    // The type's text becomes part of the event name, so a change to ToString also renames the
    // logged events.
    Analytics::Instance().LogEvent(prefix + std::string(ToString(type)));
}

}  // namespace

void BidAmount::Awake() {
    // A list filled in beforehand wins over the settings. The list can still be empty afterwards,
    // so code that indexes it checks first.
    if (bidAmounts.empty()) bidAmounts = GameSettings::Instance().bidAmounts;
}

void BidAmount::OnEnable() {
    // The first enabled panel stays the instance, and another one takes its place only once the
    // reference is empty.
    if (!instance_) instance_ = this;
    // Reopening the panel starts again at the first stake.
    currentBidIndex = 0;
    UpdateInfo();
}

void BidAmount::Start() {
    // The flags are static and may still hold an earlier panel's choice. Going through the setter
    // brings the match mode and the tip in line with them.
    ClassicMode = MasterMode = QuickMode = false;
    SetModeToClassic(true);
}

void BidAmount::SetNumberOfPlayers(const std::string& number) {
    // Any text other than "3" or "4", an empty one included, means two players.
    PlayersManager::numberOfPlayers = number == "3" ? 3 : number == "4" ? 4 : 2;
}

void BidAmount::OnlineGame() {
    PlayersManager::isMultiplayer = true;
    // This must be cleared: UpdateInfo and Continue treat a set vsComputer as a match without a
    // stake, whatever the type says.
    PlayersManager::vsComputer = false;
    PlayersManager::gameType = GameType::OnlineMultiplayer;
    LogAnalytics("online_multiplayer_", GameType::OnlineMultiplayer);
}

void BidAmount::PrivateGame() {
    PlayersManager::isMultiplayer = true;
    PlayersManager::vsComputer = false;
    PlayersManager::gameType = GameType::CreatePrivateMultiplayer;
    LogAnalytics("private_mode_", GameType::CreatePrivateMultiplayer);
}

void BidAmount::VSCompterGame() {
    PlayersManager::isMultiplayer = false;
    PlayersManager::vsComputer = true;
    PlayersManager::gameType = GameType::VSComputer;
    LogAnalytics("vs_computer_", GameType::VSComputer);
}

void BidAmount::OfflineGame() {
    PlayersManager::isMultiplayer = false;
    PlayersManager::vsComputer = false;
    MultiplayerController::Instance().LeaveGame();
    PlayersManager::gameType = GameType::OfflineMultiplayer;
    LogAnalytics("off_line_multiplayer_", GameType::OfflineMultiplayer);
}

void BidAmount::SetMode(int mode) {
    // The order of this table fixes the meaning of `mode`, which must be 0 to 2 because it is used
    // as an index unchecked.
    const GameMode modes[] = {GameMode::Classic, GameMode::Master, GameMode::Quick};
    PlayersManager::gameMode = modes[mode];
    engine::log::Info("gameMode set to: {}", ToString(modes[mode]));
    // The flags change together with gameMode, because ShownModeIndex reads gameMode online and
    // the flags otherwise.
    ClassicMode = mode == 0;
    MasterMode = mode == 1;
    QuickMode = mode == 2;
    if (Tips::Instance != nullptr) Tips::Instance->SetTip();
}

void BidAmount::SetModeToClassic(bool set) {
    // A call with false changes nothing, so when one choice goes off as another goes on, the order
    // of the two calls does not matter.
    if (set) SetMode(0);
}
void BidAmount::SetModeToMaster(bool set) {
    if (set) SetMode(1);
}
void BidAmount::SetModeToQuick(bool set) {
    if (set) SetMode(2);
}

void BidAmount::IncreaseAmount() {
    const int n = static_cast<int>(bidAmounts.size());
    if (n == 0) return;
    // Wraps at the end: with four stakes, index 3 goes to 0.
    currentBidIndex = currentBidIndex + 1 >= n ? 0 : currentBidIndex + 1;
    UpdateInfo();
}

void BidAmount::DecreaseAmount() {
    const int n = static_cast<int>(bidAmounts.size());
    if (n == 0) return;
    // Wraps the other way: with four stakes, index 0 goes to 3.
    currentBidIndex = currentBidIndex - 1 < 0 ? n - 1 : currentBidIndex - 1;
    UpdateInfo();
}

void BidAmount::ShowWarning(const std::string& key) {
    // The text is set before the label shows, so the previous warning does not appear first.
    SetChildText(errorLabel, key);
    Show(errorLabel, true);
}

// Writes the stake at the current index to `stake` and unlocks the plus and minus buttons, which a
// match without a stake leaves locked.
void BidAmount::SelectStake(int balance, int& stake) {
    // An index outside the list falls back to the first stake. With an empty list it becomes 0 as
    // well, and the next line then gives a stake of 0.
    if (currentBidIndex < 0 || currentBidIndex >= static_cast<int>(bidAmounts.size())) {
        currentBidIndex = 0;
    }
    stake = bidAmounts.empty() ? 0 : bidAmounts[static_cast<std::size_t>(currentBidIndex)];
    if (btnMinus != nullptr) btnMinus->SetInteractable(true);
    if (btnPlus != nullptr) btnPlus->SetInteractable(true);
    Show(errorLabel, false);
    if (balance < stake) ShowWarning("stake.less_coins");
}

// Hides all the optional parts first and shows again only what the current settings call for, so
// nothing from the previous mode stays on screen.
void BidAmount::UpdateInfo() {
    Show(errorLabel, false);
    Show(offlineUI, false);
    Show(joinRoomUI, false);
    Show(roomCodeError, false);
    // The first set flag wins, and with none set the first background is used. If PanelImages is
    // too short for the index, the picture stays as it is.
    std::size_t bg = 0;
    if (MainMenu::TwoPlayersBool) {
        bg = 0;
    } else if (MainMenu::FourPlayersBool) {
        bg = 1;
    } else if (MainMenu::OfflineGameBool) {
        bg = 2;
    } else if (MainMenu::VsComputerBool) {
        bg = 3;
    }
    if (PanelBg != nullptr && bg < PanelImages.size()) PanelBg->sprite = PanelImages[bg];

    const int balance = CoinsAndGemsBank::GetCoins();
    // The stake stays 0 unless the online branch sets one, so a match without a stake leaves OK
    // usable for any balance of 0 or more.
    int stake = 0;
    if (PlayersManager::gameType == GameType::OfflineMultiplayer || PlayersManager::vsComputer) {
        if (btnMinus != nullptr) btnMinus->SetInteractable(false);
        if (btnPlus != nullptr) btnPlus->SetInteractable(false);
        ShowWarning("stake.cant_select");
        if (PlayersManager::gameType == GameType::OfflineMultiplayer) {
            engine::log::Info("I will be online here");
            Show(offlineUI, true);
        }
    } else if (PlayersManager::isMultiplayer) {
        SelectStake(balance, stake);
        if (PlayersManager::gameType == GameType::CreatePrivateMultiplayer) Show(joinRoomUI, true);
    }
    if (amountLabel != nullptr) amountLabel->text = StakeLabel(stake);
    if (prizeLabel != nullptr) {
        // The stake is widened before the multiplication: 1,000,000,000 for 4 players is
        // 4,000,000,000, more than a 32-bit int holds.
        prizeLabel->text =
            ShortAmount(static_cast<long long>(stake) * PlayersManager::numberOfPlayers);
    }
    if (btnOK != nullptr) btnOK->SetInteractable(balance >= stake);
}

void BidAmount::Continue() {
    const bool free =
        PlayersManager::gameType == GameType::OfflineMultiplayer || PlayersManager::vsComputer;
    PlayersManager::entryFee =
        free || bidAmounts.empty() ? 0 : bidAmounts[static_cast<std::size_t>(currentBidIndex)];
    if (PlayersManager::gameType == GameType::VSComputer ||
        PlayersManager::gameType == GameType::OfflineMultiplayer) {
        // The match type has the last word here and overrides whatever isMultiplayer held before.
        PlayersManager::isMultiplayer = false;
    } else {
        PlayersManager::isMultiplayer = true;
        PlayersManager::vsComputer = false;
        // Only an online match records the index of the stake beside the fee.
        PlayersManager::bidIndex = currentBidIndex;
    }
    StartGame();
}

void BidAmount::AllIn() {
    const int balance = CoinsAndGemsBank::GetCoins();
    PlayersManager::isMultiplayer = true;
    PlayersManager::vsComputer = false;
    PlayersManager::prize = balance * static_cast<int>(PlayersManager::numberOfPlayers);
    StartGame();
}

void BidAmount::SetPrivateRoomName(const std::string& roomName) {
    MultiplayerController::Instance().roomName = roomName;
}

// The last character of a code is the index of the room's stake. With five stakes a code ending in
// 4 passes and one ending in 5 fails; the rest of the code is not examined.
std::string BidAmount::RoomCodeProblem(const std::string& code, std::size_t stakes) {
    // Must come first, since back() on an empty string is undefined.
    if (code.empty()) return kBadRoomCode;
    const char last = code.back();
    if (last < '0' || last > '9') return kBadRoomCode;
    if (static_cast<std::size_t>(last - '0') >= stakes) return kBadRoomCode;
    return {};
}

void BidAmount::JoinPrivateGame() {
    const std::string code = MultiplayerController::Instance().roomName;
    const std::string problem = RoomCodeProblem(code, bidAmounts.size());
    if (!problem.empty()) {
        // The code cannot name a room: say so and stay on the panel.
        SetChildText(roomCodeError, problem);
        Show(roomCodeError, true);
        return;
    }
    // The check above has shown that the last character is a digit below the list's size, so '3' -
    // '0' gives the valid index 3. It is set before UpdateInfo so that the panel shows the room's
    // stake.
    currentBidIndex = code.back() - '0';
    UpdateInfo();
    // The balance is checked before the match settings change, so a refused join leaves them as
    // they were.
    if (CoinsAndGemsBank::GetCoins() < bidAmounts[static_cast<std::size_t>(currentBidIndex)]) {
        Show(coinsError, true);
        return;
    }
    SetNumberOfPlayers("4");
    PlayersManager::isMultiplayer = true;
    PlayersManager::vsComputer = false;
    PlayersManager::gameType = GameType::JoinPrivateMultiplayer;
    Continue();
}

void BidAmount::StartGame() {
    const GameType t = PlayersManager::gameType;
    const bool online = t == GameType::OnlineMultiplayer ||
                        t == GameType::CreatePrivateMultiplayer ||
                        t == GameType::JoinPrivateMultiplayer;
    MultiplayerController& controller = MultiplayerController::Instance();
    // Only the online types need the connection. When it is not ready, a new attempt starts and
    // the method returns without opening the scene, so the player has to tap again.
    if (online && !controller.IsReady()) {
        // Told why when the controller knows (this account went online on another
        // device); the new connection takes the login back for the next tap.
        const std::string why = controller.NotReadyTextKey();
        SetChildText(networkError, why.empty() ? "stake.no_server" : why);
        // A first run whose registration failed has no room ticket yet: register again (no
        // more often than the identity allows), and its reply connects.
        UserLoginController::Instance().LoginAsGuest();
        // The old connection is dropped before the new one is asked for.
        controller.LeaveGame();
        controller.ConnectToRoomService();
        Show(networkError, true);
        return;
    }
    SceneLoader::LoadScene("play", false);
    StartRoutine(LoadPlayLater());
}

// Runs as a routine so that StartGame returns at once; the background load of the play scene
// follows 1.5 seconds later.
engine::Routine BidAmount::LoadPlayLater() {
    co_await engine::WaitSeconds{1.5f};
    SceneLoader::LoadInBackground("play");
}

int ShownModeIndex() {
    if (PlayersManager::isMultiplayer) {
        switch (PlayersManager::gameMode) {
            case GameMode::Master:
                return 1;
            case GameMode::Quick:
                return 2;
            // Any mode other than Master or Quick counts as Classic.
            default:
                return 0;
        }
    }
    if (BidAmount::ClassicMode) return 0;
    if (BidAmount::MasterMode) return 1;
    if (BidAmount::QuickMode) return 2;
    return 0;
}

void ModeName::Update() {
    const std::size_t shown = static_cast<std::size_t>(ShownModeIndex());
    // Relies on the order of the children. It stops early when there are fewer than three and
    // leaves those after the third alone.
    for (std::size_t i = 0; i < 3 && i < gameObject().childCount(); ++i) {
        gameObject().child(i)->SetActive(i == shown);
    }
}

void PlayerNames::SetTwoPlayers(bool isOn) {
    if (isOn) BidAmount::SetNumberOfPlayers("2");
}
void PlayerNames::SetThreePlayers(bool isOn) {
    if (isOn) BidAmount::SetNumberOfPlayers("3");
}
void PlayerNames::SetFourPlayers(bool isOn) {
    if (isOn) BidAmount::SetNumberOfPlayers("4");
}

namespace {
// A name field left empty keeps the seat's default name, so no seat goes nameless.
void SetName(std::string& field, const std::string& typed, int seat) {
    field = typed.empty() ? Tr("names.default", {std::to_string(seat)}) : typed;
}
}  // namespace

bool PlayerNames::IsDefaultName(const std::string& name, int seat) {
    const std::string n = std::to_string(seat);
    // Accepts an empty name, the fixed form and the text table's form. For seat 2 the fixed form
    // is "Player2"; another seat's number does not match it.
    return name.empty() || name == "Player" + n || name == Tr("names.default", {n});
}

void PlayerNames::SetPlayer1Name(const std::string& pName) {
    SetName(PlayersManager::name_player1, pName, 1);
}
void PlayerNames::SetPlayer2Name(const std::string& pName) {
    SetName(PlayersManager::name_player2, pName, 2);
}
void PlayerNames::SetPlayer3Name(const std::string& pName) {
    SetName(PlayersManager::name_player3, pName, 3);
}
void PlayerNames::SetPlayer4Name(const std::string& pName) {
    SetName(PlayersManager::name_player4, pName, 4);
}

void PlayerNames::StartGame() {
    // With both flags false the match is neither online nor against the computer.
    PlayersManager::isMultiplayer = false;
    PlayersManager::vsComputer = false;
    SceneLoader::LoadScene("play", true);
    SceneLoader::LoadInBackground("play");
}

void LocalGames::OnEnable() {
    // Checked only when the panel is enabled. A balance equal to the fee is enough: with a fee of
    // 50, 50 coins unlock the buttons and 49 show the error.
    const bool enough = CoinsAndGemsBank::GetCoins() >= entryFee;
    if (errorText != nullptr) errorText->SetActive(!enough);
    for (engine::ui::Button* b : {btn_2players, btn_3players, btn_4players, btn_computer}) {
        if (b != nullptr) b->SetInteractable(enough);
    }
}

void LocalGames::VsComputer() {
    PlayersManager::name_player1 = Tr("names.you_upper");
    // Two seats each count for one fee, so a fee of 50 makes a prize of 100.
    PlayersManager::prize = entryFee * 2;
    PlayersManager::isMultiplayer = false;
    PlayersManager::vsComputer = true;
    PlayersManager::numberOfPlayers = 2;
}

// Uses the settings as they stand, so VsComputer, which does not load the scene itself, has to be
// called first for a computer match.
void LocalGames::StartGame() {
    SceneLoader::LoadScene("play", true);
    SceneLoader::LoadInBackground("play");
}

}  // namespace game
