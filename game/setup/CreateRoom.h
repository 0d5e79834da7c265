#pragma once

// The waiting room laid over the hidden board of the match screen. It presents the player
// and the opponent slots, drives the room operation of the chosen mode, counts the prize
// up as opponents arrive, gives up a random search after `timeOut` seconds for a match
// against made-up opponents, and finally reveals the board (once), charges the entry fee
// and hands the seats to the match.

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "game/online/MultiplayerController.h"

namespace engine::ui {
class Image;
class Text;
}  // namespace engine::ui

namespace game {

class AndroidShare;
class CoinShower;
class MatchPhotosController;
class TempScript;

class CreateRoom : public engine::Component, public MPWaitingRoom {
 public:
    static CreateRoom* Instance() { return instance_; }

    engine::GameObject* playScene = nullptr;
    engine::GameObject* privateRoomUI = nullptr;
    AndroidShare* androidShare = nullptr;  // the private room's share buttons
    engine::GameObject* cancelButton = nullptr;
    engine::GameObject* startButton = nullptr;
    std::vector<CoinShower*> showers;
    engine::GameObject* errorDialog = nullptr;
    engine::ui::Text* errorLabel = nullptr;
    engine::ui::Text* waitingLabel = nullptr;
    engine::ui::Text* roomIdLabel = nullptr;
    engine::ui::Text* roomDetailsLabel = nullptr;
    engine::ui::Text* rewardLabel = nullptr;
    int remainingPlayers = 0;
    int timeOut = 20;
    bool OneTime = false;
    int prize = 0;
    bool activated = false;
    engine::ui::Image* BGImage = nullptr;
    std::vector<engine::GameObject*> BoardImage;  // entry 0 is the default board
    std::vector<engine::ui::Image*> ProfilePicImages;
    std::vector<std::string> BGImageSprites;     // themes 1..6
    std::vector<std::string> ProfilePicSprites;  // themes 1..6
    // The match screen's own background and board pictures, dressed in the same theme.
    engine::ui::Image* playBackground = nullptr;
    engine::ui::Image* playBoard = nullptr;
    std::vector<std::string> BoardSprites;  // themes 1..6
    // The match flow and the slots it reads at the hand-over.
    TempScript* flow = nullptr;
    MatchPhotosController* photos = nullptr;

    void TimeTick();
    void StartPrivateGame() override;
    void ShowCoinsBox();
    void ActivatePlayScene();
    void SetupGame();
    void CancelGame();
    void Home();
    void Retry();
    void VSComputer();
    void ApplyTheme();
    void Theme(int t);
    void DefaultTheme() {}

    // What the online controller asks of the waiting room.
    int SearchSecondsLeft() const override { return timeOut; }
    void PlaceRoomPlayer(const std::string& userId, int actorNumber, int avatarId) override;
    void SetOpponentAvatar(int actorNumber, int avatarId) override;
    void ConnectionLost(const std::string& message) override;

    // The next text of the search's "Connecting" dots; any other text is unchanged.
    static std::string NextWaitingText(const std::string& text);

 protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

 private:
    void StartCountdownToPlay();
    void ShowError(const std::string& message);
    static CreateRoom* instance_;
};

// The lobby status dialog: lives for the whole run and shows the room service's status
// lines, at most 20 before it starts again.
class EventListener : public engine::Component, public MPLobbyListener {
 public:
    int msgNo = 0;
    engine::GameObject* dialog = nullptr;
    engine::ui::Text* textLabel = nullptr;

    void SetLobbyStatusMessage(const std::string& message) override;
    void HideLobby() override;
    void Cancel();

    // Creates the dialog once for the run (a second call returns the first).
    static EventListener& Create(engine::World& world);

 protected:
    void Start() override;
    void OnDestroy() override;
};

}  // namespace game
