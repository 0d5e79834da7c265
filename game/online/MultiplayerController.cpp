/*
 * Connects the screens and the running match to online play, and serves as the fallback controller
 * when no other is installed. Outgoing messages are encoded and funnelled through the virtual
 * SendMessageToAll, which does nothing here. Incoming events enter at HandleEvent, which gives
 * room matters to the waiting room and the rest to the match listener. Messages that arrive before
 * a listener exists can be held in kept_, and SetUpdateListener replays them. Room operations
 * begin with Prelude, which stores the callback that Report later consumes.
 */
#include "game/online/MultiplayerController.h"
#include "game/shell/Localization.h"

#include "engine/log/Log.h"
#include "game/account/UserLoginController.h"
#include "game/match/PlayersManager.h"

namespace game {

namespace {
// Not owned; null means the built-in controller is in use.
MultiplayerController* installed = nullptr;
// More than a whole match's worth of turns between a full room and its set-up means
// something else is wrong; beyond it nothing more is kept.
constexpr std::size_t kMaxKeptMessages = 1024;
}  // namespace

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
    // The installed pointer is set first because Instance() reads it. The built-in controller
    // registers itself only when it is first created, so a later switch back to it needs this
    // explicit call.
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
    // The callback is stored before the readiness check because Report takes it from the member.
    maximumOpponents = PlayersManager::numberOfPlayers;
    onRoomOperation = std::move(callback);
    if (!IsReady()) {
        Report(false, NotReadyText());
        return false;
    }
    return true;
}

void MultiplayerController::Report(bool success, const std::string& text) {
    // The member is emptied before the call, so a callback that starts another room operation can
    // store its own callback without having it wiped afterwards. The explicit null is needed
    // because a moved-from std::function has an unspecified value.
    RoomCallback callback = std::move(onRoomOperation);
    onRoomOperation = nullptr;
    if (callback) callback(success, text);
}

void MultiplayerController::StartMultiplayerGame(RoomCallback callback) {
    // With IsReady() false, as in this class, the callback has already received the not-ready text
    // by now. The other two room operations work the same way.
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
    // Outside multiplayer the local player has the fixed id "1", so no login is consulted.
    return PlayersManager::isMultiplayer ? UserLoginController::Instance().userIdentifier : "1";
}

void MultiplayerController::HideMPStatus() {
    if (lobbyListener != nullptr) lobbyListener->HideLobby();
}

void MultiplayerController::SendMessageToAll(MessageCode /*code*/, const Payload& /*payload*/,
                                             bool /*reliable*/) {}

void MultiplayerController::SendDiceNumber(int number) {
    if (updateListener() != nullptr) SendMessageToAll(MessageCode::D, EncodeInt16(number), true);
}

void MultiplayerController::SendRoll() {
    if (updateListener() != nullptr) SendMessageToAll(MessageCode::R, {}, true);
}

void MultiplayerController::SendRedo() {
    if (updateListener() == nullptr) return;
    engine::log::Error("send redo");
    SendMessageToAll(MessageCode::Redo, {}, true);
}

void MultiplayerController::SendPawnNumber(int number, int diceNumber) {
    if (updateListener() != nullptr) {
        SendMessageToAll(MessageCode::PawnNumber, EncodePawnNumber(number, diceNumber), true);
    }
}

void MultiplayerController::SendNextTurn() {
    if (updateListener() != nullptr) SendMessageToAll(MessageCode::N, {}, true);
}

void MultiplayerController::SendNumberOfPlayers(int number) {
    SendMessageToAll(MessageCode::NumberOfPlayers, EncodeNumberOfPlayers(number), true);
}

void MultiplayerController::SendChatMessage(int messageIndex) {
    // Chat is sent with reliable set to false, unlike dice, pawn and turn messages, whose loss
    // would put the phones out of step.
    SendMessageToAll(MessageCode::ChatPresset, EncodeInt16(messageIndex), false);
    if (MPUpdateListener* l = updateListener())
        l->MessageReceived(GetMyParticipantId(), messageIndex);
}

