/*
 * Runs the waiting room from its opening until the board takes over. Start sends the request that
 * fits the game type, and each ShowCoinsBox call counts one more seat and raises the prize. The
 * last seat or the host's start button begins a two-second countdown, after which
 * ActivatePlayScene shows the board, takes the fee, hands the seats to the match flow and destroys
 * this screen. A search that runs out of time changes the shared settings to a match without the
 * room. The lobby listener is a separate dialog that gathers status messages and registers with
 * the same controller.
 */
#include "game/setup/CreateRoom.h"

#include "engine/core/WeakRef.h"
#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/economy/Catalogue.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/match/PlayersManager.h"
#include "game/match/TempScript.h"
#include "game/online/OpponentPhoto.h"
#include "game/online/ShareUtility.h"
#include "game/setup/CoinShower.h"
#include "game/setup/MainMenu.h"
#include "game/shell/AudioManager.h"
#include "game/shell/Localization.h"
#include "game/shell/LocalizedLabel.h"
#include "game/shell/Presentation.h"
#include "game/shell/SceneLoader.h"
#include "game/shell/UiKit.h"

namespace game {

CreateRoom* CreateRoom::instance_ = nullptr;

namespace {

// The slots handed to the match outlive the waiting room, which is destroyed a second
// after the board is revealed.
WaitingRoomSlots handedOverSlots;

void Show(engine::GameObject* o, bool shown) {
    if (o != nullptr) o->SetActive(shown);
}

void StopConnecting() {
    if (AudioManager* audio = AudioManager::Instance()) audio->StopConnectingSound();
}

}  // namespace

void CreateRoom::Awake() {
    instance_ = this;
    // The controller holds a plain pointer to this screen, which OnDestroy has to take back.
    MultiplayerController::Instance().waitingRoom = this;
    ApplyTheme();
    MainMenu::ClearModeFlags();
    // The back key leaves the waiting room as its Leave button does, until the board shows.
    world().AddBackHandler(
        *this,
        [this] {
            if (activated) return false;
            CancelGame();
            return true;
        },
        engine::World::BackOrder::Screen);
}

void CreateRoom::OnDestroy() {
    // Both pointers are cleared only while they still name this object, so a newer waiting room
    // that has already registered keeps its place.
    if (instance_ == this) instance_ = nullptr;
    if (MultiplayerController::Instance().waitingRoom == this)
        MultiplayerController::Instance().waitingRoom = nullptr;
}

void CreateRoom::PlaceRoomPlayer(const std::string& userId, int actorNumber, int avatarId) {
    if (photos != nullptr) photos->PlaceRoomPlayer(userId, actorNumber, avatarId);
}

void CreateRoom::ConnectionLost(const std::string& message) {
    // Once the board shows, the match itself ends and says so.
    if (!activated) ShowError(message);
}

void CreateRoom::SetOpponentAvatar(int actorNumber, int avatarId) {
    if (photos == nullptr) return;
    for (OpponentPhoto* slot : photos->photos) {
        // Only the first slot with this actor number is changed; if none matches, nothing happens.
        if (slot != nullptr && slot->actorNumer == actorNumber) {
            slot->SetAvatarID(avatarId);
            return;
        }
    }
}

void CreateRoom::ApplyTheme() {
    // The default theme is the screen as built; a stored value that is no theme is the default.
    const int t = catalogue::StoredChoice(catalogue::kThemeKey);
    if (t != 0) Theme(t);
}

// Themes count from 1 here. The picture lists leave out the default and use t - 1, while
// BoardImage includes it and uses t: theme 2 takes BGImageSprites[1] and shows BoardImage[2]. A
// list that is too short leaves its picture unchanged.
void CreateRoom::Theme(int t) {
    const std::size_t i = static_cast<std::size_t>(t - 1);
    if (BGImage != nullptr && i < BGImageSprites.size()) BGImage->sprite = BGImageSprites[i];
    for (std::size_t b = 0; b < BoardImage.size(); ++b)
        Show(BoardImage[b], b == static_cast<std::size_t>(t));
    if (i < ProfilePicSprites.size())
        for (engine::ui::Image* frame : ProfilePicImages)
            if (frame != nullptr) frame->sprite = ProfilePicSprites[i];
    // The match's own background and board are themed here too, before the board is revealed.
    if (playBackground != nullptr && i < BGImageSprites.size())
        playBackground->sprite = BGImageSprites[i];
    if (playBoard != nullptr && i < BoardSprites.size()) playBoard->sprite = BoardSprites[i];
}

void CreateRoom::Start() {
    Show(privateRoomUI, false);
    Show(startButton, false);
    Show(cancelButton, true);
    // The local player already has a seat and has put in the first fee. With four players and a
    // fee of 100 this starts at 3 seats and a prize of 100, and three arrivals bring the prize to
    // 400.
    remainingPlayers = PlayersManager::numberOfPlayers - 1;
    prize = PlayersManager::entryFee;
    if (rewardLabel != nullptr) {
        rewardLabel->text = std::to_string(prize);
        // A free match has no prize to show, so the label's whole parent is hidden.
        if (PlayersManager::entryFee == 0 && rewardLabel->gameObject().parent() != nullptr) {
            rewardLabel->gameObject().parent()->SetActive(false);
        }
    }
    // Nothing below applies to a match without a room.
    if (!PlayersManager::isMultiplayer) return;

    MultiplayerController& online = MultiplayerController::Instance();
    // The replies can arrive after this screen is destroyed. The callbacks test this weak token
    // before they touch `this`.
    auto token = std::weak_ptr<void>(LifeToken());
    switch (PlayersManager::gameType) {
        case GameType::OnlineMultiplayer:
            online.StartMultiplayerGame([](bool, const std::string&) {});
            // Only the open search gets the one-second tick and so a time limit; the private rooms
            // wait without one.
            InvokeRepeating("TimeTick", 1, 1, [this] { TimeTick(); });
            break;
        case GameType::CreatePrivateMultiplayer:
            // The room panel takes the place of the search's "Connecting" line.
            if (waitingLabel != nullptr) waitingLabel->gameObject().SetActive(false);
            Show(privateRoomUI, true);
            if (roomIdLabel != nullptr) roomIdLabel->text = Tr("waiting.fetching");
            online.StartPrivateMultiplayerGame(
                [this, token](bool success, const std::string& text) {
                    if (token.expired()) return;
                    if (success) {
                        engine::log::Info("CreateRoom: private room code {}", text);
                        if (roomIdLabel != nullptr) roomIdLabel->text = text;
                        if (androidShare != nullptr) androidShare->Refresh();
                        Show(cancelButton, true);
                    } else {
                        ShowError(text);
                    }
                });
            break;
        case GameType::JoinPrivateMultiplayer:
            if (waitingLabel != nullptr) waitingLabel->gameObject().SetActive(false);
            Show(privateRoomUI, true);
            // A guest already has the code, so it shows at once instead of waiting for the reply.
            if (roomIdLabel != nullptr) roomIdLabel->text = online.roomName;
            if (roomDetailsLabel != nullptr) Localize(*roomDetailsLabel, "waiting.joining");
            if (androidShare != nullptr) androidShare->Refresh();
            Show(cancelButton, true);
            online.JoinPrivateMultiplayerGame([this, token](bool success, const std::string& text) {
                if (!token.expired() && !success) ShowError(text);
            });
            break;
        default:
            break;
    }
}

void CreateRoom::ShowError(const std::string& message) {
    if (errorLabel != nullptr) errorLabel->text = message;
    Show(errorDialog, true);
}

void CreateRoom::TimeTick() {
    // The count stops at 0 and does not go below it here.
    if (timeOut > 0) --timeOut;
    if (timeOut == 0) {
        // The timeout is handled once: the repeat is cancelled before the settings change to a
        // match without the room.
        CancelInvoke("TimeTick");
        if (PlayersManager::gameType == GameType::OnlineMultiplayer) {
            MultiplayerController::Instance().LeaveGame();
            PlayersManager::isMultiplayer = false;
            PlayersManager::vsComputer = true;
            PlayersManager::gameType = GameType::FakeMultiplayer;
            if (photos != nullptr)
                for (OpponentPhoto* slot : photos->photos)
                    if (slot != nullptr && slot->gameObject().activeInHierarchy())
                        slot->StartOfflineGame();
        }
    }
    if (waitingLabel != nullptr) waitingLabel->text = NextWaitingText(waitingLabel->text);
}

// The label's current text is the only state of the dots: each tick derives the next text from it.
std::string CreateRoom::NextWaitingText(const std::string& text) {
    return NextDots(text, Tr("waiting.connecting"));
}

// Polls the member count of a private room. OneTime remembers that a second member was seen, so
// the work is done only when the count crosses two.
void CreateRoom::Update() {
    if (PlayersManager::gameType != GameType::CreatePrivateMultiplayer) return;
    const std::size_t members = MultiplayerController::Instance().CurrentRoomMembers().size();
    if (members < 2) {
        Show(startButton, false);
        if (OneTime) {
            OneTime = false;
            // The guest has gone, so the seat counts as open again and the slots go back to
            // waiting.
            ++remainingPlayers;
            if (photos != nullptr)
                for (OpponentPhoto* slot : photos->photos)
                    if (slot != nullptr) slot->ResetToWaiting();
        }
    } else if (!OneTime) {
        OneTime = true;
        // Shown once per crossing, not on each frame; otherwise the button would come back right
        // after StartPrivateGame hides it.
        Show(startButton, true);
    }
}

void CreateRoom::StartCountdownToPlay() {
    // Without this a timeout could still turn the match into an offline one during the two-second
    // countdown.
    CancelInvoke("TimeTick");
    StopConnecting();
    for (CoinShower* shower : showers)
        if (shower != nullptr) shower->Shower();
    Invoke("ActivatePlayScene", 2, [this] { ActivatePlayScene(); });
}

void CreateRoom::ShowCoinsBox() {
    // The count drops first, so calls beyond the last seat go below zero and leave the prize
    // alone. With two players and a fee of 100, the first call gives a prize of 200 and starts the
    // countdown.
    --remainingPlayers;
    if (remainingPlayers < 0) return;
    prize += PlayersManager::entryFee;
    PlayersManager::prize = prize;
    if (rewardLabel != nullptr) rewardLabel->text = std::to_string(prize);
    if (timeOut < 0 || remainingPlayers > 0) return;
    StartCountdownToPlay();
}

void CreateRoom::StartPrivateGame() {
    if (PlayersManager::gameType == GameType::CreatePrivateMultiplayer) {
        Show(startButton, false);
        Show(cancelButton, true);
        // Works out the players from the open seats. In a room for four, one guest leaves 2 open
        // and gives 2 players; two guests leave 1 open and give 3.
        PlayersManager::numberOfPlayers = remainingPlayers == 1 ? 3 : 2;
        engine::log::Info("CreateRoom: private match starts with {} players",
                          static_cast<int>(PlayersManager::numberOfPlayers));
        // The room is told the final number, as it may be smaller than the one the room was opened
        // with.
        MultiplayerController::Instance().SendNumberOfPlayers(PlayersManager::numberOfPlayers);
    }
    if (photos != nullptr)
        for (OpponentPhoto* slot : photos->photos)
            if (slot != nullptr) slot->CheckVisibility();
    // With no seat left open, a later ShowCoinsBox call returns before it changes the prize or
    // starts a second countdown.
    remainingPlayers = 0;
    if (timeOut < 0) return;
    StartCountdownToPlay();
}

void CreateRoom::ActivatePlayScene() {
    // A second call would take the fee again.
    if (activated) return;
    activated = true;
    Show(playScene, true);
    // The delay has to stay shorter than the one second before this object is destroyed, since
    // SetupGame needs it alive.
    Invoke("SetupGame", 0.5f, [this] { SetupGame(); });
    // The fee is taken when the board shows, so leaving the waiting room earlier does not pay it.
    if (PlayersManager::entryFee != 0) CoinsAndGemsBank::RemoveCoins(PlayersManager::entryFee);
    // Replaces the running total with one based on the final number of players: a fee of 100 and 3
    // players make 300.
    PlayersManager::prize =
        PlayersManager::entryFee * static_cast<int>(PlayersManager::numberOfPlayers);
    Invoke("DestroyWaitingScreen", 1, [this] { world().Destroy(gameObject()); });
}

void CreateRoom::SetupGame() {
    if (flow == nullptr) return;
    if (photos != nullptr) {
        // The flow receives the address of the file-level copy, not of anything owned by this
        // screen. The next match overwrites that copy.
        handedOverSlots = photos->Slots();
        flow->waitingRoom = &handedOverSlots;
    }
    // After a search timeout this is false, which leads to the match without the room.
    if (PlayersManager::isMultiplayer) {
        flow->SetMultiplayerGame();
    } else {
        flow->SetFakeMultiplayerGame();
    }
}

void CreateRoom::CancelGame() {
    StopConnecting();
    Home();
}

void CreateRoom::Home() {
    MultiplayerController::Instance().LeaveGame();
    SceneLoader::LoadScene("home", false);
    SceneLoader::LoadInBackground("home");
}

// Leaves the room, then loads the play scene again with the match settings unchanged.
void CreateRoom::Retry() {
    MultiplayerController::Instance().LeaveGame();
    SceneLoader::LoadScene("play", false);
    SceneLoader::LoadInBackground("play");
}

void CreateRoom::VSComputer() {
    MultiplayerController::Instance().LeaveGame();
    // The settings are written before the scene loads, so that a new waiting room's Start finds
    // isMultiplayer false and sends no request.
    PlayersManager::isMultiplayer = false;
    PlayersManager::vsComputer = true;
    PlayersManager::numberOfPlayers = 2;
    SceneLoader::LoadScene("play", false);
    SceneLoader::LoadInBackground("play");
}

// --- the lobby status dialog

namespace {
engine::WeakRef<EventListener> liveListener;
}

EventListener& EventListener::Create(engine::World& world) {
    // At most one live listener comes from here: a second call returns the first. The reference is
    // weak, so a new one is built after the old one is gone.
    if (EventListener* existing = liveListener.get()) return *existing;
    engine::GameObject& root = kit::Screen(world, "LobbyListener");
    EventListener& listener = root.AddComponent<EventListener>();
    engine::GameObject& dialog = kit::Node(root, "Dialog", {360, 1080}, {640, 260});
    kit::AddImage(dialog, "ui/panel.png");
    listener.textLabel = &kit::Label(dialog, "Text", "", {360, 1080}, {600, 230}, 22, kit::kInk);
    // New messages are added at the end of the text, so bottom alignment keeps the latest at the
    // lower edge.
    listener.textLabel->style.valign = engine::TextStyle::VAlign::Bottom;
    listener.dialog = &dialog;
    liveListener = &listener;
    return listener;
}

void EventListener::Start() {
    // Only a listener without a parent is kept across scene loads.
    if (gameObject().parent() == nullptr) world().DontDestroyOnLoad(gameObject());
    MultiplayerController::Instance().lobbyListener = this;
    HideLobby();
}

void EventListener::OnDestroy() {
    if (MultiplayerController::Instance().lobbyListener == this)
        MultiplayerController::Instance().lobbyListener = nullptr;
}

void EventListener::SetLobbyStatusMessage(const std::string& message) {
    // Keeps the text bounded: after 20 messages the next one clears the dialog and starts the
    // count again.
    if (msgNo == 20) {
        msgNo = 0;
        if (textLabel != nullptr) textLabel->text.clear();
    }
    Show(dialog, true);
    if (textLabel != nullptr) textLabel->text += "\n" + message;
    ++msgNo;
}

void EventListener::HideLobby() {
    // The count and the text are cleared together, so the next message starts a full run of 20.
    msgNo = 0;
    if (textLabel != nullptr) textLabel->text.clear();
    Show(dialog, false);
}

void EventListener::Cancel() {
    if (world().sceneName() != "HorseSelection") MultiplayerController::Instance().LeaveGame();
}

}  // namespace game
