// The game's room client against an in-process room service on 127.0.0.1. Reports are
// collected on the test's "main thread" by pumping the dispatcher.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "engine/roomclient/RoomClient.h"
#include "services/rooms/Server.h"
#include "services/rooms/Ticket.h"
#include "tests/services/rooms/RedisFixture.h"

namespace engine::roomclient {
namespace {

// Signs the tickets in Auth() and is also the server's ticketSecret in BaseConfig(), so a ticket
// made with the default argument verifies. A test that wants a refused ticket passes Auth() a
// different value.
constexpr char kSecret[] = "client-test-secret";
// The test server's wall clock, at which the tests' tickets are issued.
constexpr std::chrono::sys_seconds kTicketTime{std::chrono::seconds(1'800'000'000)};
// The game mode shared by rooms and searches. It is an int32_t because the tests read the property
// back with std::get<std::int32_t>, which throws if the variant holds another type.
constexpr std::int32_t kMaster = 1;

// Everything a client reports, as short text lines, in order.
struct Recorder {
    // Several tests compare this whole vector for equality, so an extra, missing or reordered
    // report fails them, not just a wrong one.
    std::vector<std::string> lines;
    // Code, payload and the sender's actor number. Events are kept out of `lines` so that game
    // traffic does not disturb the tests that compare the exact list of reports.
    std::vector<std::tuple<std::uint8_t, std::vector<std::uint8_t>, int>> events;
    DisconnectCause cause = DisconnectCause::None;

    // The handlers capture `this`, so a Recorder has to stay at its address for as long as the
    // client may report to it. Attach it before Connect(), or the first reports are missed.
    void Attach(RoomClient& c) {
        c.onConnected = [this] { lines.push_back("connected"); };
        c.onConnectedToMaster = [this] { lines.push_back("master"); };
        c.onCustomAuthenticationFailed = [this](const std::string&) {
            lines.push_back("auth failed");
        };
        c.onDisconnected = [this](DisconnectCause why, const std::string&) {
            cause = why;
            lines.push_back(std::string("disconnected:") + ToString(why));
        };
        c.onCreatedRoom = [this] { lines.push_back("created"); };
        c.onJoinedRoom = [this] { lines.push_back("joined"); };
        c.onLeftRoom = [this] { lines.push_back("left room"); };
        c.onPlayerEnteredRoom = [this](const RoomPlayer& p) {
            lines.push_back("entered:" + std::to_string(p.actorNumber) + ":" + p.userId);
        };
        // The flag becomes part of the line: a player who left for good gives "player left:2", one
        // who may come back gives "player left:2:inactive".
        c.onPlayerLeftRoom = [this](const RoomPlayer& p, bool inactive) {
            lines.push_back("player left:" + std::to_string(p.actorNumber) +
                            (inactive ? ":inactive" : ""));
        };
        // Adds one line per changed key and leaves the value out; a test that needs the value
        // reads it from the client's player afterwards.
        c.onPlayerPropertiesUpdate = [this](const RoomPlayer& p, const PropertyTable& changed) {
            for (const auto& [key, value] : changed) {
                lines.push_back("property:" + std::to_string(p.actorNumber) + ":" + key);
            }
        };
        c.onEvent = [this](std::uint8_t code, const std::vector<std::uint8_t>& payload,
                           int sender) { events.emplace_back(code, payload, sender); };
    }
    // Compares whole lines, so Has("player left:2") is false when just "player left:2:inactive"
    // was recorded.
    bool Has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// The outcome of one operation. The callback writes through a captured `this`, so a Result must
// neither move nor go out of scope before the callback has run.
struct Result {
    bool done = false;
    bool success = false;
    std::string text;
    // `done` is not reset, so each operation needs a Result of its own; a second completion shows
    // up as a test failure instead of overwriting the first outcome.
    OperationCallback Callback() {
        return [this](bool ok, const std::string& message) {
            EXPECT_FALSE(done) << "callback called twice";
            done = true;
            success = ok;
            text = message;
        };
    }
};

// Builds a room that the random searches can match. The parameter types decide the property types:
// the player count is stored from a uint8_t and the mode from an int32_t, and the search filters
// use the same types. The two names listed for the lobby are the ones those filters ask for.
RoomOptions GameRoom(std::uint8_t players, std::int32_t mode, bool visible) {
    RoomOptions o;
    o.isVisible = visible;
    o.maxPlayers = players;
    o.publishUserId = true;
    o.customRoomProperties = {{"numberOfPlayers", players}, {"gameMode", mode}};
    o.customRoomPropertiesForLobby = {"numberOfPlayers", "gameMode"};
    return o;
}

// Gives each test a new server and one dispatcher that stands for the main thread. Clients are
// locals of the test body, so they are destroyed before TearDown() and before these members.
class RoomClientTest : public ::testing::Test {
 protected:
    void SetUp() override { StartServer(BaseConfig()); }

    static quorlan::rooms::Config BaseConfig() {
        quorlan::rooms::Config c;
        c.address = "127.0.0.1";
        // Port 0 lets the operating system pick a free port, so test runs do not collide;
        // StartServer() keeps the number that Start() returns.
        c.port = 0;
        c.threads = 2;
        // Unencrypted connections, to match useTls = false in Settings(). The TLS fixture switches
        // both.
        c.devPlainWs = true;
        c.ticketSecret = kSecret;
        // Freezes the server's clock at the moment the tickets are signed, so their age is zero
        // whatever the real date is.
        c.wallClock = [] { return std::chrono::system_clock::time_point(kTicketTime); };
        return c;
    }
    void StartServer(const quorlan::rooms::Config& config) {
        server_ = std::make_unique<quorlan::rooms::Server>(config);
        port_ = server_->Start();
    }

    // Port 0 means the fixture's own server; the cluster tests pass a node's port instead.
    ConnectionSettings Settings(std::uint16_t port = 0) const {
        ConnectionSettings s;
        s.host = "127.0.0.1";
        s.port = port != 0 ? port : port_;
        s.useTls = false;
        s.gameVersion = "1.2";
        s.region = "asia";
        return s;
    }
    // The user's name goes in three times, as the id, as a parameter and inside the signed ticket,
    // and all three agree. Only the secret can be varied, which isolates the signature as the
    // reason for a refusal.
    static AuthenticationValues Auth(const std::string& user, const std::string& secret = kSecret) {
        AuthenticationValues a;
        a.userId = user;
        a.AddAuthParameter("UserId", user);
        a.AddAuthParameter("Ticket", quorlan::rooms::SignTicket(secret, user, kTicketTime));
        return a;
    }

    // Runs the dispatcher like the frame loop does until `done` holds; the bound only stops
    // a broken test from hanging.
    bool PumpUntil(const std::function<bool()>& done, Dispatcher* dispatcher = nullptr) {
        // A steady clock, so a change of the system time can neither cut the wait short nor
        // stretch it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before anything is pumped, so one that already holds returns at
        // once without running a report. Just one dispatcher is pumped per call; reports queued on
        // another stay there, which the slow-search tests depend on.
        while (!done()) {
            (dispatcher ? *dispatcher : dispatcher_).RunPending();
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Allocated on the heap by Ready(), because the client's handlers hold the address of `log`;
    // the unique_ptr can move into a vector while the Peer itself stays put.
    struct Peer {
        std::unique_ptr<RoomClient> client;
        Recorder log;
    };
    // On `network` when given, else on a network thread of its own; a client of the server
    // at `port` (0: the test's server) whose reports run on `dispatcher` (null: the test's).
    std::unique_ptr<Peer> Ready(const std::string& user, const std::string& nickname,
                                NetworkThreads* network = nullptr, std::uint16_t port = 0,
                                Dispatcher* dispatcher = nullptr) {
        // Returns a client that is connected and ready but in no room. The checks are EXPECT_ and
        // not ASSERT_ because a fatal assertion can only be used in a function that returns void;
        // after a failure the caller still gets the peer.
        auto peer = std::make_unique<Peer>();
        Dispatcher& reports = dispatcher ? *dispatcher : dispatcher_;
        peer->client = network != nullptr ? std::make_unique<RoomClient>(reports, *network)
                                          : std::make_unique<RoomClient>(reports);
        peer->log.Attach(*peer->client);
        peer->client->SetNickName(nickname);
        // Set before connecting, so that the tests can check that they reach the other players on
        // joining and survive a move to another node.
        peer->client->SetLocalPlayerProperties(
            {{"avatarID", std::int32_t{7}}, {"countryCode", std::string("EG")}});
        EXPECT_TRUE(peer->client->Connect(Settings(port), Auth(user)));
        // Has to pump the same dispatcher the client reports to; waiting on the other one would
        // leave its reports queued until the time limit.
        EXPECT_TRUE(PumpUntil([&] { return peer->client->IsConnectedAndReady(); }, dispatcher))
            << user;
        return peer;
    }
    // True means that the callback has arrived, not that the operation succeeded; check r.success
    // for that.
    bool Run(Result& r, Dispatcher* dispatcher = nullptr) {
        return PumpUntil([&] { return r.done; }, dispatcher);
    }

    Dispatcher dispatcher_;
    std::unique_ptr<quorlan::rooms::Server> server_;
    std::uint16_t port_ = 0;
};

// "connected" comes before the ticket has been accepted and "master" once operations are possible.
// The failed-authentication test shows the first without the second.
TEST_F(RoomClientTest, ConnectionAndReadyAreSeparateReports) {
    auto a = Ready("a", "Ann");
    EXPECT_EQ(a->log.lines, (std::vector<std::string>{"connected", "master"}));
    EXPECT_EQ(a->client->Region(), "asia");
    EXPECT_FALSE(a->client->InRoom());
}

TEST_F(RoomClientTest, TwoPlayersMeetByRandomSearchAndExchangeEvents) {
    auto a = Ready("1234", "Ann");
    Result miss, own;
    // Searches before any room exists, to pin down the text of a miss. The later success of the
    // same filter is then due to the room created in between.
    ASSERT_TRUE(a->client->JoinRandomRoom(
        {{"numberOfPlayers", std::uint8_t{4}}, {"gameMode", kMaster}}, 4, miss.Callback()));
    ASSERT_TRUE(Run(miss));
    EXPECT_FALSE(miss.success);
    EXPECT_EQ(miss.text, "No match found.");
    ASSERT_TRUE(
        a->client->JoinOrCreateRoom("Room_123_1234", GameRoom(4, kMaster, true), own.Callback()));
    ASSERT_TRUE(Run(own));
    EXPECT_TRUE(own.success);
    EXPECT_EQ(own.text, "Room_123_1234");

    auto b = Ready("5678", "Bob");
    Result found;
    ASSERT_TRUE(b->client->JoinRandomRoom(
        {{"numberOfPlayers", std::uint8_t{4}}, {"gameMode", kMaster}}, 4, found.Callback()));
    ASSERT_TRUE(Run(found));
    EXPECT_TRUE(found.success);
    EXPECT_EQ(found.text, "Room_123_1234");
    // Bob's callback proves only that Bob is seated. Ann hears of it through a separate message,
    // so her player list needs a wait of its own.
    ASSERT_TRUE(PumpUntil([&] { return a->client->Players().size() == 2; }));
    EXPECT_TRUE(a->log.Has("entered:2:5678"));

    // Both see the same players, ordered by actor number, with identity and properties.
    for (auto* peer : {a.get(), b.get()}) {
        const auto& players = peer->client->Players();
        // Fatal, because the lines below index the list and would read past its end if a player
        // were missing.
        ASSERT_EQ(players.size(), 2u);
        EXPECT_EQ(players[0].actorNumber, 1);
        EXPECT_EQ(players[0].userId, "1234");
        EXPECT_EQ(players[0].nickname, "Ann");
        EXPECT_EQ(players[1].userId, "5678");
        EXPECT_EQ(std::get<std::int32_t>(players[1].properties.at("avatarID")), 7);
        EXPECT_EQ(std::get<std::string>(players[1].properties.at("countryCode")), "EG");
        ASSERT_NE(peer->client->CurrentRoom(), nullptr);
        EXPECT_EQ(std::get<std::int32_t>(peer->client->CurrentRoom()->properties.at("gameMode")),
                  kMaster);
    }
    // Actor numbers follow the order of joining: Ann opened the room as 1, so Bob is 2.
    EXPECT_EQ(b->client->LocalPlayer()->actorNumber, 2);
    EXPECT_TRUE(b->client->LocalPlayer()->isLocal);

    ASSERT_TRUE(b->client->RaiseEvent(0, {0x06, 0x00}, true));
    ASSERT_TRUE(b->client->RaiseEvent(6, {0x32, 0x36}, true));
    ASSERT_TRUE(a->client->RaiseEvent(3, {}, true));
    // Events go to the others and not back to their sender: Bob's two reach Ann and Ann's one
    // reaches Bob. The last element of each tuple confirms the sender, 2 or 1.
    ASSERT_TRUE(PumpUntil([&] { return a->log.events.size() == 2 && b->log.events.size() == 1; }));
    EXPECT_EQ(a->log.events[0],
              std::make_tuple(std::uint8_t{0}, std::vector<std::uint8_t>{6, 0}, 2));
    EXPECT_EQ(a->log.events[1],
              std::make_tuple(std::uint8_t{6}, std::vector<std::uint8_t>{0x32, 0x36}, 2));
    EXPECT_EQ(b->log.events[0], std::make_tuple(std::uint8_t{3}, std::vector<std::uint8_t>{}, 1));
}

TEST_F(RoomClientTest, ClientsOnSharedNetworkThreadsKeepEachSendersOrder) {
    // Two threads for four clients: each client's connection stays on a strand of its own,
    // so nothing it sends or receives is reordered however the threads interleave.
    NetworkThreads network(2);
    // Declared after `network`, so if an assertion ends the test early the clients are still
    // destroyed before the threads they run on.
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 4; ++i)
        peers.push_back(Ready("s" + std::to_string(i), "P" + std::to_string(i), &network));
    Result created;
    ASSERT_TRUE(
        peers[0]->client->CreateRoom("4242420", GameRoom(4, kMaster, false), created.Callback()));
    ASSERT_TRUE(Run(created));
    // Each join finishes before the next starts, which fixes the actor numbers at 1 to 4 in vector
    // order; the check for "player left:4" below relies on that.
    for (int i = 1; i < 4; ++i) {
        Result joined;
        ASSERT_TRUE(
            peers[static_cast<std::size_t>(i)]->client->JoinRoom("4242420", joined.Callback()));
        ASSERT_TRUE(Run(joined));
        ASSERT_TRUE(joined.success) << joined.text;
    }
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(peers.begin(), peers.end(),
                           [](const auto& p) { return p->client->Players().size() == 4; });
    }));
    // Must stay at 256 or less, since the counter k travels in one payload byte.
    constexpr int kEach = 40;
    for (int k = 0; k < kEach; ++k) {
        // The senders take turns within each round, so their events are mixed on the way while
        // each sender's own k still rises by one.
        for (auto& p : peers) {
            ASSERT_TRUE(p->client->RaiseEvent(0, {static_cast<std::uint8_t>(k), 0}, true));
        }
    }
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(peers.begin(), peers.end(), [&](const auto& p) {
            // Each client hears the three others and not itself: 3 * 40 = 120 events.
            return p->log.events.size() == static_cast<std::size_t>(3 * kEach);
        });
    }));
    for (auto& p : peers) {
        // The next counter expected from each sender; a new map entry starts at 0. A lost, doubled
        // or swapped event makes the payload differ from the count, while the interleaving between
        // senders is left free.
        std::map<int, int> nextFrom;
        for (const auto& [code, payload, sender] : p->log.events) {
            EXPECT_EQ(payload[0], nextFrom[sender]++) << "from actor " << sender;
        }
        EXPECT_EQ(nextFrom.size(), 3u);
    }

