// The online controller against an in-process room service on 127.0.0.1: matchmaking
// filters and the named fallback room, private codes, the result callbacks, reconnection
// after leaving, the late joiner after the count-down, the match messages on the wire and
// their replay to the right sender, and the lobby's view of room players.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/core/Dispatcher.h"
#include "engine/prefs/Prefs.h"
#include "game/account/UserLoginController.h"
#include "game/match/PlayersManager.h"
#include "game/online/RoomServiceController.h"
#include "services/rooms/Server.h"
#include "services/rooms/Ticket.h"

namespace game {
namespace {

namespace rc = engine::roomclient;
// Tickets are dated; the service checks them against its wall clock.
std::chrono::sys_seconds Now() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}
constexpr char kSecret[] = "controller-test-secret";

// What a match listener hears, as short lines.
struct HeardListener : MPUpdateListener {
    std::vector<std::string> lines;
    void NextTurn() override { lines.push_back("N"); }
    void NumberReceived(const std::string& s, int n) override {
        lines.push_back("D:" + s + ":" + std::to_string(n));
    }
    void RollReceived(const std::string& s) override { lines.push_back("R:" + s); }
    void RedoReceived(const std::string& s) override { lines.push_back("Redo:" + s); }
    void PawnNumberReceived(const std::string& s, int p, int d) override {
        lines.push_back("P:" + s + ":" + std::to_string(p) + ":" + std::to_string(d));
    }
    void MessageReceived(const std::string& s, int i) override {
        lines.push_back("chat:" + s + ":#" + std::to_string(i));
    }
    void MessageReceived(const std::string& s, const std::string& m) override {
        lines.push_back("chat:" + s + ":" + m);
    }
    void LeftRoomConfirmed(const std::string& p) override { lines.push_back("confirmed:" + p); }
    void PlayerLeftRoom(const std::string& p) override { lines.push_back("left:" + p); }
};

// The waiting room as the controller sees it.
struct WaitingRoomRecord : MPWaitingRoom {
    int secondsLeft = 20;
    std::vector<std::string> placed;
    std::vector<std::string> avatars;
    int privateStarts = 0;
    int SearchSecondsLeft() const override { return secondsLeft; }
    void PlaceRoomPlayer(const std::string& u, int actor, int avatar) override {
        placed.push_back(u + ":" + std::to_string(actor) + ":" + std::to_string(avatar));
    }
    void SetOpponentAvatar(int actor, int avatar) override {
        avatars.push_back(std::to_string(actor) + ":" + std::to_string(avatar));
    }
    void StartPrivateGame() override { ++privateStarts; }
    std::vector<std::string> lost;
    void ConnectionLost(const std::string& message) override { lost.push_back(message); }
};

struct Outcome {
    bool done = false;
    bool success = false;
    std::string text;
    RoomCallback Callback() {
        return [this](bool ok, const std::string& t) {
            EXPECT_FALSE(done) << "reported twice";
            done = true;
            success = ok;
            text = t;
        };
    }
};

class RoomServiceControllerTest : public ::testing::Test {
 protected:
    void SetUp() override {
        StartServer();
        PlayersManager::isMultiplayer = true;
    }
    void StartServer() {
        quorlan::rooms::Config c;
        c.address = "127.0.0.1";
        c.port = 0;
        c.threads = 1;
        c.devPlainWs = true;
        c.ticketSecret = kSecret;
        server_ = std::make_unique<quorlan::rooms::Server>(c);
        port_ = server_->Start();
    }
    void TearDown() override {
        peers_.clear();
        server_.reset();
        UserLoginController::ResetInstance();
        PlayersManager::isMultiplayer = false;
    }

