/*
 * Runs online matches over a room client: it logs in with the registration's ticket, finds,
 * creates or joins a room, passes room players to the waiting room and carries messages between
 * room and match. The constructor ties the client's reports to the On methods, which do the work
 * that follows each request. Every start method passes Prelude first and stops if that refuses.
 * Leaving a match is a disconnection, after which OnDisconnected connects again for the next one.
 * wasInRoom_, matchToldOfLoss_, lastCause_ and ticketUsed_ carry state from one report to the
 * next, so the order in which they are set and cleared matters.
 */
#include "game/online/RoomServiceController.h"

#include <charconv>
#include <random>

#include "engine/log/Log.h"
#include "game/account/UserLoginController.h"
#include "game/economy/Catalogue.h"
#include "game/match/PlayersManager.h"
#include "game/online/OpponentPhoto.h"
#include "game/shell/Localization.h"

namespace game {

namespace rc = engine::roomclient;

namespace {

// Property values are typed, so both integer forms used in this code are accepted: numberOfPlayers
// is written as a byte, gameMode as a 32-bit integer. A missing key or another type, such as text,
// gives the fallback.
int IntProperty(const rc::PropertyTable& table, const std::string& key, int fallback) {
    auto it = table.find(key);
    if (it == table.end()) return fallback;
    if (const auto* v = std::get_if<std::int32_t>(&it->second)) return *v;
    if (const auto* v = std::get_if<std::uint8_t>(&it->second)) return *v;
    return fallback;
}

}  // namespace

// Splits the address into scheme, host, port and path, and returns nothing if a part is unusable.
// With wss, a host followed by ":9443/play" gives TLS, port 9443 and path "/play"; the host alone
// gives port 443 and path "/". The scheme must be in lower case.
std::optional<rc::ConnectionSettings> RoomServiceSettings(const std::string& address,
                                                          const std::string& caFile,
                                                          const std::string& region) {
    rc::ConnectionSettings s;
    std::string_view rest = address;
    if (rest.starts_with("wss://")) {
        s.useTls = true;
        rest.remove_prefix(6);
    } else if (rest.starts_with("ws://")) {
        s.useTls = false;
        rest.remove_prefix(5);
    } else {
        return std::nullopt;
    }
    const std::size_t slash = rest.find('/');
    // Without a slash the position is npos, and substr then takes the whole rest.
    const std::string_view authority = rest.substr(0, slash);
    s.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    std::string_view host = authority;
    s.port = s.useTls ? 443 : 80;
    // The last colon starts a port only if no closing bracket follows it. A bracketed IPv6 host
    // without a port has its last colon inside the brackets and keeps the default port.
    if (const std::size_t colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        const std::string_view port = authority.substr(colon + 1);
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // from_chars stops at the first character that is no digit, so the end test refuses "80x".
        // An empty port, 0 and 65536 are refused too, which keeps the cast to 16 bits exact.
        if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return std::nullopt;
        s.port = static_cast<std::uint16_t>(value);
    }
    // The brackets belong to the address notation only; the stored host goes without them.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // Catches an address that has only a port or a path after the scheme.
    if (host.empty()) return std::nullopt;
    s.host = std::string(host);
    s.caFile = caFile;
    s.region = region;
    return s;
}

rc::RoomOptions MatchRoomOptions(int numberOfPlayers, GameMode mode, std::uint8_t maxPlayers,
                                 bool visible) {
    rc::RoomOptions o;
    o.publishUserId = true;
    o.isOpen = true;
    o.isVisible = visible;
    o.maxPlayers = maxPlayers;
    // The same table is the search filter in StartMultiplayerGame, so a room made here matches a
    // search for the same player count and mode.
    o.customRoomProperties = MatchFilter(numberOfPlayers, mode);
    // These names must equal the keys of MatchFilter; they select which room properties the lobby
    // can match on.
    o.customRoomPropertiesForLobby = {"numberOfPlayers", "gameMode"};
    return o;
}

// Rooms are created and searched with this one table, so key names and value types cannot drift
// apart. Changing the byte or the 32-bit integer here changes both sides together.
rc::PropertyTable MatchFilter(int numberOfPlayers, GameMode mode) {
    return {{"numberOfPlayers", static_cast<std::uint8_t>(numberOfPlayers)},
            {"gameMode", static_cast<std::int32_t>(mode)}};
}

// Numbers go out as 32-bit integers, the type that LocalPlayerProperties picks out. Other phones
// look up "avatarID" and "TokenType" by exactly these keys.
rc::PropertyTable PlayerProperties(const PublishedPlayer& player) {
    return {
        {"loginType", static_cast<std::int32_t>(player.loginType)},
        {"avatarID", static_cast<std::int32_t>(player.avatarID)},
        {"userID", static_cast<std::int32_t>(player.userID)},
        {"countryCode", player.countryCode},
        {"TokenType", static_cast<std::int32_t>(player.tokenType)},
    };
}

// Six drawn digits followed by the bid index: 4, 0, 7, 1, 9, 3 with index 2 give "4071932". The
// code is text, so leading zeros survive. drawDigit must return 0 to 9, since its result is added
// to the character '0'.
std::string NewRoomCode(int bidIndex, const std::function<int()>& drawDigit) {
    std::string code;
    while (code.size() < 6) code += static_cast<char>('0' + drawDigit());
    return code + std::to_string(bidIndex);
}

RoomServiceController::RoomServiceController(engine::Dispatcher& dispatcher,
                                             rc::ConnectionSettings settings)
    : settings_(std::move(settings)), client_(std::make_unique<rc::RoomClient>(dispatcher)) {
    // Room codes must not be guessable from the match's seeded source.
    drawDigit = [device = std::make_shared<std::random_device>()] {
        // A std::function must be copyable and a random_device is not, so the lambda holds it
        // through a shared pointer.
        return static_cast<int>(std::uniform_int_distribution<int>(0, 9)(*device));
    };
    settings_.gameVersion = gameVersion;
    rc::RoomClient& c = *client_;
    c.onConnected = [] { engine::log::Info("{}: connected, logging in", kServiceName); };
    c.onConnectedToMaster = [this] { OnConnectedToMaster(); };
    c.onCustomAuthenticationFailed = [](const std::string& message) {
        engine::log::Warn("{}: custom authentication failed: {}", kServiceName, message);
    };
    c.onDisconnected = [this](rc::DisconnectCause cause, const std::string& reason) {
        OnDisconnected(cause, reason);
    };
    // Success is handled by these reports; the lambdas passed to the single join and create calls
    // act on failure only.
    c.onJoinedRoom = [this] { OnJoinedRoom(); };
    c.onCreatedRoom = [this] { Report(true, roomName); };
    c.onLeftRoom = [this] { OnLeftRoom(); };
    c.onPlayerEnteredRoom = [this](const rc::RoomPlayer& p) { OnPlayerEntered(p); };
    c.onPlayerLeftRoom = [this](const rc::RoomPlayer& p, bool) { OnPlayerLeft(p); };
    c.onEvent = [this](std::uint8_t code, const Payload& payload, int actor) {
        OnEvent(code, payload, actor);
    };
}

RoomServiceController::~RoomServiceController() {
    // The client's reports must not reach a half-destroyed controller.
    client_->onDisconnected = nullptr;
    client_->onLeftRoom = nullptr;
    // Destroyed here by hand, while the other members still exist, because the remaining callbacks
    // capture this.
    client_.reset();
}

bool RoomServiceController::IsConnected() const {
    return client_->IsConnected();
}

bool RoomServiceController::IsReady() const {
    return client_->IsConnectedAndReady();
}

// Gives a text key only for a login taken over by another device. An empty result means either
// ready or not ready for some other reason, so callers cannot use it as a readiness test.
std::string RoomServiceController::NotReadyTextKey() const {
    if (IsReady()) return {};
    return lastCause_ == rc::DisconnectCause::DuplicateLogin ? "online.signed_in_elsewhere"
                                                             : std::string();
}

void RoomServiceController::ConnectToRoomService() {
    if (client_->IsConnected()) {
        if (client_->IsConnectedAndReady()) return;
        // Connected but not ready is a login still under way or stuck, and it is dropped to start
        // afresh.
        client_->Disconnect();
        return;  // the disconnection report reconnects
    }
    const UserLoginController& identity = UserLoginController::Instance();
    // Before the first registration has answered there is nothing the service would accept;
    // the registration's reply connects.
    if (identity.roomTicket.empty()) {
        engine::log::Info("{}: no room ticket yet; connecting once registered", kServiceName);
        return;
    }
    rc::AuthenticationValues auth;
    auth.AddAuthParameter("UserId", identity.userIdentifier);
    auth.AddAuthParameter("Ticket", identity.roomTicket);
    auth.userId = identity.userIdentifier;
    // Copied again because gameVersion may have changed since the constructor ran.
    settings_.gameVersion = gameVersion;
    // Kept for later: GetMyParticipantId answers with this id, and OnDisconnected compares the
    // ticket to tell whether a newer one has arrived.
    loggedInAs_ = identity.userIdentifier;
    ticketUsed_ = identity.roomTicket;
    engine::log::Info("{}: connecting to {}:{} (region {}, game version {})", kServiceName,
                      settings_.host, settings_.port, settings_.region, gameVersion);
    client_->Connect(settings_, auth);
}

void RoomServiceController::OnConnectedToMaster() {
    // A login that succeeded ends the earlier cause, so NotReadyTextKey no longer speaks of a
    // sign-in elsewhere.
    lastCause_ = rc::DisconnectCause::None;
    // The values below are given by position and must follow the field order of PublishedPlayer.
    const UserLoginController& identity = UserLoginController::Instance();
    // The pawn set chosen in the shop, so the other phones dress this player's seat in it.
    client_->SetLocalPlayerProperties(PlayerProperties({
        static_cast<int>(identity.loginType),
        identity.avatarID,
        identity.userID,
        identity.countryCode,
        catalogue::StoredChoice(catalogue::kTokenKey),
    }));
    engine::log::Info("{} Connected and Ready", kServiceName);
}

void RoomServiceController::OnDisconnected(rc::DisconnectCause cause, const std::string& reason) {
    engine::log::Info("{}: disconnected: {} ({})", kServiceName, rc::ToString(cause), reason);
    lastCause_ = cause;
    // Read and cleared before any reconnection, so the mark counts for this disconnection alone.
    const bool matchTold = matchToldOfLoss_;
    matchToldOfLoss_ = false;
    // Leaving a room is done by disconnecting, so a disconnection we asked for is followed
    // by a fresh connection; other causes are left to the next start attempt.
    if (cause == rc::DisconnectCause::DisconnectByClientLogic) {
        // Returning here skips the loss message; LeaveGame has already cleared wasInRoom_ for a
        // departure the player chose.
        ConnectToRoomService();
        return;
    }
    // A login refused while a fresh ticket was on its way (the stored one had expired) is
    // tried again once with the new one.
    const UserLoginController& identity = UserLoginController::Instance();
    // The retry cannot loop: ConnectToRoomService stores the new ticket in ticketUsed_, so a
    // second refusal with the same ticket finds them equal and stops.
    if (cause == rc::DisconnectCause::CustomAuthenticationFailed && !identity.roomTicket.empty() &&
        identity.roomTicket != ticketUsed_)
        ConnectToRoomService();
    // Lost while waiting for players or in a match: the player is told. A running match
    // has already heard the leave report and ended without results.
    if (!wasInRoom_) return;
    // Cleared so that one loss is announced once, even if further disconnections follow.
    wasInRoom_ = false;
    const std::string text = Tr("online.connection_lost");
    // The waiting room comes first; the lobby hears of the loss only when there is none.
    if (waitingRoom != nullptr) {
        waitingRoom->ConnectionLost(text);
    } else if (lobbyListener != nullptr && !matchTold) {
        // A running match heard the leave first and tells the player itself.
        lobbyListener->SetLobbyStatusMessage(text);
    }
}

rc::RoomOptions RoomServiceController::Options(bool visible) const {
    return MatchRoomOptions(PlayersManager::numberOfPlayers, PlayersManager::gameMode,
                            maximumOpponents, visible);
}

// Looks for an open room with the same player count and mode, and turns to JoinFallbackRoom when
// none can be joined.
void RoomServiceController::StartMultiplayerGame(RoomCallback callback) {
    if (!Prelude(std::move(callback))) return;
    client_->SetNickName(UserLoginController::Instance().displayName);
    client_->JoinRandomRoom(MatchFilter(PlayersManager::numberOfPlayers, PlayersManager::gameMode),
                            maximumOpponents, [this](bool success, const std::string& message) {
                                if (success) return;
                                engine::log::Info("random failed: {}", message);
                                JoinFallbackRoom();
                            });
}

void RoomServiceController::JoinFallbackRoom() {
    // Passed on as the room's maxPlayers, so despite its name it includes the local player: a
    // four-player match sets 4.
    maximumOpponents = PlayersManager::numberOfPlayers;
    client_->SetNickName(UserLoginController::Instance().displayName);
    // The player's own id makes the name differ between users: id 57 gives "Room_123_57". Joining
    // or creating also copes with a room of that name that still exists.
    const std::string name = "Room_123_" + std::to_string(UserLoginController::Instance().userID);
    client_->JoinOrCreateRoom(name, Options(true), [](bool success, const std::string& message) {
        if (!success) engine::log::Warn("Room_123_ room failed: {}", message);
    });
}

void RoomServiceController::StartPrivateMultiplayerGame(RoomCallback onRoomCreated) {
    if (!Prelude(std::move(onRoomCreated))) return;
    client_->SetNickName(UserLoginController::Instance().displayName);
    // Set before the request, because the onCreatedRoom report passes roomName on as the code to
    // share.
    roomName = NewRoomCode(PlayersManager::bidIndex, drawDigit);
    // The room is created invisible; others reach it through JoinPrivateMultiplayerGame with its
    // code.
    client_->CreateRoom(roomName, Options(false), [this](bool success, const std::string& text) {
        if (!success) Report(false, text);
    });
}

// Draws no code of its own: roomName must hold the code to join before this is called.
void RoomServiceController::JoinPrivateMultiplayerGame(RoomCallback callback) {
    if (!Prelude(std::move(callback))) return;
    client_->SetNickName(UserLoginController::Instance().displayName);
    client_->JoinRoom(roomName, [this](bool success, const std::string& text) {
        if (!success) Report(false, text);
    });
}

void RoomServiceController::LeaveGame() {
    MultiplayerController::LeaveGame();
    // Cleared before disconnecting, so the report that follows is not taken for a lost connection.
    wasInRoom_ = false;
    const bool inRoom = client_->InRoom();
    client_->Disconnect();
    // If the client still counts itself in the room after the disconnection, it leaves explicitly.
    if (inRoom && client_->InRoom()) client_->LeaveRoom(true);
}

void RoomServiceController::PlaceRoomPlayer(const rc::RoomPlayer& player) {
    // The local player has a photo of its own and takes no opponent slot.
    if (waitingRoom == nullptr || player.isLocal) return;
    // Every client publishes its avatar on reaching the service; one that has not shows
    // the default picture rather than keeping its slot searching for ever.
    waitingRoom->PlaceRoomPlayer(player.userId, player.actorNumber,
                                 IntProperty(player.properties, "avatarID", 0));
}

void RoomServiceController::OnJoinedRoom() {
    const rc::RoomInfo* room = client_->CurrentRoom();
    // The report may find the room already gone, and then nothing is changed.
    if (room == nullptr) return;
    wasInRoom_ = true;
    // Asked for only while no match listens yet; OnLeftRoom switches it off again.
    if (updateListener() == nullptr) KeepMessagesForTheMatch(true);
    // The room's mode replaces the local choice, so someone joining by code plays the mode of the
    // room's creator. Without the property the local mode stays.
    const int mode =
        IntProperty(room->properties, "gameMode", static_cast<int>(PlayersManager::gameMode));
    // The number comes from another phone, so one outside the enum is ignored instead of cast.
    if (mode >= 0 && mode <= static_cast<int>(GameMode::Quick)) {
        PlayersManager::gameMode = static_cast<GameMode>(mode);
    }
    // Players who were there before are placed here; later arrivals come through OnPlayerEntered.
    for (const rc::RoomPlayer& p : client_->Players()) {
        engine::log::Info("{}: in the room: actor {} {} \"{}\"", kServiceName, p.actorNumber,
                          p.userId, p.nickname);
        PlaceRoomPlayer(p);
    }
    engine::log::Info("{}: joined room {} as actor {}", kServiceName, room->name,
                      client_->LocalPlayer() ? client_->LocalPlayer()->actorNumber : 0);
    Report(true, "JoinedRoom: " + room->name);
}

void RoomServiceController::OnPlayerEntered(const rc::RoomPlayer& player) {
    engine::log::Info("player entered: {} {}", player.userId, player.nickname);
    if (waitingRoom == nullptr) return;
    // Tested before placing, so a late arrival never takes a slot.
    if (waitingRoom->SearchSecondsLeft() <= 0) {
        // This player already plays against made-up opponents.
        LeaveGame();
        return;
    }
    PlaceRoomPlayer(player);
}

void RoomServiceController::OnPlayerLeft(const rc::RoomPlayer& player) {
    engine::log::Info("player left: {} (actor {})", player.userId, player.actorNumber);
    if (MPUpdateListener* l = updateListener()) l->PlayerLeftRoom(player.userId);
}

void RoomServiceController::OnLeftRoom() {
    KeepMessagesForTheMatch(false);
    if (MPUpdateListener* l = updateListener()) {
        // Remembered for the disconnection report that may follow, where it keeps the lobby
        // message from repeating what the match already said.
        matchToldOfLoss_ = true;
        l->LeftRoomConfirmed(GetMyParticipantId());
    }
}

void RoomServiceController::OnEvent(std::uint8_t code, const Payload& payload, int senderActor) {
    // The sender may have left before the event is handled; it then passes with an empty id and as
    // not local.
    const rc::RoomPlayer* sender = client_->PlayerByActor(senderActor);
    HandleEvent(code, payload, sender != nullptr ? sender->userId : std::string(), senderActor,
                sender != nullptr && sender->isLocal);
}

void RoomServiceController::SendMessageToAll(MessageCode code, const Payload& payload,
                                             bool reliable) {
    // Outside a room the message is dropped without a log line. A refused send is logged, but the
    // caller is not told in either case.
    if (!client_->InRoom()) return;
    if (!client_->RaiseEvent(static_cast<std::uint8_t>(code), payload, reliable)) {
        engine::log::Warn("{}: message {} not sent", kServiceName, static_cast<int>(code));
    }
}

// Online this is the id used for the latest login, not the current identity, so it stays the one
// the room knows. Offline, or before a first login, the base class answers.
std::string RoomServiceController::GetMyParticipantId() const {
    if (!PlayersManager::isMultiplayer || loggedInAs_.empty())
        return MultiplayerController::GetMyParticipantId();
    return loggedInAs_;
}

// Written as a 32-bit integer so that LocalPlayerProperties and IntProperty can both read it back.
void RoomServiceController::SetLocalPlayerProperty(const std::string& key, int value) {
    client_->SetLocalPlayerProperties({{key, static_cast<std::int32_t>(value)}});
}

// Copies only 32-bit integers, so the text countryCode is left out.
std::map<std::string, int> RoomServiceController::LocalPlayerProperties() const {
    std::map<std::string, int> out;
    for (const auto& [key, value] : client_->LocalPlayerProperties()) {
        if (const auto* v = std::get_if<std::int32_t>(&value)) out[key] = *v;
    }
    return out;
}

// A player who has not published an avatar or pawn set is listed with 0 for it rather than left
// out.
std::vector<RoomMember> RoomServiceController::CurrentRoomMembers() const {
    std::vector<RoomMember> out;
    for (const rc::RoomPlayer& p : client_->Players()) {
        out.push_back({p.userId, p.actorNumber, IntProperty(p.properties, "avatarID", 0),
                       IntProperty(p.properties, "TokenType", 0)});
    }
    return out;
}

// Returns null when nobody in the room has the id. The pointer is borrowed: the callers below read
// it at once and do not keep it.
const rc::RoomPlayer* RoomServiceController::GetPlayer(const std::string& userId) const {
    for (const rc::RoomPlayer& p : client_->Players())
        if (p.userId == userId) return &p;
    return nullptr;
}

// An unknown user gets a translated placeholder, whereas GetProfileNameOfActor returns empty text
// for an unknown actor.
std::string RoomServiceController::GetProfileName(const std::string& userId) const {
    const rc::RoomPlayer* p = GetPlayer(userId);
    return p != nullptr ? p->nickname : Tr("names.no_name");
}

std::string RoomServiceController::GetProfileNameOfActor(int actorNumber) const {
    const rc::RoomPlayer* p = client_->PlayerByActor(actorNumber);
    return p != nullptr ? p->nickname : std::string();
}

// A player who is not in the room and one without a published avatar both get the picture of index
// 0.
std::string RoomServiceController::GetAvatar(const std::string& userId) const {
    const rc::RoomPlayer* p = GetPlayer(userId);
    return AvatarSprite(p != nullptr ? IntProperty(p->properties, "avatarID", 0) : 0);
}

}  // namespace game