    // A client destroyed while connected closes its connection on the threads that go on;
    // the others hear it leave and play on.
    peers[3]->client.reset();
    // The departure reaches peer 0 through the server, so it has to be waited for. Its list
    // shrinking to three shows that destroying a client also ends its membership.
    ASSERT_TRUE(PumpUntil([&] { return peers[0]->client->Players().size() == 3; }));
    EXPECT_TRUE(peers[0]->log.Has("player left:4"));
    ASSERT_TRUE(peers[1]->client->RaiseEvent(3, {}, true));
    // One event on top of the 120 from before, so the target is 121. It shows that the shared
    // threads still serve the remaining clients.
    ASSERT_TRUE(PumpUntil(
        [&] { return peers[0]->log.events.size() == static_cast<std::size_t>(3 * kEach + 1); }));
    // Destroys the remaining clients while `network` is alive, then runs whatever they had left on
    // the dispatcher. Such a leftover report must cope with its client and Recorder being gone.
    peers.clear();
    dispatcher_.RunPending();
}

TEST_F(RoomClientTest, PrivateRoomIsCreatedHiddenAndJoinedByName) {
    auto a = Ready("a", "Ann");
    auto b = Ready("b", "Bob");
    Result created, unknown, joined, random;
    ASSERT_TRUE(a->client->CreateRoom("4821973", GameRoom(2, 0, false), created.Callback()));
    ASSERT_TRUE(Run(created));
    EXPECT_EQ(created.text, "4821973");
    // The creator also joins its own room, and "created" is reported before "joined".
    EXPECT_EQ(a->log.lines, (std::vector<std::string>{"connected", "master", "created", "joined"}));

    // The filter fits the room exactly, two players and mode 0, so the miss can only come from the
    // room being hidden.
    ASSERT_TRUE(b->client->JoinRandomRoom({{"numberOfPlayers", std::uint8_t{2}}, {"gameMode", 0}},
                                          2, random.Callback()));
    ASSERT_TRUE(Run(random));
    EXPECT_FALSE(random.success);
    ASSERT_TRUE(b->client->JoinRoom("9999999", unknown.Callback()));
    ASSERT_TRUE(Run(unknown));
    EXPECT_FALSE(unknown.success);
    EXPECT_EQ(unknown.text, "Room \"9999999\" does not exist.");
    ASSERT_TRUE(b->client->JoinRoom("4821973", joined.Callback()));
    ASSERT_TRUE(Run(joined));
    EXPECT_TRUE(joined.success);
    // Joining by name reports "joined" alone; "created" is for the client that opened the room.
    EXPECT_FALSE(b->log.Has("created"));
}