    // A controller logged in as `user`, with the identity fields the properties come from.
    RoomServiceController& Ready(const std::string& user, int userID, int avatar) {
        auto settings =
            RoomServiceSettings("ws://127.0.0.1:" + std::to_string(port_) + "/", "", "asia");
        EXPECT_TRUE(settings);
        peers_.push_back(std::make_unique<RoomServiceController>(dispatcher_, *settings));
        RoomServiceController& c = *peers_.back();
        SetIdentity(user, userID, avatar);
        c.ConnectToRoomService();
        EXPECT_TRUE(PumpUntil([&] { return c.IsReady(); })) << user;
        return c;
    }
    static void SetIdentity(const std::string& user, int userID, int avatar) {
        UserLoginController& id = UserLoginController::Instance();
        id.userIdentifier = user;
        id.roomTicket = quorlan::rooms::SignTicket(kSecret, user, Now());
        id.userID = userID;
        id.avatarID = avatar;
        id.displayName = "Name " + user;
        id.countryCode = "EG";
    }
    static void Configure(int players, GameMode mode) {
        PlayersManager::numberOfPlayers = static_cast<std::uint8_t>(players);
        PlayersManager::gameMode = mode;
    }

    // Runs the dispatcher like the frame loop until `done` holds (or 10 s pass).
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            dispatcher_.RunPending();
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static std::string RoomOf(const RoomServiceController& c) {
        const rc::RoomInfo* r = c.client().CurrentRoom();
        return r != nullptr ? r->name : "<none>";
    }
    bool InRoom(const RoomServiceController& c) {
        return PumpUntil([&] { return c.client().InRoom(); });
    }

    engine::Dispatcher dispatcher_;
    std::unique_ptr<quorlan::rooms::Server> server_;
    std::uint16_t port_ = 0;
    std::vector<std::unique_ptr<RoomServiceController>> peers_;
};

TEST(RoomServiceAddress, SettingsComeFromTheConfiguredAddress) {
    auto tls = RoomServiceSettings("wss://127.0.0.1:9443/", "ca.pem", "asia");
    ASSERT_TRUE(tls);
    EXPECT_TRUE(tls->useTls);
    EXPECT_EQ(tls->host, "127.0.0.1");
    EXPECT_EQ(tls->port, 9443);
    EXPECT_EQ(tls->path, "/");
    EXPECT_EQ(tls->caFile, "ca.pem");
    auto plain = RoomServiceSettings("ws://[::1]:7000/rooms", "", "eu");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->useTls);
    EXPECT_EQ(plain->host, "::1");
    EXPECT_EQ(plain->path, "/rooms");
    EXPECT_EQ(RoomServiceSettings("wss://rooms.example", "", "asia")->port, 443);
    for (const char* bad :
         {"https://x:1/", "wss://:9443/", "wss://h:0/", "wss://h:99999/", "wss://h:12ab/", ""}) {
        EXPECT_FALSE(RoomServiceSettings(bad, "", "asia")) << bad;
    }
}

TEST(RoomCode, SixDrawnDigitsThenTheStakeIndex) {
    int next = 0;
    const auto counting = [&] { return next++ % 10; };
    EXPECT_EQ(NewRoomCode(3, counting), "0123453");
    // The built-in source is not the match's seeded one: two codes differ (one chance in a
    // million that they do not).
    quorlan::rooms::Config unused;
    engine::Dispatcher d;
    RoomServiceController c(d, rc::ConnectionSettings{});
    std::string a = NewRoomCode(0, c.drawDigit), b = NewRoomCode(0, c.drawDigit);
    EXPECT_EQ(a.size(), 7u);
    if (a == b) b = NewRoomCode(0, c.drawDigit);
    EXPECT_NE(a, b);
}

TEST_F(RoomServiceControllerTest, NotReadyReportsTheServiceTextAtOnce) {
    auto settings = RoomServiceSettings("ws://127.0.0.1:1/", "", "asia");
    RoomServiceController c(dispatcher_, *settings);
    for (auto op : {&MultiplayerController::StartPrivateMultiplayerGame,
                    &MultiplayerController::JoinPrivateMultiplayerGame}) {
        Outcome o;
        (c.*op)(o.Callback());
        EXPECT_TRUE(o.done);
        EXPECT_FALSE(o.success);
        EXPECT_EQ(o.text, "Quorlan Rooms not ready, try again later.");
    }
    // A service that cannot be reached ends the attempt without a retry.
    c.ConnectToRoomService();
    EXPECT_TRUE(PumpUntil([&] { return !c.IsConnected(); }));
    EXPECT_FALSE(c.IsReady());
}

