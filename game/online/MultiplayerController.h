#pragma once

// The online controller as the screens reach it: the connection to the room service, the
// room operations of random, private and joined matches, the match messages and the local
// player's id. This base is the controller of a run without a room service: it is never
// ready, so every room operation reports the not-ready text through its result callback,
// which the screens handle (the stake panel's network error, the waiting room's error
// dialog and count-down), and messages reach nobody, though chat still echoes locally.
// RoomServiceController, the client of quorlan-rooms, replaces it through SetInstance.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "game/match/MatchServices.h"
#include "game/online/MatchMessages.h"

namespace game {

// The lobby status dialog's side of the controller.
class MPLobbyListener {
 public:
    virtual ~MPLobbyListener() = default;
    virtual void HideLobby() = 0;
    // Shows one more status line.
    virtual void SetLobbyStatusMessage(const std::string& message) = 0;
};

// Result of a room operation: called at most once per operation.
using RoomCallback = std::function<void(bool success, const std::string& text)>;

// The waiting room's side of the controller: where room players are shown and what starts
// a private match. Set by the waiting room while it exists.
class MPWaitingRoom {
 public:
    virtual ~MPWaitingRoom() = default;
    // Seconds left of the random search; 0 or less once the search has given up.
    virtual int SearchSecondsLeft() const = 0;
    // Shows a room player in the first visible free opponent slot (unless shown already).
    virtual void PlaceRoomPlayer(const std::string& userId, int actorNumber, int avatarId) = 0;
    // The first slot of that actor takes the avatar index.
    virtual void SetOpponentAvatar(int actorNumber, int avatarId) = 0;
    virtual void StartPrivateGame() = 0;
    // The room service is gone while the player waits: the waiting room says so and offers
    // its ways out.
    virtual void ConnectionLost(const std::string& message) = 0;
};

class MultiplayerController : public MatchNetwork {
 public:
    static constexpr const char* kServiceName = "Quorlan Rooms";

    // The controller in use: the installed one, or the built-in one that is never ready.
    static MultiplayerController& Instance();
    // Installs a controller (null: back to the built-in one); not owned. It also becomes
    // the match's network.
    static void SetInstance(MultiplayerController* controller);

    MPLobbyListener* lobbyListener = nullptr;
    MPWaitingRoom* waitingRoom = nullptr;
    std::uint8_t maximumOpponents = 2;
    std::string gameVersion = "1.2";
    std::string roomName;
    RoomCallback onRoomOperation;

    virtual bool IsConnected() const { return false; }
    virtual bool IsReady() const { return false; }
    // The string-table key of what the player is told when the service is not ready and the
    // controller knows why (another device took this account's login); empty otherwise.
    virtual std::string NotReadyTextKey() const { return {}; }
    void ConnectToRoomService() override;
    virtual void StartMultiplayerGame(RoomCallback callback);
    virtual void StartPrivateMultiplayerGame(RoomCallback onRoomCreated);
    virtual void JoinPrivateMultiplayerGame(RoomCallback callback);
    void LeaveGame() override;
    std::string GetMyParticipantId() const override;
    void HideMPStatus() override;
    // The nickname of the room player with this actor number.
    virtual std::string GetProfileNameOfActor(int actorNumber) const;
    virtual std::string CloudRegion() const { return "asia"; }

    // The not-ready text of a room operation.
    static std::string NotReadyText();

    // The local player's integer properties as published to the room. Setting one merges it
    // into them and publishes them; this controller, in no room, only remembers them.
    virtual void SetLocalPlayerProperty(const std::string& key, int value) {
        localProperties_[key] = value;
    }
    virtual std::map<std::string, int> LocalPlayerProperties() const { return localProperties_; }

    // Match messages. The base of all: the event with this code and payload to every other
    // player of the room (nobody here, since this controller is in no room).
    virtual void SendMessageToAll(MessageCode code, const Payload& payload, bool reliable);
    // These send only while a match listener is registered.
    void SendDiceNumber(int number) override;
    void SendRoll() override;
    void SendRedo() override;
    void SendPawnNumber(int number, int diceNumber) override;
    void SendNextTurn() override;
    // These always send; chat also shows at once on the local seat.
    void SendNumberOfPlayers(int number);
    void SendChatMessage(int messageIndex);
    void SendChatMessage(const std::string& message);

    // Registers the running match. Messages that came while the room was joined and the
    // match was still being set up (a slower phone) are handed to it first, in order.
    void SetUpdateListener(MPUpdateListener* listener) override;

    int connectRequests() const { return connectRequests_; }
    int leaveRequests() const { return leaveRequests_; }

 protected:
    // The steps every room operation starts with; false (after reporting the not-ready
    // text) when the service is not ready.
    bool Prelude(RoomCallback callback);
    // Calls and clears the pending result callback.
    void Report(bool success, const std::string& text);
    // A match message from the room player `senderId` (empty when the sender has no room
    // player) with actor number `senderActor`: decoded and handed to the match listener or
    // the waiting room; anything that does not decode is logged and dropped.
    void HandleEvent(std::uint8_t code, const Payload& payload, const std::string& senderId,
                     int senderActor, bool senderIsLocal);
    // From joining a room until its match has a listener, match messages are kept for it;
    // leaving, or the match ending, drops them.
    void KeepMessagesForTheMatch(bool keep);

 private:
    std::map<std::string, int> localProperties_;
    bool keepForMatch_ = false;
    std::vector<std::function<void(MPUpdateListener&)>> kept_;
    int connectRequests_ = 0;
    int leaveRequests_ = 0;
};

}  // namespace game