TEST_F(RoomClientTest, LeavingIsReportedToTheOthersAndToTheLeaver) {
    auto a = Ready("a", "Ann");
    auto b = Ready("b", "Bob");
    Result ra, rb;
    a->client->CreateRoom("r", GameRoom(2, 0, true), ra.Callback());
    ASSERT_TRUE(Run(ra));
    b->client->JoinRoom("r", rb.Callback());
    ASSERT_TRUE(Run(rb));
    // The argument marks the player as one who may come back, which is why Ann's line ends in
    // ":inactive".
    ASSERT_TRUE(b->client->LeaveRoom(true));
    // Bob's own report and the one to Ann travel separately and in no fixed order, so both are
    // awaited together.
    ASSERT_TRUE(
        PumpUntil([&] { return b->log.Has("left room") && a->log.Has("player left:2:inactive"); }));
    EXPECT_FALSE(b->client->InRoom());
    EXPECT_TRUE(b->client->IsConnectedAndReady());
    // An inactive player no longer counts in Players(), even though the others were told that the
    // player may return.
    EXPECT_EQ(a->client->Players().size(), 1u);
}

TEST_F(RoomClientTest, PropertyChangesInARoomReachEveryone) {
    auto a = Ready("a", "Ann");
    auto b = Ready("b", "Bob");
    Result ra, rb;
    a->client->CreateRoom("r", GameRoom(2, 0, true), ra.Callback());
    ASSERT_TRUE(Run(ra));
    b->client->JoinRoom("r", rb.Callback());
    ASSERT_TRUE(Run(rb));
    // Sends a single new key. The check of avatarID further down shows that the change is merged
    // into the earlier properties and does not replace them.
    a->client->SetLocalPlayerProperties({{"TokenType", std::int32_t{3}}});
    ASSERT_TRUE(PumpUntil([&] { return b->log.Has("property:1:TokenType"); }));
    EXPECT_EQ(std::get<std::int32_t>(b->client->PlayerByActor(1)->properties.at("TokenType")), 3);
    EXPECT_EQ(std::get<std::int32_t>(b->client->PlayerByActor(1)->properties.at("avatarID")), 7);
}