TEST_F(RoomServiceControllerTest, LogsInOnlyWithATicketAndRetriesARefusalOnceANewOneCame) {
    auto settings =
        RoomServiceSettings("ws://127.0.0.1:" + std::to_string(port_) + "/", "", "asia");
    RoomServiceController c(dispatcher_, *settings);
    // A first run before its registration has answered: nothing to log in with.
    UserLoginController& id = UserLoginController::Instance();
    id.userIdentifier = "USER NAME";
    id.roomTicket.clear();
    c.ConnectToRoomService();
    EXPECT_FALSE(c.IsConnected());

    // A later run logs in with the ticket kept from the day before yesterday, which the
    // service refuses; the backend's fresh ticket comes while that attempt is under way.
    SetIdentity("kept", 8, 0);
    id.roomTicket = quorlan::rooms::SignTicket(kSecret, "kept", Now() - std::chrono::hours(48));
    c.ConnectToRoomService();
    id.roomTicket = quorlan::rooms::SignTicket(kSecret, "kept", Now());
    EXPECT_TRUE(PumpUntil([&] { return c.IsReady(); }));
}

TEST_F(RoomServiceControllerTest, ALoginTakenByAnotherDeviceIsToldAndNotTakenBackByItself) {
    RoomServiceController& phone = Ready("same", 3, 0);
    EXPECT_EQ(phone.NotReadyTextKey(), "");
    RoomServiceController& tablet = Ready("same", 3, 0);
    ASSERT_TRUE(PumpUntil([&] { return !phone.IsConnected(); }));
    EXPECT_EQ(phone.NotReadyTextKey(), "online.signed_in_elsewhere");
    EXPECT_TRUE(tablet.IsReady());
    EXPECT_EQ(tablet.NotReadyTextKey(), "");
    // Asked again on the phone, it takes the login back.
    phone.ConnectToRoomService();
    ASSERT_TRUE(PumpUntil([&] { return phone.IsReady(); }));
    EXPECT_EQ(phone.NotReadyTextKey(), "");
}

TEST_F(RoomServiceControllerTest, RandomSearchMeetsOnlyTheSameCountAndModeInTheFallbackRoom) {
    Configure(4, GameMode::Master);
    RoomServiceController& a = Ready("ua", 1234, 3);
    a.StartMultiplayerGame(nullptr);
    ASSERT_TRUE(InRoom(a));
    EXPECT_EQ(RoomOf(a), "Room_123_1234");
    const rc::RoomInfo& room = *a.client().CurrentRoom();
    EXPECT_TRUE(room.isVisible);
    EXPECT_TRUE(room.isOpen);
    EXPECT_EQ(room.maxPlayers, 4);

    struct Case {
        int players;
        GameMode mode;
    };
    int id = 2000;
    for (Case c : {Case{2, GameMode::Master}, Case{4, GameMode::Classic}}) {
        Configure(c.players, c.mode);
        RoomServiceController& other = Ready("u" + std::to_string(id), id, 1);
        other.StartMultiplayerGame(nullptr);
        ASSERT_TRUE(InRoom(other));
        EXPECT_EQ(RoomOf(other), "Room_123_" + std::to_string(id)) << c.players;
        ++id;
    }
    Configure(4, GameMode::Master);
    WaitingRoomRecord waiting;
    RoomServiceController& b = Ready("ub", 77, 5);
    b.waitingRoom = &waiting;
    Outcome joined;
    b.StartMultiplayerGame(joined.Callback());
    ASSERT_TRUE(PumpUntil([&] { return joined.done; }));
    EXPECT_TRUE(joined.success);
    EXPECT_EQ(joined.text, "JoinedRoom: Room_123_1234");
    // The players already there fill the slots, with their published avatar.
    EXPECT_EQ(waiting.placed, std::vector<std::string>{"ua:1:3"});
    EXPECT_EQ(b.GetProfileName("ua"), "Name ua");
    EXPECT_EQ(b.GetProfileName("nobody"), "No Name");
    EXPECT_EQ(b.GetAvatar("ua"), "avatars/avatar_03.png");
    EXPECT_EQ(b.GetAvatar("nobody"), "avatars/avatar_00.png");
    ASSERT_NE(b.GetPlayer("ua"), nullptr);
    EXPECT_EQ(std::get<std::int32_t>(b.GetPlayer("ua")->properties.at("userID")), 1234);
    b.waitingRoom = nullptr;
}

