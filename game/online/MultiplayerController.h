#pragma once

// The online controller as the screens reach it: the connection to the room service, the
// room operations of random, private and joined matches, and the local player's id. This
// build has no room-service client yet, so the controller is never ready: every room
// operation reports the not-ready text through its result callback, which the screens
// already handle (the stake panel's network error, the waiting room's error dialog and
// count-down). The room service's client replaces it through SetInstance.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "game/match/MatchServices.h"

namespace game {

// The lobby status dialog's side of the controller.
class MPLobbyListener {
 public:
    virtual ~MPLobbyListener() = default;
    virtual void HideLobby() = 0;
};

// Result of a room operation: called at most once per operation.
using RoomCallback = std::function<void(bool success, const std::string& text)>;

class MultiplayerController : public MatchNetwork {
 public:
    static constexpr const char* kServiceName = "Quorlan Rooms";

    // The controller in use: the installed one, or the built-in one that is never ready.
    static MultiplayerController& Instance();
    // Installs a controller (null: back to the built-in one); not owned. It also becomes
    // the match's network.
    static void SetInstance(MultiplayerController* controller);

    MPLobbyListener* lobbyListener = nullptr;
    std::uint8_t maximumOpponents = 2;
    std::string gameVersion = "1.2";
    std::string roomName;
    RoomCallback onRoomOperation;

    virtual bool IsConnected() const { return false; }
    virtual bool IsReady() const { return false; }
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

    int connectRequests() const { return connectRequests_; }
    int leaveRequests() const { return leaveRequests_; }

 protected:
    // The steps every room operation starts with; false (after reporting the not-ready
    // text) when the service is not ready.
    bool Prelude(RoomCallback callback);
    // Calls and clears the pending result callback.
    void Report(bool success, const std::string& text);

 private:
    std::map<std::string, int> localProperties_;
    int connectRequests_ = 0;
    int leaveRequests_ = 0;
};

}  // namespace game