TEST_F(RoomClientTest, ClientDisconnectLeavesTheRoomAndCanReconnectAtOnce) {
    auto a = Ready("a", "Ann");
    auto b = Ready("b", "Bob");
    Result ra, rb;
    a->client->CreateRoom("r", GameRoom(2, 0, true), ra.Callback());
    ASSERT_TRUE(Run(ra));
    b->client->JoinRoom("r", rb.Callback());
    ASSERT_TRUE(Run(rb));

    // As the game does: reconnect from the report when the client itself asked to disconnect.
    b->client->onDisconnected = [&](DisconnectCause why, const std::string&) {
        // This handler replaces the one set by Attach(), so it has to write the line itself;
        // log.cause is no longer updated for Bob.
        b->log.lines.push_back(std::string("disconnected:") + ToString(why));
        // Connect() is called from inside the report of the disconnect, so the client must already
        // be reusable at that point. Other causes do not trigger a reconnect.
        if (why == DisconnectCause::DisconnectByClientLogic)
            b->client->Connect(Settings(), Auth("b"));
    };
    b->client->Disconnect();
    EXPECT_FALSE(b->client->LeaveRoom(true));  // nothing left to leave on a closing connection
    ASSERT_TRUE(PumpUntil([&] { return b->log.Has("disconnected:DisconnectByClientLogic"); }));
    // If "left room" was not reported, find() returns end() and the comparison below fails, so
    // this checks both presence and order. The iterators are used before the next pump, because a
    // new line could reallocate the vector.
    const auto leftAt = std::find(b->log.lines.begin(), b->log.lines.end(), "left room");
    const auto goneAt =
        std::find(b->log.lines.begin(), b->log.lines.end(), "disconnected:DisconnectByClientLogic");
    EXPECT_LT(leftAt, goneAt);
    // No ":inactive" here: disconnecting on purpose gives up the seat, unlike LeaveRoom(true).
    ASSERT_TRUE(PumpUntil([&] { return a->log.Has("player left:2"); }));
    ASSERT_TRUE(PumpUntil([&] { return b->client->IsConnectedAndReady(); }));
}

