#include "game/online/MultiplayerController.h"
#include "game/shell/Localization.h"

#include "engine/log/Log.h"
#include "game/account/UserLoginController.h"
#include "game/match/PlayersManager.h"

namespace game {

namespace {
MultiplayerController* installed = nullptr;
}

MultiplayerController& MultiplayerController::Instance() {
    if (installed != nullptr) return *installed;
    // On first use the built-in controller also becomes the match's network, so the match
    // and the screens ask the same controller who the local player is.
    static MultiplayerController& builtIn = []() -> MultiplayerController& {
        static MultiplayerController controller;
        MatchNetwork::SetInstance(&controller);
        return controller;
    }();
    return builtIn;
}

void MultiplayerController::SetInstance(MultiplayerController* controller) {
    installed = controller;
    MatchNetwork::SetInstance(controller != nullptr ? controller : &Instance());
}

std::string MultiplayerController::NotReadyText() {
    return Tr("online.not_ready", {kServiceName});
}

void MultiplayerController::ConnectToRoomService() {
    if (IsConnected() && IsReady()) return;
    ++connectRequests_;
    engine::log::Info("{}: connecting (region {}, game version {})", kServiceName, CloudRegion(),
                      gameVersion);
}

bool MultiplayerController::Prelude(RoomCallback callback) {
    maximumOpponents = PlayersManager::numberOfPlayers;
    onRoomOperation = std::move(callback);
    if (!IsReady()) {
        Report(false, NotReadyText());
        return false;
    }
    return true;
}

void MultiplayerController::Report(bool success, const std::string& text) {
    RoomCallback callback = std::move(onRoomOperation);
    onRoomOperation = nullptr;
    if (callback) callback(success, text);
}

void MultiplayerController::StartMultiplayerGame(RoomCallback callback) {
    if (!Prelude(std::move(callback))) return;
}

void MultiplayerController::StartPrivateMultiplayerGame(RoomCallback onRoomCreated) {
    if (!Prelude(std::move(onRoomCreated))) return;
}

void MultiplayerController::JoinPrivateMultiplayerGame(RoomCallback callback) {
    if (!Prelude(std::move(callback))) return;
}

void MultiplayerController::LeaveGame() {
    ++leaveRequests_;
    HideMPStatus();
}

std::string MultiplayerController::GetMyParticipantId() const {
    return PlayersManager::isMultiplayer ? UserLoginController::Instance().userIdentifier : "1";
}

void MultiplayerController::HideMPStatus() {
    if (lobbyListener != nullptr) lobbyListener->HideLobby();
}

std::string MultiplayerController::GetProfileNameOfActor(int /*actorNumber*/) const {
    return "No Name";
}

}  // namespace game
