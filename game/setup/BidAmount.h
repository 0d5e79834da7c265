#pragma once

// The stake panel: finishes the match configuration for the chosen mode, lets the player
// pick the stake and the rule mode, checks the coin balance, takes a room code to join a
// friend's room, and opens the match screen. Beside it: the match screen's mode label, the
// offline player inputs and the local-games panel with its fixed fee.

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/WeakRef.h"

namespace engine::ui {
class Button;
class Image;
class Text;
}  // namespace engine::ui

namespace game {

class BidAmount : public engine::Component {
 public:
    static BidAmount* Instance() { return instance_.get(); }
    static bool ClassicMode;
    static bool MasterMode;
    static bool QuickMode;

    engine::GameObject* offlineUI = nullptr;
    engine::GameObject* joinRoomUI = nullptr;
    engine::ui::Button* btnPlus = nullptr;
    engine::ui::Button* btnMinus = nullptr;
    std::vector<int> bidAmounts;  // the settings' stake list when left empty
    int currentBidIndex = 0;
    engine::ui::Button* btnOK = nullptr;
    engine::ui::Button* btnAllIn = nullptr;
    engine::ui::Text* amountLabel = nullptr;
    engine::GameObject* errorLabel = nullptr;  // with a Text child
    std::vector<std::string> PanelImages;
    engine::ui::Image* PanelBg = nullptr;
    engine::GameObject* networkError = nullptr;
    engine::GameObject* coinsError = nullptr;
    // Shown (with a Text child) when a typed room code cannot name a room.
    engine::GameObject* roomCodeError = nullptr;
    // Shows the prize of the stake shown; may be absent.
    engine::ui::Text* prizeLabel = nullptr;

    // Configuration calls of the home screen.
    static void SetNumberOfPlayers(const std::string& number);
    void OnlineGame();
    void PrivateGame();
    void VSCompterGame();
    void OfflineGame();

    void SetModeToClassic(bool set);
    void SetModeToMaster(bool set);
    void SetModeToQuick(bool set);

    void IncreaseAmount();
    void DecreaseAmount();
    void UpdateInfo();
    void Continue();
    void AllIn();
    void SetPrivateRoomName(const std::string& roomName);
    void JoinPrivateGame();
    void StartGame();

    // Why a typed room code cannot be joined (the key of its text); empty when it can.
    static std::string RoomCodeProblem(const std::string& code, std::size_t stakes);
    static constexpr const char* kBadRoomCode = "stake.bad_room_code";

 protected:
    void Awake() override;
    void OnEnable() override;
    void Start() override;

 private:
    void SelectStake(int balance, int& stake);
    // Shows the table text of `key` under the stake.
    void ShowWarning(const std::string& key);
    void SetMode(int mode);
    engine::Routine LoadPlayLater();

    static engine::WeakRef<BidAmount> instance_;
};

// The rule mode of the match: online the room's mode, otherwise the stake panel's flags.
int ShownModeIndex();

// Shows the child of the match mode: 0 Classic, 1 Master, 2 Quick.
class ModeName : public engine::Component {
 protected:
    void Update() override;
};

class PlayerNames : public engine::Component {
 public:
    BidAmount* bidAmount = nullptr;
    engine::GameObject* errorText = nullptr;

    void SetTwoPlayers(bool isOn);
    void SetThreePlayers(bool isOn);
    void SetFourPlayers(bool isOn);
    void SetPlayer1Name(const std::string& pName);
    void SetPlayer2Name(const std::string& pName);
    void SetPlayer3Name(const std::string& pName);
    void SetPlayer4Name(const std::string& pName);
    void StartGame();

    // Whether `name` is only the default name of seat `seat` (1 to 4), in any language: such
    // a name is the field's placeholder, not text the player typed.
    static bool IsDefaultName(const std::string& name, int seat);
};

class LocalGames : public engine::Component {
 public:
    int entryFee = 50;
    engine::ui::Button* btn_2players = nullptr;
    engine::ui::Button* btn_3players = nullptr;
    engine::ui::Button* btn_4players = nullptr;
    engine::ui::Button* btn_computer = nullptr;
    engine::GameObject* errorText = nullptr;

    void VsComputer();
    void StartGame();

 protected:
    void OnEnable() override;
};

}  // namespace game