TEST_F(RoomClientTest, ABadTicketIsReportedAsFailedAuthentication) {
    RoomClient client(dispatcher_);
    Recorder log;
    log.Attach(client);
    // Connect() returning true means only that the attempt has started. The refusal arrives later
    // as a report.
    ASSERT_TRUE(client.Connect(Settings(), Auth("a", "not-the-secret")));
    // The wait relies on IsConnected() holding from Connect() onwards; otherwise it would end
    // before the first report had run.
    ASSERT_TRUE(PumpUntil([&] { return !client.IsConnected(); }));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"connected", "auth failed",
                                                   "disconnected:CustomAuthenticationFailed"}));
}

TEST_F(RoomClientTest, LoggingInElsewhereEndsThisConnectionWithItsOwnCause) {
    auto first = Ready("a", "Ann");
    // The same user id on a second connection, with a valid ticket. The server keeps the newer
    // connection and ends the older one.
    auto second = Ready("a", "Ann");
    ASSERT_TRUE(PumpUntil([&] { return !first->client->IsConnected(); }));
    EXPECT_EQ(first->log.cause, DisconnectCause::DuplicateLogin);
    EXPECT_TRUE(second->client->IsConnectedAndReady());
}

TEST_F(RoomClientTest, AnUnreachableServerIsReportedAsAConnectFailure) {
    server_.reset();  // nothing listens on the port now
    RoomClient client(dispatcher_);
    Recorder log;
    log.Attach(client);
    // port_ still holds the number of the stopped server. The attempt starts normally, and the
    // failure comes through onDisconnected and not through the return value.
    ASSERT_TRUE(client.Connect(Settings(), Auth("a")));
    ASSERT_TRUE(PumpUntil([&] { return !client.IsConnected(); }));
    EXPECT_EQ(log.cause, DisconnectCause::ExceptionOnConnect);
    EXPECT_FALSE(log.Has("connected"));
}

TEST_F(RoomClientTest, OperationsNeedAReadyClient) {
    RoomClient client(dispatcher_);
    Result r;
    // On a client that was never connected the operations are refused straight away by returning
    // false, so nothing needs to be pumped.
    EXPECT_FALSE(client.JoinRoom("r", r.Callback()));
    EXPECT_FALSE(client.RaiseEvent(1, {}, true));
    EXPECT_FALSE(client.LeaveRoom(false));
    auto a = Ready("a", "Ann");
    Result created;
    // Ann is put into a room first, so that the refusal of the 2000-byte event is due to its size
    // and not to her state.
    a->client->CreateRoom("r", GameRoom(2, 0, true), created.Callback());
    ASSERT_TRUE(Run(created));
    EXPECT_FALSE(a->client->RaiseEvent(1, std::vector<std::uint8_t>(2000), true));  // too large
}