TEST_F(RoomServiceControllerTest, PrivateRoomCreatedHiddenJoinedByCodeAndUnknownCodesRefused) {
    Configure(2, GameMode::Quick);
    PlayersManager::bidIndex = 3;
    RoomServiceController& host = Ready("host", 1, 0);
    Outcome created;
    host.StartPrivateMultiplayerGame(created.Callback());
    ASSERT_TRUE(PumpUntil([&] { return created.done; }));
    ASSERT_TRUE(created.success);
    EXPECT_EQ(created.text, host.roomName);
    EXPECT_EQ(created.text.size(), 7u);
    EXPECT_EQ(created.text.back(), '3');
    EXPECT_FALSE(host.client().CurrentRoom()->isVisible);

    RoomServiceController& guest = Ready("guest", 2, 0);
    Outcome unknown;
    guest.roomName = "9999999";
    guest.JoinPrivateMultiplayerGame(unknown.Callback());
    ASSERT_TRUE(PumpUntil([&] { return unknown.done; }));
    EXPECT_FALSE(unknown.success);
    EXPECT_EQ(unknown.text, "Room \"9999999\" does not exist.");

    // The joiner plays the creator's mode.
    PlayersManager::gameMode = GameMode::Classic;
    Outcome joined;
    guest.roomName = host.roomName;
    guest.JoinPrivateMultiplayerGame(joined.Callback());
    ASSERT_TRUE(PumpUntil([&] { return joined.done; }));
    EXPECT_TRUE(joined.success);
    EXPECT_EQ(joined.text, "JoinedRoom: " + host.roomName);
    EXPECT_EQ(PlayersManager::gameMode, GameMode::Quick);
}

TEST_F(RoomServiceControllerTest,
       LeavingReconnectsByItselfAndALateJoinerMakesTheLoneSearcherLeave) {
    Configure(2, GameMode::Classic);
    WaitingRoomRecord waiting;
    RoomServiceController& a = Ready("alone", 5, 0);
    a.waitingRoom = &waiting;
    a.StartMultiplayerGame(nullptr);
    ASSERT_TRUE(InRoom(a));
    // The count-down has run out: this player plays against made-up opponents now.
    waiting.secondsLeft = 0;
    RoomServiceController& late = Ready("late", 6, 0);
    late.StartMultiplayerGame(nullptr);
    ASSERT_TRUE(InRoom(late));
    SetIdentity("alone", 5, 0);  // the identity a reconnects with
    ASSERT_TRUE(PumpUntil([&] { return !a.client().InRoom(); }));
    EXPECT_TRUE(waiting.placed.empty());
    EXPECT_TRUE(PumpUntil([&] { return a.IsReady(); })) << "reconnected without another call";
    a.waitingRoom = nullptr;

    // Connecting again while ready changes nothing, even for a new identity.
    SetIdentity("someone-else", 9, 0);
    a.ConnectToRoomService();
    EXPECT_TRUE(a.IsReady());
    EXPECT_EQ(a.client().LocalPlayerProperties().count("userID"), 1u);
}

