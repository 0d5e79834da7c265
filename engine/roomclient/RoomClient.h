#pragma once

// Client of the room service (quorlan-rooms): connects over a secure WebSocket, logs in with
// the backend's ticket, sets the nickname and player properties, runs the four room
// operations, leaves, and raises and receives events.
//
// Network I/O runs on the client's own thread, or, for programs that run many clients, on
// network threads the clients share (NetworkThreads). Every report and every operation
// callback is delivered through the dispatcher, so they run on the main thread during
// Dispatcher::RunPending(). All public methods are main-thread only (the thread that runs
// the client's dispatcher; many clients may share one); the getters read the main thread's
// copy of the connection, room and player state, updated just before each report runs.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/Dispatcher.h"

namespace quorlan::rooms::v1 {
class Redirect;
class LoginResult;
}  // namespace quorlan::rooms::v1

namespace engine::roomclient {

// A typed property: 8-bit unsigned, 32-bit signed, text or boolean.
using PropertyValue = std::variant<std::uint8_t, std::int32_t, std::string, bool>;
using PropertyTable = std::map<std::string, PropertyValue>;

struct RoomPlayer {
    int actorNumber = 0;
    std::string userId;  // empty when the room does not publish user ids (own id always set)
    std::string nickname;
    PropertyTable properties;
    bool isLocal = false;
};

struct RoomOptions {
    bool isVisible = true;
    bool isOpen = true;
    std::uint8_t maxPlayers = 0;  // 0: the server's upper limit
    PropertyTable customRoomProperties;
    std::vector<std::string> customRoomPropertiesForLobby;
    bool publishUserId = false;
};

struct RoomInfo {
    std::string name;
    std::uint8_t maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    PropertyTable properties;
    std::vector<std::string> lobbyProperties;
};

struct AuthenticationValues {
    std::string authType = "custom";
    std::map<std::string, std::string> parameters;  // "UserId" and "Ticket"
    std::string userId;

    void AddAuthParameter(const std::string& key, const std::string& value) {
        parameters[key] = value;
    }
};

struct ConnectionSettings {
    std::string host = "127.0.0.1";
    std::uint16_t port = 9443;
    bool useTls = true;  // false only against a server started with --dev-plain-ws
    std::string caFile;  // PEM file of the CA that signed the server; empty: system CAs
    std::string path = "/";
    std::string gameVersion;
    std::string region;  // requested region, for example "asia"
    std::size_t maxEventPayload = 1024;
    std::size_t maxFrameBytes = 1 << 20;
};

enum class ClientState {
    Disconnected,
    Connecting,         // resolving, TCP, TLS and WebSocket handshakes
    Authenticating,     // connected, login sent
    ConnectedToMaster,  // ready for room operations
    Joining,            // a room operation is under way
    Joined,             // in a room
    Leaving,            // LeaveRoom sent, waiting for the confirmation
    Disconnecting,
};

enum class DisconnectCause {
    None,
    DisconnectByClientLogic,  // the client asked to disconnect
    ExceptionOnConnect,       // the server could not be reached or the handshake failed
    CustomAuthenticationFailed,
    ServerShutdown,
    ProtocolError,  // the server refused a message of ours
    RateLimited,
    SendQueueFull,  // we did not read fast enough
    LoginTimeout,
    ServerFull,
    DuplicateLogin,  // the same user logged in on another connection, which goes on
    ConnectionLost,  // the connection ended without a reason
};

const char* ToString(DisconnectCause cause);

// Result of a room operation: called once, on the main thread. On success the text is the
// room's name; on failure it is the service's message.
using OperationCallback = std::function<void(bool success, const std::string& message)>;

// Network threads shared by many clients, each client on a strand of its own. They must
// outlive every client that uses them.
class NetworkThreads {
 public:
    explicit NetworkThreads(int threads);
    ~NetworkThreads();
    NetworkThreads(const NetworkThreads&) = delete;
    NetworkThreads& operator=(const NetworkThreads&) = delete;

 private:
    friend class RoomClient;
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

class RoomClient {
 public:
    // A client with a network thread of its own, as the game has it.
    explicit RoomClient(Dispatcher& dispatcher);
    // A client on shared network threads. Destroying it waits until its connection is
    // closed and silenced on them, so nothing reaches its dispatcher afterwards.
    RoomClient(Dispatcher& dispatcher, NetworkThreads& network);
    ~RoomClient();
    RoomClient(const RoomClient&) = delete;
    RoomClient& operator=(const RoomClient&) = delete;

    // Reports, all on the main thread. Set them before Connect.
    std::function<void()> onConnected;          // transport up; the login is on its way
    std::function<void()> onConnectedToMaster;  // logged in: ready for room operations
    std::function<void(const std::string& message)> onCustomAuthenticationFailed;
    // Always the last report of a connection. A room the client was in is reported left
    // (onLeftRoom) just before it.
    std::function<void(DisconnectCause cause, const std::string& reason)> onDisconnected;
    std::function<void()> onCreatedRoom;  // before onJoinedRoom when the operation created it
    std::function<void()> onJoinedRoom;
    std::function<void()> onLeftRoom;  // the local player has left the room
    std::function<void(const RoomPlayer& player)> onPlayerEnteredRoom;
    std::function<void(const RoomPlayer& player, bool inactive)> onPlayerLeftRoom;
    std::function<void(const RoomPlayer& player, const PropertyTable& changed)>
        onPlayerPropertiesUpdate;
    std::function<void(std::uint8_t code, const std::vector<std::uint8_t>& payload,
                       int senderActor)>
        onEvent;

