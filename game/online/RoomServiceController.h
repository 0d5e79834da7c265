#pragma once

// The online controller on quorlan-rooms: connects with the backend's login ticket,
// publishes the local player's properties, runs random matchmaking (with its named
// fallback room), private room creation and joining, fills the waiting room's opponent
// slots as players appear, relays the match messages and reports players leaving to the
// running match. One lives for the whole run, installed with SetInstance at start-up.
//
// Everything runs on the main thread: the room client delivers its reports through the
// world's dispatcher.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/roomclient/RoomClient.h"
#include "game/match/rules/MatchTypes.h"
#include "game/online/MultiplayerController.h"

namespace game {

// Where the room service is: a ws:// or wss:// address, a CA file for our own local
// services (empty: the system's), and the region asked for. Nothing when the address is
// not a WebSocket address.
std::optional<engine::roomclient::ConnectionSettings> RoomServiceSettings(
    const std::string& address, const std::string& caFile, const std::string& region);

// The room a match is played in: user ids published, open, visible to the random search
// or not, at most `maxPlayers`, and the seat count and rule variant as the properties the
// random search matches on.
engine::roomclient::RoomOptions MatchRoomOptions(int numberOfPlayers, GameMode mode,
                                                 std::uint8_t maxPlayers, bool visible);
engine::roomclient::PropertyTable MatchFilter(int numberOfPlayers, GameMode mode);

// What a player publishes on reaching the service, for the others' slots and seats.
struct PublishedPlayer {
    int loginType = 0;
    int avatarID = 0;
    int userID = 0;
    std::string countryCode;
    int tokenType = 0;  // the pawn set chosen in the shop
};
engine::roomclient::PropertyTable PlayerProperties(const PublishedPlayer& player);

// A fresh private room code: six digits from an unpredictable source, then the stake index.
std::string NewRoomCode(int bidIndex, const std::function<int()>& drawDigit);

class RoomServiceController : public MultiplayerController {
 public:
    RoomServiceController(engine::Dispatcher& dispatcher,
                          engine::roomclient::ConnectionSettings settings);
    ~RoomServiceController() override;

    bool IsConnected() const override;
    bool IsReady() const override;
    std::string NotReadyTextKey() const override;
    void ConnectToRoomService() override;
    void StartMultiplayerGame(RoomCallback callback) override;
    void StartPrivateMultiplayerGame(RoomCallback onRoomCreated) override;
    void JoinPrivateMultiplayerGame(RoomCallback callback) override;
    void LeaveGame() override;
    std::string GetProfileNameOfActor(int actorNumber) const override;
    std::string CloudRegion() const override { return settings_.region; }
    // Online: the user id this client logged in with, which is its room player's.
    std::string GetMyParticipantId() const override;

    std::vector<RoomMember> CurrentRoomMembers() const override;
    // The nickname of the first room player with this user id; "No Name" when none.
    std::string GetProfileName(const std::string& userId) const override;
    // The built-in avatar of the first room player with this user id (avatar 0 when none).
    std::string GetAvatar(const std::string& userId) const override;
    const engine::roomclient::RoomPlayer* GetPlayer(const std::string& userId) const;

    void SendMessageToAll(MessageCode code, const Payload& payload, bool reliable) override;
    // The local player's integer properties: merged into the room client's table and
    // published to the room.
    void SetLocalPlayerProperty(const std::string& key, int value) override;
    std::map<std::string, int> LocalPlayerProperties() const override;

    engine::roomclient::RoomClient& client() { return *client_; }
    const engine::roomclient::RoomClient& client() const { return *client_; }
    // The digits of new room codes (0 to 9); an unpredictable source unless replaced.
    std::function<int()> drawDigit;

 private:
    engine::roomclient::RoomOptions Options(bool visible) const;
    void PlaceRoomPlayer(const engine::roomclient::RoomPlayer& player);
    void OnConnectedToMaster();
    void OnDisconnected(engine::roomclient::DisconnectCause cause, const std::string& reason);
    void OnJoinedRoom();
    void OnPlayerEntered(const engine::roomclient::RoomPlayer& player);
    void OnPlayerLeft(const engine::roomclient::RoomPlayer& player);
    void OnLeftRoom();
    void OnEvent(std::uint8_t code, const Payload& payload, int senderActor);
    void JoinFallbackRoom();

    engine::roomclient::ConnectionSettings settings_;
    std::string loggedInAs_;
    bool wasInRoom_ = false;  // joined a room since the last leave
    // A running match heard this connection's leave from its room (and tells the player).
    bool matchToldOfLoss_ = false;
    std::string ticketUsed_;  // the room ticket of the latest login attempt
    // Why the latest connection ended (None once logged in again).
    engine::roomclient::DisconnectCause lastCause_ = engine::roomclient::DisconnectCause::None;
    std::unique_ptr<engine::roomclient::RoomClient> client_;
};

}  // namespace game