void MultiplayerController::SendChatMessage(const std::string& message) {
    // Cleaned once up front, so the local echo shows exactly the text that was sent.
    const std::string clean = CleanChatText(message);
    SendMessageToAll(MessageCode::ChatMessage, Payload(clean.begin(), clean.end()), false);
    if (MPUpdateListener* l = updateListener()) l->MessageReceived(GetMyParticipantId(), clean);
}

void MultiplayerController::HandleEvent(std::uint8_t code, const Payload& payload,
                                        const std::string& senderId, int senderActor,
                                        bool senderIsLocal) {
    std::string error;
    const std::optional<MatchMessage> m = DecodeMatchMessage(code, payload, &error);
    if (!m) {
        engine::log::Warn("{}: message from actor {} dropped: {}", kServiceName, senderActor,
                          error);
        return;
    }
    // Avatar and player-count messages concern the waiting room, so they are dealt with here and
    // are not kept for the match.
    if (m->code == MessageCode::AvatarId) {
        if (waitingRoom != nullptr) waitingRoom->SetOpponentAvatar(senderActor, m->first);
        return;
    }
    if (m->code == MessageCode::NumberOfPlayers) {
        engine::log::Info("recieved number of players: {}", m->first);
        // The value was decoded from a single byte, so the cast loses nothing. It is stored before
        // StartPrivateGame so that the count is already in place when the game starts.
        PlayersManager::numberOfPlayers = static_cast<std::uint8_t>(m->first);
        if (!senderIsLocal && waitingRoom != nullptr) waitingRoom->StartPrivateGame();
        return;
    }
    // Captures copies of the message and sender id, because the function may sit in kept_ long
    // after this call has returned.
    std::function<void(MPUpdateListener&)> deliver = [message = *m, senderId](MPUpdateListener& l) {
        switch (message.code) {
            case MessageCode::D:
                l.NumberReceived(senderId, message.first);
                break;
            case MessageCode::ChatPresset:
                l.MessageReceived(senderId, message.first);
                break;
            case MessageCode::N:
                l.NextTurn();
                break;
            case MessageCode::R:
                l.RollReceived(senderId);
                break;
            case MessageCode::Redo:
                l.RedoReceived(senderId);
                break;
            case MessageCode::PawnNumber:
                l.PawnNumberReceived(senderId, message.first, message.second);
                break;
            case MessageCode::ChatMessage:
                l.MessageReceived(senderId, message.text);
                break;
            // Both codes returned earlier; they are listed only to complete the switch.
            case MessageCode::AvatarId:
            case MessageCode::NumberOfPlayers:
                break;
        }
    };
    // With a listener the message is delivered at once. Without one it is kept only while
    // keepForMatch_ is set and there is room; otherwise it is dropped.
    if (MPUpdateListener* l = updateListener()) {
        deliver(*l);
    } else if (keepForMatch_ && kept_.size() < kMaxKeptMessages) {
        kept_.push_back(std::move(deliver));
    }
}

void MultiplayerController::KeepMessagesForTheMatch(bool keep) {
    keepForMatch_ = keep;
    // Cleared when keeping starts as well as when it stops, so leftovers from an earlier room
    // cannot reach the next match.
    kept_.clear();
}

void MultiplayerController::SetUpdateListener(MPUpdateListener* listener) {
    // Registered before the replay, because the loop below compares against updateListener() and
    // the turn-sending methods do nothing without a listener.
    MatchNetwork::SetUpdateListener(listener);
    if (listener == nullptr) {
        // The match is over (or left): what comes now is for nobody.
        KeepMessagesForTheMatch(false);
        return;
    }
    // Moved to a local list so that a handler which calls back into this method or clears kept_
    // does not disturb the loop. Turning keeping off lets new events go straight to the listener.
    std::vector<std::function<void(MPUpdateListener&)>> kept = std::move(kept_);
    kept_.clear();
    keepForMatch_ = false;
    // A message handled may end the match and clear the listener.
    for (auto& deliver : kept) {
        // Messages not yet replayed are discarded with the local list.
        if (updateListener() != listener) break;
        deliver(*listener);
    }
}

std::string MultiplayerController::GetProfileNameOfActor(int /*actorNumber*/) const {
    // Without a room there are no actors to look up, so every number gets the same text.
    return Tr("names.no_name");
}

}  // namespace game