    // Starts a connection and logs in. False when not disconnected.
    bool Connect(const ConnectionSettings& settings, const AuthenticationValues& auth);
    // Closes the connection; onDisconnected(DisconnectByClientLogic) follows.
    void Disconnect();

    ClientState State() const { return state_; }
    bool IsConnected() const { return state_ != ClientState::Disconnected; }
    // Logged in and able to run room operations, in a room or not.
    bool IsConnectedAndReady() const;
    bool InRoom() const { return state_ == ClientState::Joined || state_ == ClientState::Leaving; }
    const std::string& Region() const { return region_; }

    void SetNickName(const std::string& nickname);
    const std::string& NickName() const { return nickname_; }
    // Merges `changes` into the local player's table and publishes them.
    void SetLocalPlayerProperties(const PropertyTable& changes);
    const PropertyTable& LocalPlayerProperties() const { return localProperties_; }

    // Room operations. False (and no callback) when the client is not ready for one.
    bool CreateRoom(const std::string& name, const RoomOptions& options,
                    OperationCallback callback);
    bool JoinRoom(const std::string& name, OperationCallback callback);
    bool JoinOrCreateRoom(const std::string& name, const RoomOptions& options,
                          OperationCallback callback);
    // Fill-room matching: the oldest visible room whose lobby properties equal `expected`
    // and whose maximum players equal `maxPlayers` (0: any). Fails with "No match found.".
    //
    // When the service runs as several nodes and the room an operation finds lives on
    // another node, the client follows the service's redirect on its own: it connects to
    // that node, logs in again with the same ticket, joins the room by name and reports the
    // result through the operation's callback; the state stays Joining throughout and no
    // connection report is made. A random search whose room filled or ended on the way is
    // run once more on the new node.
    bool JoinRandomRoom(const PropertyTable& expected, std::uint8_t maxPlayers,
                        OperationCallback callback);
    bool LeaveRoom(bool becomeInactive);

    // Sends to every other player of the room. False when not in a room or too large.
    bool RaiseEvent(std::uint8_t code, const std::vector<std::uint8_t>& payload, bool reliable);

    // The current room, or null when in none.
    const RoomInfo* CurrentRoom() const { return room_ ? &*room_ : nullptr; }
    // Players of the current room, ascending actor number, the local player included.
    const std::vector<RoomPlayer>& Players() const { return players_; }
    const RoomPlayer* LocalPlayer() const;
    const RoomPlayer* PlayerByActor(int actorNumber) const;

 private:
    struct Net;
    struct Incoming;
    struct RandomSearch {
        PropertyTable expected;
        std::uint8_t maxPlayers = 0;
        int retriesLeft = 0;
    };
    // An operation on its way to the node that holds its room.
    struct Redirected {
        std::string roomName;
        OperationCallback callback;
        std::optional<RandomSearch> retry;  // run once if the room is gone on arrival
    };
    enum class RedirectPhase { None, Connecting, Authenticating };
    static constexpr int kMaxRedirects = 3;

    void Open();
    void SendPlayer();
    void SendRandomSearch(RandomSearch search, OperationCallback callback);
    void FollowRedirect(const ::quorlan::rooms::v1::Redirect& redirect, OperationCallback callback,
                        std::optional<RandomSearch> search);
    void OnRedirectLogin(const ::quorlan::rooms::v1::LoginResult& result);

    std::shared_ptr<Net> Keep() const;
    void Send(const std::string& bytes);
    bool StartOperation(const std::string& envelope, std::uint32_t requestId,
                        OperationCallback callback);
    void OnOpen(std::uint64_t generation);
    void OnMessage(std::uint64_t generation, const Incoming& message);
    void OnClosed(std::uint64_t generation, std::string transportError);
    void FinishDisconnect(DisconnectCause cause, const std::string& reason);
    RoomPlayer* MutablePlayer(int actorNumber);

    Dispatcher& dispatcher_;
    std::shared_ptr<bool> alive_;
    std::shared_ptr<Net> net_;

    ClientState state_ = ClientState::Disconnected;
    std::uint64_t generation_ = 0;
    bool clientRequested_ = false;
    bool opened_ = false;
    std::optional<std::pair<DisconnectCause, std::string>> serverCause_;
    ConnectionSettings settings_;
    std::string region_;
    std::string nickname_;
    PropertyTable localProperties_;
    std::optional<RoomInfo> room_;
    std::vector<RoomPlayer> players_;
    int localActor_ = 0;
    std::uint32_t nextRequestId_ = 1;
    std::map<std::uint32_t, OperationCallback> pending_;
    AuthenticationValues auth_;  // kept to log in again on the node a redirect names
    std::map<std::uint32_t, RandomSearch> randomSearches_;  // random searches under way
    std::map<std::uint32_t, RandomSearch> retries_;  // joins that search again if the room is gone
    std::optional<Redirected> redirect_;
    RedirectPhase redirectPhase_ = RedirectPhase::None;
    int redirectHops_ = 0;
};

}  // namespace engine::roomclient