// TLS with a throwaway certificate authority: the client trusts only the CA it is given.
class RoomClientTlsTest : public RoomClientTest {
 protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side from overwriting each other's
        // key and certificate.
        dir_ = std::filesystem::temp_directory_path() /
               ("quorlan-roomclient-tls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        // The certificate is self-signed, so the same file serves as the server's certificate and
        // as the CA the client is told to trust. It names the loopback IP as an alternative name
        // because that is the host the client connects to and verifies. The key is left without a
        // passphrase so that the server can load it unattended.
        const std::string cmd =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
            " -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost"
            " -keyout '" +
            (dir_ / "key.pem").string() + "' -out '" + (dir_ / "cert.pem").string() +
            "' >/dev/null 2>&1";
        // A fatal failure in SetUp() makes the framework skip the test body, but TearDown() still
        // runs and removes the directory.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make a test certificate";
        auto config = BaseConfig();
        config.devPlainWs = false;
        config.certFile = (dir_ / "cert.pem").string();
        config.keyFile = (dir_ / "key.pem").string();
        StartServer(config);
    }
    void TearDown() override {
        // Stops the server before its certificate and key files are deleted.
        server_.reset();
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST_F(RoomClientTlsTest, ConnectsWithTheRightCaOnly) {
    auto settings = Settings();
    settings.useTls = true;
    settings.caFile = (dir_ / "cert.pem").string();
    RoomClient trusted(dispatcher_);
    ASSERT_TRUE(trusted.Connect(settings, Auth("a")));
    // Ends on either outcome, so a failed handshake is seen at once and not after the full time
    // limit; the next line tells the two apart.
    ASSERT_TRUE(PumpUntil([&] { return trusted.IsConnectedAndReady() || !trusted.IsConnected(); }));
    EXPECT_TRUE(trusted.IsConnectedAndReady());

    settings.caFile.clear();  // system CAs do not know the test CA
    RoomClient untrusted(dispatcher_);
    Recorder log;
    log.Attach(untrusted);
    // A different user than before, because the first client is still connected and a second login
    // as "a" would bring in the duplicate-login rule.
    ASSERT_TRUE(untrusted.Connect(settings, Auth("b")));
    ASSERT_TRUE(PumpUntil([&] { return !untrusted.IsConnected(); }));
    // A certificate the client does not accept is reported with the same cause as a server that
    // cannot be reached.
    EXPECT_EQ(log.cause, DisconnectCause::ExceptionOnConnect);
}

// Two nodes of one service sharing a room directory in Redis. The client connects to one;
// rooms that live on the other are reached through the service's redirect.
class RoomClientClusterTest : public RoomClientTest {
 protected:
    void SetUp() override {
        std::string whyNot;
        redis_ = quorlan::rooms::testing::RedisServer::Start(whyNot);
        // Without a usable Redis the tests are skipped with the reason, not failed. TearDown()
        // still runs then, and resetting the empty server pointers does nothing.
        if (!redis_) GTEST_SKIP() << whyNot;
        for (auto& node : nodes_) {
            auto config = BaseConfig();
            config.redisUrl = redis_->Url();
            config.advertisedAddress = "127.0.0.1";
            config.seatHold = std::chrono::seconds(30);  // outlasts any slow test machine
            // Called after the common settings, so that a derived fixture can override them, and
            // before the server is built from the config.
            Adjust(config);
            node.server = std::make_unique<quorlan::rooms::Server>(config);
            node.port = node.server->Start();
        }
        // Clients that name no port go to node 0. The base class's server_ stays null in these
        // tests.
        port_ = nodes_[0].port;
    }
    void TearDown() override {
        for (auto& node : nodes_) node.server.reset();
    }

    struct Node {
        std::unique_ptr<quorlan::rooms::Server> server;
        std::uint16_t port = 0;
    };
    // Declared before nodes_, so it is destroyed after them and outlives the servers that use it.
    std::unique_ptr<quorlan::rooms::testing::RedisServer> redis_;
    std::array<Node, 2> nodes_;
    // The nodes' settings beyond the common ones.
    virtual void Adjust(quorlan::rooms::Config&) {}

    // "first" (node 0) is the oldest two-seat room, "second" (node 1) the next; Bob, on node
    // 1, searches while his reports (and with them the following of his redirect) wait on a
    // dispatcher of his own, held still.
    struct SlowSearch {
        // Declared first so that it is destroyed last: Bob's client keeps reporting to it for as
        // long as the client exists.
        Dispatcher slow;
        std::unique_ptr<Peer> bob, ann, dee;
        Result found;
    };
    // Fills a struct passed by reference, since the search callback keeps the address of s.found.
    // A fatal assertion leaves just this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void StartSlowSearch(SlowSearch& s) {
        s.ann = Ready("a", "Ann", nullptr, nodes_[0].port);
        s.dee = Ready("d", "Dee", nullptr, nodes_[1].port);
        Result ra, rd;
        // Waits for "first" before creating "second", so that their ages are certain; the tests
        // expect the search to pick the older one.
        s.ann->client->CreateRoom("first", GameRoom(2, kMaster, true), ra.Callback());
        ASSERT_TRUE(Run(ra));
        s.dee->client->CreateRoom("second", GameRoom(2, kMaster, true), rd.Callback());
        ASSERT_TRUE(Run(rd));
        // Ready() pumps s.slow until Bob is connected. From then on it is left alone until a test
        // passes it to Run().
        s.bob = Ready("b", "Bob", nullptr, nodes_[1].port, &s.slow);
        const PropertyTable filter{{"numberOfPlayers", std::uint8_t{2}}, {"gameMode", kMaster}};
        ASSERT_TRUE(s.bob->client->JoinRandomRoom(filter, 2, s.found.Callback()));
        // Pumps the fixture's dispatcher and not Bob's. Node 1 has then answered with a redirect
        // while Bob has not acted on it, which is exactly the moment the tests want to hold.
        ASSERT_TRUE(PumpUntil([&] { return nodes_[1].server->metrics().redirects.load() == 1; }));
    }
};

// Nodes whose held seats lapse quickly, for a player who is slow to follow a redirect.
class RoomClientShortHoldTest : public RoomClientClusterTest {
 protected:
    void Adjust(quorlan::rooms::Config& config) override {
        // Short enough to lapse while Bob is held still, where the common setting of 30 seconds
        // would keep his seat throughout.
        config.seatHold = std::chrono::milliseconds(100);
        // A player tries a room again and again until its held seat has lapsed.
        config.limits.operationsPerSecond = 1e6;
        config.limits.operationsBurst = 1e6;
    }
};

// Fits rooms made with GameRoom(4, kMaster, true): same values and same stored types.
const PropertyTable kMasterFour{{"numberOfPlayers", std::uint8_t{4}}, {"gameMode", kMaster}};

TEST_F(RoomClientClusterTest, PlayersOnDifferentNodesMeetAndTheRedirectIsNotSeen) {
    auto a = Ready("1234", "Ann", nullptr, nodes_[0].port);
    Result miss, own;
    a->client->JoinRandomRoom(kMasterFour, 4, miss.Callback());
    ASSERT_TRUE(Run(miss));
    EXPECT_EQ(miss.text, "No match found.");
    a->client->JoinOrCreateRoom("Room_123_1234", GameRoom(4, kMaster, true), own.Callback());
    ASSERT_TRUE(Run(own));
    ASSERT_TRUE(own.success) << own.text;

    auto b = Ready("5678", "Bob", nullptr, nodes_[1].port);
    Result found;
    ASSERT_TRUE(b->client->JoinRandomRoom(kMasterFour, 4, found.Callback()));
    ASSERT_TRUE(Run(found));
    ASSERT_TRUE(found.success) << found.text;
    EXPECT_EQ(found.text, "Room_123_1234");
    // Proves that the search really crossed nodes; if Bob had been served locally, the other
    // checks would pass without testing the redirect.
    EXPECT_EQ(nodes_[1].server->metrics().redirects.load(), 1u);
    // The game sees one connection and one join, as on a single node.
    EXPECT_EQ(b->log.lines, (std::vector<std::string>{"connected", "master", "joined"}));
    EXPECT_EQ(b->client->State(), ClientState::Joined);
    ASSERT_TRUE(PumpUntil([&] { return a->client->Players().size() == 2; }));
    EXPECT_TRUE(a->log.Has("entered:2:5678"));
    ASSERT_EQ(b->client->Players().size(), 2u);
    EXPECT_EQ(b->client->Players()[0].nickname, "Ann");
    EXPECT_EQ(b->client->LocalPlayer()->nickname, "Bob");
    // The nickname and properties were set before the first connection, so finding them here shows
    // that they were carried over to the second node.
    EXPECT_EQ(std::get<std::string>(b->client->LocalPlayer()->properties.at("countryCode")), "EG");

    ASSERT_TRUE(b->client->RaiseEvent(6, {0x32}, true));
    ASSERT_TRUE(a->client->RaiseEvent(3, {}, true));
    ASSERT_TRUE(PumpUntil([&] { return a->log.events.size() == 1 && b->log.events.size() == 1; }));
    EXPECT_EQ(a->log.events[0],
              std::make_tuple(std::uint8_t{6}, std::vector<std::uint8_t>{0x32}, 2));
    EXPECT_EQ(b->log.events[0], std::make_tuple(std::uint8_t{3}, std::vector<std::uint8_t>{}, 1));

    // Leaving frees the seat in the directory: a third player from the other node takes it.
    ASSERT_TRUE(b->client->LeaveRoom(false));
    ASSERT_TRUE(PumpUntil([&] { return b->log.Has("left room"); }));
    auto c = Ready("9012", "Cy", nullptr, nodes_[1].port);
    Result third;
    c->client->JoinRoom("Room_123_1234", third.Callback());
    ASSERT_TRUE(Run(third));
    EXPECT_TRUE(third.success) << third.text;
}

TEST_F(RoomClientClusterTest, NamedRoomsAreFoundThroughEitherNodeAndRefusalsArriveAsOnOne) {
    auto a = Ready("a", "Ann", nullptr, nodes_[0].port);
    Result created, taken, joined, full, unknown;
    a->client->CreateRoom("4821973", GameRoom(2, 0, false), created.Callback());
    ASSERT_TRUE(Run(created));
    ASSERT_TRUE(created.success) << created.text;

    auto b = Ready("b", "Bob", nullptr, nodes_[1].port);
    // Node 1 does not host this room, yet it refuses the name, because names are unique across the
    // shared directory.
    b->client->CreateRoom("4821973", GameRoom(2, 0, false), taken.Callback());
    ASSERT_TRUE(Run(taken));
    EXPECT_EQ(taken.text, "Room \"4821973\" already exists.");
    b->client->JoinRoom("4821973", joined.Callback());
    ASSERT_TRUE(Run(joined));
    EXPECT_TRUE(joined.success) << joined.text;
    EXPECT_EQ(b->client->CurrentRoom()->name, "4821973");

    auto c = Ready("c", "Cy", nullptr, nodes_[1].port);
    // Ann and Bob fill both seats, so Cy's join is refused with the same text a single node would
    // give.
    c->client->JoinRoom("4821973", full.Callback());
    ASSERT_TRUE(Run(full));
    EXPECT_EQ(full.text, "Room \"4821973\" is full.");
    c->client->JoinRoom("0000000", unknown.Callback());
    ASSERT_TRUE(Run(unknown));
    EXPECT_EQ(unknown.text, "Room \"0000000\" does not exist.");
    EXPECT_TRUE(c->client->IsConnectedAndReady());
}

TEST_F(RoomClientClusterTest, ARedirectHoldsTheSeatUntilThePlayerArrives) {
    SlowSearch s;
    ASSERT_NO_FATAL_FAILURE(StartSlowSearch(s));
    // While Bob is on his way, the last seat of "first" is his: Cy is refused it.
    auto c = Ready("c", "Cy", nullptr, nodes_[0].port);
    Result taken;
    // "first" has two seats: Ann sits in one and the other is held for Bob, so it counts as full
    // although one player is inside.
    c->client->JoinRoom("first", taken.Callback());
    ASSERT_TRUE(Run(taken));
    EXPECT_EQ(taken.text, "Room \"first\" is full.");

    // Pumping Bob's own dispatcher lets him follow the redirect at last.
    ASSERT_TRUE(Run(s.found, &s.slow));
    ASSERT_TRUE(s.found.success) << s.found.text;
    EXPECT_EQ(s.found.text, "first");
    EXPECT_EQ(s.bob->log.lines, (std::vector<std::string>{"connected", "master", "joined"}));
    // Node 0 seated Bob directly on arrival and did not send him on again.
    EXPECT_EQ(nodes_[0].server->metrics().redirects.load(), 0u);
    // The wait before this ran just Bob's dispatcher. Ann reports to the fixture's, so her list
    // changes only once that one is pumped.
    ASSERT_TRUE(PumpUntil([&] { return s.ann->client->Players().size() == 2; }));
}

TEST_F(RoomClientShortHoldTest, ARoomThatFillsOnTheWaySendsTheSearchOnOnce) {
    SlowSearch s;
    ASSERT_NO_FATAL_FAILURE(StartSlowSearch(s));
    // Bob's hold lapses before he moves, and Cy takes the last seat of "first".
    auto c = Ready("c", "Cy", nullptr, nodes_[0].port);
    bool seated = false;
    // The condition performs a whole join attempt, with its own nested wait on the same
    // dispatcher. Each attempt has a fresh Result, and the loop repeats until Bob's hold has
    // lapsed and Cy gets the seat.
    ASSERT_TRUE(PumpUntil([&] {
        Result taken;
        c->client->JoinRoom("first", taken.Callback());
        EXPECT_TRUE(Run(taken));
        seated = taken.success;
        return seated;
    }));

    // Bob arrives at a full room, searches once more and is sent on to "second".
    ASSERT_TRUE(Run(s.found, &s.slow));
    ASSERT_TRUE(s.found.success) << s.found.text;
    // Dee sits alone in the two-seat "second", so it has room for Bob. The report list stays the
    // same as for a direct join, although he was redirected twice.
    EXPECT_EQ(s.found.text, "second");
    EXPECT_EQ(s.bob->log.lines, (std::vector<std::string>{"connected", "master", "joined"}));
    ASSERT_TRUE(PumpUntil([&] { return s.dee->client->Players().size() == 2; }));
}

TEST_F(RoomClientClusterTest, PlayersOpeningOneRoomAtOnceAllSitInIt) {
    // Four players a room, on one node, ask for their room at the same moment: the directory
    // admits one creation and three joins a room, and each join finds its room on the node
    // although the sessions run in parallel.
    constexpr std::size_t kRooms = 10, kSeats = 4;
    std::vector<std::unique_ptr<Peer>> peers;
    // Sized once up front, because the callbacks store the addresses of its elements and growing
    // the vector would move them.
    std::vector<Result> results(kRooms * kSeats);
    for (std::size_t i = 0; i < results.size(); ++i) {
        peers.push_back(Ready("p" + std::to_string(i), "P", nullptr, nodes_[0].port));
    }
    // All clients are ready before the first request, and no answer is awaited in between, so the
    // requests overlap on the server. With i % 10, clients 0, 10, 20 and 30 ask for "room0".
    for (std::size_t i = 0; i < results.size(); ++i) {
        peers[i]->client->JoinOrCreateRoom("room" + std::to_string(i % kRooms),
                                           GameRoom(kSeats, kMaster, true), results[i].Callback());
    }
    for (auto& r : results) {
        // One pump runs the reports of all clients, so later results are often done already when
        // their turn comes.
        ASSERT_TRUE(Run(r));
        EXPECT_TRUE(r.success) << r.text;
    }
    int created = 0;
    for (auto& peer : peers) created += peer->log.Has("created") ? 1 : 0;
    // Of 40 requests, 10 create and 30 join. A higher count would mean that two players had each
    // opened the same room.
    EXPECT_EQ(created, static_cast<int>(kRooms));
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(peers.begin(), peers.end(),
                           [](const auto& p) { return p->client->Players().size() == kSeats; });
    }));
}

TEST_F(RoomClientClusterTest, ADirectoryOutOfReachFailsTheOperationNotTheConnection) {
    auto a = Ready("a", "Ann", nullptr, nodes_[0].port);
    // Killed after Ann is ready, so the outage can affect just the search that follows and not her
    // login.
    redis_->Kill();
    Result r;
    a->client->JoinRandomRoom(kMasterFour, 4, r.Callback());
    ASSERT_TRUE(Run(r));
    EXPECT_FALSE(r.success);
    // Checks for a part of the message, so that the rest of the wording may change; it still tells
    // this failure from an ordinary "No match found."
    EXPECT_NE(r.text.find("room directory"), std::string::npos) << r.text;
    EXPECT_TRUE(a->client->IsConnectedAndReady());
    // The failed search also puts the state back, so the client can start another operation
    // without reconnecting.
    EXPECT_EQ(a->client->State(), ClientState::ConnectedToMaster);
}

}  // namespace
}  // namespace engine::roomclient