TEST_F(RoomServiceControllerTest, MatchMessagesTravelOnlyWithAListenerAndReachTheSendersSeat) {
    Configure(2, GameMode::Classic);
    RoomServiceController& a = Ready("ua", 10, 0);
    a.StartMultiplayerGame(nullptr);
    ASSERT_TRUE(InRoom(a));
    RoomServiceController& b = Ready("ub", 11, 0);
    WaitingRoomRecord waiting;
    b.waitingRoom = &waiting;
    b.StartMultiplayerGame(nullptr);
    ASSERT_TRUE(InRoom(b));
    HeardListener heardA, heardB;
    b.SetUpdateListener(&heardB);

    // Without a listener the match messages stay home; NumberOfPlayers and chat always go.
    a.SendRoll();
    a.SendDiceNumber(6);
    a.SendNumberOfPlayers(3);
    a.SendChatMessage(12);
    a.SetUpdateListener(&heardA);
    a.SendRoll();
    a.SendDiceNumber(6);
    a.SendRedo();
    a.SendPawnNumber(2, 6);
    a.SendNextTurn();
    a.SendChatMessage(std::string("hi\n"));
    ASSERT_TRUE(PumpUntil([&] { return heardB.lines.size() >= 7; }));
    EXPECT_EQ(heardB.lines, (std::vector<std::string>{"chat:ua:#12", "R:ua", "D:ua:6", "Redo:ua",
                                                      "P:ua:2:6", "N", "chat:ua:hi"}));
    EXPECT_EQ(PlayersManager::numberOfPlayers, 3);
    EXPECT_EQ(waiting.privateStarts, 1) << "a joiner starts on the creator's count";
    // The sender's own chat shows at once (the first preset went before its listener).
    EXPECT_EQ(heardA.lines, std::vector<std::string>{"chat:ua:hi"});

    // A malformed message and an unknown code change nothing.
    a.SendMessageToAll(MessageCode::D, {0x06}, true);
    a.client().RaiseEvent(9, {}, true);
    a.client().RaiseEvent(static_cast<std::uint8_t>(MessageCode::AvatarId), {4, 0, 0, 0}, true);
    ASSERT_TRUE(PumpUntil([&] { return !waiting.avatars.empty(); }));
    EXPECT_EQ(waiting.avatars, std::vector<std::string>{"1:4"});
    EXPECT_EQ(heardB.lines.size(), 7u);

    // The leaver is reported to the others by its user id, and its own match hears it left.
    SetIdentity("ua", 10, 0);
    a.LeaveGame();
    // The two phones hear it on their own connections, in either order.
    ASSERT_TRUE(PumpUntil([&] { return heardB.lines.size() == 8 && heardA.lines.size() >= 2; }));
    EXPECT_EQ(heardB.lines.back(), "left:ua");
    EXPECT_EQ(heardA.lines.back(), "confirmed:ua");
    b.waitingRoom = nullptr;
}

TEST_F(RoomServiceControllerTest, EachPlayersPawnSetReachesTheOtherPhones) {
    engine::Prefs::Open("");
    Configure(2, GameMode::Classic);
    engine::Prefs::Instance().SetInt("Token", 5);  // chosen in an earlier run
    RoomServiceController& a = Ready("pa", 41, 0);
    engine::Prefs::Instance().SetInt("Token", 9);  // no pawn set: the default
    RoomServiceController& b = Ready("pb", 42, 0);
    a.StartMultiplayerGame(nullptr);
    ASSERT_TRUE(InRoom(a));
    b.StartMultiplayerGame(nullptr);
    ASSERT_TRUE(InRoom(b));
    auto tokenOf = [](const RoomServiceController& seen, const std::string& user) {
        for (const RoomMember& m : seen.CurrentRoomMembers())
            if (m.userId == user) return m.tokenType;
        return -1;
    };
    EXPECT_TRUE(PumpUntil([&] { return tokenOf(b, "pa") == 5; }));
    EXPECT_TRUE(PumpUntil([&] { return tokenOf(a, "pb") == 0; }));

    // A set bought while in the room is published at once.
    b.SetLocalPlayerProperty("TokenType", 3);
    EXPECT_TRUE(PumpUntil([&] { return tokenOf(a, "pb") == 3; }));
    EXPECT_EQ(b.LocalPlayerProperties().at("TokenType"), 3);
    engine::Prefs::Close();
}

TEST_F(RoomServiceControllerTest, MessagesBeforeASlowPhonesMatchIsSetUpAreKeptForIt) {
    Configure(2, GameMode::Classic);
    RoomServiceController& a = Ready("ua", 10, 0);
    a.StartMultiplayerGame(nullptr);
    ASSERT_TRUE(InRoom(a));
    RoomServiceController& b = Ready("ub", 11, 0);
    b.StartMultiplayerGame(nullptr);
    ASSERT_TRUE(InRoom(b));
    HeardListener heardA, heardB;
    a.SetUpdateListener(&heardA);  // a's match started first
    a.SendRoll();
    a.SendDiceNumber(4);
    a.SendNextTurn();
    // The count of players needs no listener: once b has it, it has everything before it.
    a.SendNumberOfPlayers(3);
    ASSERT_TRUE(PumpUntil([&] { return PlayersManager::numberOfPlayers == 3; }));
    // b's match registers only now, and hears what it missed, in order.
    SetIdentity("ub", 11, 0);
    b.SetUpdateListener(&heardB);
    EXPECT_EQ(heardB.lines, (std::vector<std::string>{"R:ua", "D:ua:4", "N"}));
    // Once the match is over nothing more is kept.
    b.SetUpdateListener(nullptr);
    a.SendRoll();
    a.SendNumberOfPlayers(2);
    ASSERT_TRUE(PumpUntil([&] { return PlayersManager::numberOfPlayers == 2; }));
    b.SetUpdateListener(&heardB);
    EXPECT_EQ(heardB.lines.size(), 3u);
}

// What the lobby status dialog is told.
struct LobbyRecord : MPLobbyListener {
    std::vector<std::string> lines;
    void HideLobby() override {}
    void SetLobbyStatusMessage(const std::string& message) override { lines.push_back(message); }
};

// The service goes away: the player is told once, by the screen that is up. A running match
// hears its room's leave and tells the player itself, so the lobby dialog keeps quiet then.
TEST_F(RoomServiceControllerTest, ALostServiceIsToldOnceByTheScreenThatIsUp) {
    const std::string lost = "Connection to the game server lost.";
    struct Case {
        const char* name;
        bool waiting;  // a waiting room is up
        bool match;    // a match listens
        std::vector<std::string> waitingTold, matchHeard, lobbyTold;
    };
    const Case cases[] = {
        {"waiting room", true, true, {lost}, {"confirmed:ua"}, {}},
        {"match", false, true, {}, {"confirmed:ua"}, {}},
        {"neither", false, false, {}, {}, {lost}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!server_) StartServer();
        Configure(2, GameMode::Classic);
        WaitingRoomRecord waiting;
        LobbyRecord lobby;
        HeardListener heard;
        RoomServiceController& a = Ready("ua", 10, 0);
        if (c.waiting) a.waitingRoom = &waiting;
        a.lobbyListener = &lobby;
        a.StartMultiplayerGame(nullptr);
        ASSERT_TRUE(InRoom(a));
        if (c.match) a.SetUpdateListener(&heard);
        server_.reset();  // the service goes away
        ASSERT_TRUE(PumpUntil([&] { return !a.IsConnected(); }));
        EXPECT_EQ(waiting.lost, c.waitingTold);
        EXPECT_EQ(heard.lines, c.matchHeard) << "the match ends";
        EXPECT_EQ(lobby.lines, c.lobbyTold);
        EXPECT_FALSE(a.IsConnected()) << "not retried by itself";
        a.waitingRoom = nullptr;
        a.lobbyListener = nullptr;
        peers_.clear();
    }
}

}  // namespace
}  // namespace game
