// The room service end to end: real sockets on 127.0.0.1, an in-process server, bare
// protocol clients.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "services/rooms/Ticket.h"
#include "tests/services/common/FullDescriptorTable.h"
#include "tests/services/rooms/ServerFixture.h"

namespace quorlan::rooms::testing {
namespace {

using namespace std::chrono_literals;
using Body = wire::ServerEnvelope::BodyCase;

std::string JoinedName(const wire::ServerEnvelope& e) {
    return e.has_room_joined() ? e.room_joined().room().name() : "";
}

// ---- Login ---------------------------------------------------------------------------------

TEST_F(ServerTest, LoginWithTheBackendTicketIsAccepted) {
    auto client = Connect();
    client->Send(LoginEnvelope("user-7", SignTicket(kSecret, "user-7", kTicketTime)));
    auto result = client->WaitFor(Body::kLoginResult);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->login_result().ok());
    EXPECT_EQ(result->login_result().region(), "asia");
    EXPECT_TRUE(client->Ping());
}

TEST_F(ServerTest, LoginsWithoutAValidTicketAreRefusedAndClosed) {
    struct Case {
        const char* name;
        std::function<void(wire::ClientEnvelope&)> spoil;
        const char* said = "";  // part of the refusal the client is shown
    };
    const std::vector<Case> cases = {
        {"ticket of another user",
         [](auto& e) {
             (*e.mutable_login()->mutable_auth_parameters())["Ticket"] =
                 SignTicket(kSecret, "other", kTicketTime);
         }},
        {"ticket under another secret",
         [](auto& e) {
             (*e.mutable_login()->mutable_auth_parameters())["Ticket"] =
                 SignTicket("wrong", "u1", kTicketTime);
         }},
        {"ticket older than a day",
         [](auto& e) {
             (*e.mutable_login()->mutable_auth_parameters())["Ticket"] =
                 SignTicket(kSecret, "u1", kTicketTime - std::chrono::hours(24) - 1s);
         },
         "expired"},
        {"ticket from the future",
         [](auto& e) {
             (*e.mutable_login()->mutable_auth_parameters())["Ticket"] =
                 SignTicket(kSecret, "u1", kTicketTime + std::chrono::minutes(5));
         },
         "future"},
        {"ticket without an issue time",
         [](auto& e) {
             (*e.mutable_login()->mutable_auth_parameters())["Ticket"] = std::string(64, 'a');
         },
         "malformed"},
        {"no ticket",
         [](auto& e) { e.mutable_login()->mutable_auth_parameters()->erase("Ticket"); }},
        {"UserId parameter differs",
         [](auto& e) { (*e.mutable_login()->mutable_auth_parameters())["UserId"] = "other"; }},
        {"not custom authentication", [](auto& e) { e.mutable_login()->set_auth_type("none"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = Connect();
        auto login = LoginEnvelope("u1", SignTicket(kSecret, "u1", kTicketTime));
        c.spoil(login);
        client->Send(login);
        auto result = client->WaitFor(Body::kLoginResult);
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->login_result().ok());
        EXPECT_NE(result->login_result().message(), "");
        EXPECT_NE(result->login_result().message().find(c.said), std::string::npos)
            << result->login_result().message();
        auto closing = client->WaitFor(Body::kClosing);
        ASSERT_TRUE(closing);
        EXPECT_EQ(closing->closing().cause(), wire::AUTHENTICATION_FAILED);
        EXPECT_TRUE(client->WaitClosed());
    }
    EXPECT_EQ(server_->metrics().loginsRefused.load(), cases.size());
}

TEST_F(ServerTest, AConnectionThatDoesNotLogInInTimeIsClosedAndALoggedInOneStays) {
    server_.reset();
    auto config = TestConfig();
    // Long enough that the member's login, sent as soon as it is connected, always
    // arrives first, even on a loaded machine.
    config.loginTimeout = std::chrono::milliseconds(1000);
    StartServer(config);
    auto member = LoggedIn("member");
    auto silent = Connect();
    auto closing = silent->WaitFor(Body::kClosing);
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->closing().cause(), wire::LOGIN_TIMEOUT);
    EXPECT_TRUE(silent->WaitClosed());
    // The deadline has long passed for the member too; it was cancelled by its login.
    EXPECT_TRUE(member->Ping());
    EXPECT_FALSE(member->Closed());
}

TEST_F(ServerTest, AClientThatStopsAnsweringIsDroppedAfterTheIdleTimeoutAndLeavesItsRoom) {
    server_.reset();
    auto config = TestConfig();
    // Long enough that a client that reads answers the keep-alive ping in time, even on a
    // loaded machine.
    config.idleTimeout = std::chrono::milliseconds(2000);
    StartServer(config);
    auto stays = LoggedIn("stays");
    auto silent = LoggedIn("silent");
    ASSERT_TRUE(
        Operate(*stays, JoinOrCreate(1, "r", GameOptions(4, kClassic, true))).has_room_joined());
    ASSERT_TRUE(
        Operate(*silent, JoinOrCreate(1, "r", GameOptions(4, kClassic, true))).has_room_joined());
    // The event ends the silent client's pending read and no other follows, so nothing
    // answers the server's keep-alive ping.
    silent->PauseReading();
    stays->Send(Event(1, "last"));
    auto left = stays->WaitFor(Body::kPlayerLeft);
    ASSERT_TRUE(left);
    EXPECT_TRUE(stays->Ping());
    EXPECT_FALSE(stays->Closed());
}

TEST_F(ServerTest, RoomOperationBeforeLoginIsAProtocolError) {
    auto client = Connect();
    client->Send(Create(1, "r", GameOptions(2, kClassic, true)));
    auto closing = client->WaitFor(Body::kClosing);
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->closing().cause(), wire::PROTOCOL_ERROR);
    EXPECT_TRUE(client->WaitClosed());
    EXPECT_EQ(server_->RoomCount(), 0u);
}

// ---- Matchmaking ---------------------------------------------------------------------------

TEST_F(ServerTest, RandomSearchMatchesPlayersModeAndMaximumOnly) {
    auto two = LoggedIn("two");
    auto classic = LoggedIn("classic");
    ASSERT_TRUE(
        Operate(*two, Create(1, "Room_123_1", GameOptions(2, kMaster, true))).has_room_joined());
    ASSERT_TRUE(Operate(*classic, Create(1, "Room_123_2", GameOptions(4, kClassic, true)))
                    .has_room_joined());

    auto searcher = LoggedIn("searcher");
    auto miss = Operate(*searcher, JoinRandom(1, 4, kMaster));
    ASSERT_TRUE(miss.has_operation_failed());
    EXPECT_EQ(miss.operation_failed().code(), wire::NO_MATCH_FOUND);
    EXPECT_EQ(miss.operation_failed().message(), "No match found.");

    // The fallback of the game: join-or-create a named visible room and wait there.
    auto own = Operate(*searcher, JoinOrCreate(2, "Room_123_3", GameOptions(4, kMaster, true)));
    ASSERT_TRUE(own.has_room_joined());
    EXPECT_TRUE(own.room_joined().created());

    auto second = LoggedIn("second");
    auto found = Operate(*second, JoinRandom(1, 4, kMaster));
    ASSERT_TRUE(found.has_room_joined());
    EXPECT_EQ(JoinedName(found), "Room_123_3");
    EXPECT_FALSE(found.room_joined().created());
}

TEST_F(ServerTest, RandomSearchFillsTheOldestRoomFirst) {
    auto a = LoggedIn("a");
    auto b = LoggedIn("b");
    ASSERT_TRUE(Operate(*a, Create(1, "older", GameOptions(4, kClassic, true))).has_room_joined());
    ASSERT_TRUE(Operate(*b, Create(1, "newer", GameOptions(4, kClassic, true))).has_room_joined());
    std::vector<std::unique_ptr<WireClient>> joiners;
    for (const char* user : {"c", "d", "e"}) {
        joiners.push_back(LoggedIn(user));
        EXPECT_EQ(JoinedName(Operate(*joiners.back(), JoinRandom(1, 4, kClassic))), "older")
            << user;
    }
    auto f = LoggedIn("f");  // "older" is full now
    EXPECT_EQ(JoinedName(Operate(*f, JoinRandom(1, 4, kClassic))), "newer");
}

TEST_F(ServerTest, RandomSearchFiltersOnLobbyPropertiesOnly) {
    auto owner = LoggedIn("owner");
    auto options = GameOptions(2, kClassic, true);
    (*options.mutable_custom_properties())["secret"] = I32(5);  // not a lobby property
    ASSERT_TRUE(Operate(*owner, Create(1, "r", options)).has_room_joined());

    auto searcher = LoggedIn("searcher");
    auto byHidden = JoinRandom(1, 2, kClassic);
    (*byHidden.mutable_join_random_room()->mutable_expected_properties())["secret"] = I32(5);
    EXPECT_TRUE(Operate(*searcher, byHidden).has_operation_failed());
    // Same value, other type: a u8 2 is not an i32 2.
    auto wrongType = JoinRandom(2, 2, kClassic);
    (*wrongType.mutable_join_random_room()->mutable_expected_properties())["numberOfPlayers"] =
        I32(2);
    EXPECT_TRUE(Operate(*searcher, wrongType).has_operation_failed());
    EXPECT_EQ(JoinedName(Operate(*searcher, JoinRandom(3, 2, kClassic))), "r");
}

TEST_F(ServerTest, InvisibleRoomIsJoinedByNameButNeverFoundAtRandom) {
    auto owner = LoggedIn("owner");
    ASSERT_TRUE(
        Operate(*owner, Create(1, "1234563", GameOptions(2, kClassic, false))).has_room_joined());
    auto friendClient = LoggedIn("friend");
    EXPECT_TRUE(Operate(*friendClient, JoinRandom(1, 2, kClassic)).has_operation_failed());
    EXPECT_EQ(JoinedName(Operate(*friendClient, Join(2, "1234563"))), "1234563");
}

TEST_F(ServerTest, NamedOperationsFailWithTheServiceMessage) {
    auto owner = LoggedIn("owner");
    ASSERT_TRUE(
        Operate(*owner, Create(1, "taken", GameOptions(2, kClassic, true))).has_room_joined());
    auto other = LoggedIn("other");

    auto exists = Operate(*other, Create(1, "taken", GameOptions(2, kClassic, true)));
    ASSERT_TRUE(exists.has_operation_failed());
    EXPECT_EQ(exists.operation_failed().code(), wire::ROOM_EXISTS);
    EXPECT_EQ(exists.operation_failed().message(), "Room \"taken\" already exists.");

    auto missing = Operate(*other, Join(2, "7777777"));
    ASSERT_TRUE(missing.has_operation_failed());
    EXPECT_EQ(missing.operation_failed().code(), wire::ROOM_NOT_FOUND);
    EXPECT_EQ(missing.operation_failed().message(), "Room \"7777777\" does not exist.");

    // Failures leave the client ready for the next operation.
    EXPECT_TRUE(Operate(*other, Join(3, "taken")).has_room_joined());
}

TEST_F(ServerTest, FullAndClosedRoomsRefuseJoiners) {
    auto a = LoggedIn("a");
    auto b = LoggedIn("b");
    auto c = LoggedIn("c");
    ASSERT_TRUE(Operate(*a, Create(1, "pair", GameOptions(2, kClassic, true))).has_room_joined());
    ASSERT_TRUE(Operate(*b, Join(1, "pair")).has_room_joined());
    auto full = Operate(*c, Join(1, "pair"));
    ASSERT_TRUE(full.has_operation_failed());
    EXPECT_EQ(full.operation_failed().code(), wire::ROOM_FULL);
    EXPECT_EQ(full.operation_failed().message(), "Room \"pair\" is full.");
    EXPECT_TRUE(Operate(*c, JoinRandom(2, 2, kClassic)).has_operation_failed());

    auto closedOptions = GameOptions(4, kClassic, true);
    closedOptions.set_is_open(false);
    ASSERT_TRUE(Operate(*c, Create(3, "shut", closedOptions)).has_room_joined());
    auto d = LoggedIn("d");
    auto closed = Operate(*d, Join(1, "shut"));
    ASSERT_TRUE(closed.has_operation_failed());
    EXPECT_EQ(closed.operation_failed().code(), wire::ROOM_CLOSED);
}

TEST_F(ServerTest, ASecondLoginOfTheSameUserClosesTheFirstWithAReason) {
    auto first = LoggedIn("same");
    auto other = LoggedIn("other");
    ASSERT_TRUE(Operate(*first, Create(1, "r", GameOptions(4, kClassic, true))).has_room_joined());
    ASSERT_TRUE(Operate(*other, Join(1, "r")).has_room_joined());
    auto second = LoggedIn("same");
    auto closing = first->WaitFor(Body::kClosing);
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->closing().cause(), wire::DUPLICATE_LOGIN);
    EXPECT_NE(closing->closing().reason(), "");
    EXPECT_TRUE(first->WaitClosed());
    EXPECT_EQ(server_->metrics().duplicateLogins.load(), 1u);
    // The first connection's seat is given up, and the new one plays on.
    auto left = other->WaitFor(Body::kPlayerLeft);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->player_left().actor_number(), 1);
    EXPECT_TRUE(Operate(*second, Join(2, "r")).has_room_joined());
    EXPECT_FALSE(second->Closed());
    EXPECT_FALSE(other->Closed());
}

TEST_F(ServerTest, GameVersionsNeverMeet) {
    auto old = LoggedIn("old", "1.1");
    auto current = LoggedIn("current", "1.2");
    ASSERT_TRUE(Operate(*old, Create(1, "r", GameOptions(2, kClassic, true))).has_room_joined());
    EXPECT_TRUE(Operate(*current, JoinRandom(1, 2, kClassic)).has_operation_failed());
    // The same name is free in the other version.
    EXPECT_TRUE(
        Operate(*current, Create(2, "r", GameOptions(2, kClassic, true))).has_room_joined());
}

// ---- Inside a room -------------------------------------------------------------------------

class RoomOfThree : public ServerTest {
 protected:
    void SetUp() override {
        ServerTest::SetUp();
        for (const char* user : {"u1", "u2", "u3"}) {
            clients.push_back(LoggedIn(user));
            wire::ClientEnvelope nick;
            nick.mutable_set_nickname()->set_nickname(std::string("nick-") + user);
            clients.back()->Send(nick);
            joined.push_back(
                Operate(*clients.back(), JoinOrCreate(1, "r", GameOptions(4, kClassic, true))));
            ASSERT_TRUE(joined.back().has_room_joined());
        }
    }
    std::vector<std::unique_ptr<WireClient>> clients;
    std::vector<wire::ServerEnvelope> joined;
};

TEST_F(RoomOfThree, ActorNumbersFollowJoinOrderAndPlayersCarryTheirIdentity) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(joined[i].room_joined().actor_number(), i + 1);
    const auto& room = joined[2].room_joined().room();
    ASSERT_EQ(room.players_size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(room.players(i).actor_number(), i + 1);
        EXPECT_EQ(room.players(i).user_id(), "u" + std::to_string(i + 1));
        EXPECT_EQ(room.players(i).nickname(), "nick-u" + std::to_string(i + 1));
    }
    EXPECT_EQ(room.custom_properties().at("gameMode").i32(), kClassic);
    // The first member hears of the later two, in order.
    auto e2 = clients[0]->WaitFor(Body::kPlayerEntered);
    auto e3 = clients[0]->WaitFor(Body::kPlayerEntered);
    ASSERT_TRUE(e2 && e3);
    EXPECT_EQ(e2->player_entered().player().actor_number(), 2);
    EXPECT_EQ(e3->player_entered().player().user_id(), "u3");
}

TEST_F(RoomOfThree, EventsReachTheOthersInOrderWithTheSenderActorAndNeverTheSender) {
    for (int i = 0; i < 50; ++i)
        clients[1]->Send(Event(6, std::string{'2', static_cast<char>('0' + i % 10)}));
    for (int receiver : {0, 2}) {
        for (int i = 0; i < 50; ++i) {
            auto e = clients[receiver]->WaitFor(Body::kEventReceived);
            ASSERT_TRUE(e) << "receiver " << receiver << " event " << i;
            EXPECT_EQ(e->event_received().code(), 6u);
            EXPECT_EQ(e->event_received().sender_actor(), 2);
            EXPECT_EQ(e->event_received().payload()[1], '0' + i % 10);
        }
    }
    ASSERT_TRUE(clients[1]->Ping());
    for (const auto& e : clients[1]->Received()) EXPECT_FALSE(e.has_event_received());
}

TEST_F(RoomOfThree, ASpoofedSenderCannotBeClaimed) {
    // The sender's actor comes from the server; the envelope has no field to claim another.
    auto event = Event(3, "");
    clients[2]->Send(event);
    auto e = clients[0]->WaitFor(Body::kEventReceived);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->event_received().sender_actor(), 3);
}

TEST_F(RoomOfThree, PropertyChangesArePublishedToEveryoneAndKeptForJoiners) {
    wire::ClientEnvelope props;
    (*props.mutable_set_player_properties()->mutable_properties())["avatarID"] = I32(12);
    (*props.mutable_set_player_properties()->mutable_properties())["countryCode"].set_text("EG");
    clients[0]->Send(props);
    for (auto& c : clients) {
        auto changed = c->WaitFor(Body::kPlayerChanged);
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->player_changed().actor_number(), 1);
        EXPECT_EQ(changed->player_changed().properties().at("avatarID").i32(), 12);
    }
    ASSERT_TRUE(clients[0]->Ping());
    auto late = LoggedIn("u4");
    auto j = Operate(*late, Join(1, "r"));
    ASSERT_TRUE(j.has_room_joined());
    EXPECT_EQ(j.room_joined().room().players(0).properties().at("countryCode").text(), "EG");
}

TEST_F(RoomOfThree, ALeaverIsReportedToTheOthersAndToItself) {
    clients[1]->Send(Leave(true));
    auto self = clients[1]->WaitFor(Body::kLeftRoom);
    ASSERT_TRUE(self);
    for (int other : {0, 2}) {
        auto left = clients[other]->WaitFor(Body::kPlayerLeft);
        ASSERT_TRUE(left);
        EXPECT_EQ(left->player_left().actor_number(), 2);
        EXPECT_TRUE(left->player_left().inactive());
    }
    // Events no longer reach the leaver, and its seat is free again with a new actor number.
    clients[0]->Send(Event(4, ""));
    ASSERT_TRUE(clients[2]->WaitFor(Body::kEventReceived));
    ASSERT_TRUE(clients[1]->Ping());
    for (const auto& e : clients[1]->Received()) EXPECT_FALSE(e.has_event_received());
    auto back = Operate(*clients[1], Join(2, "r"));
    ASSERT_TRUE(back.has_room_joined());
    EXPECT_EQ(back.room_joined().actor_number(), 4);
}

TEST_F(RoomOfThree, ADroppedConnectionIsReportedAsALeaver) {
    clients[2].reset();
    for (int other : {0, 1}) {
        auto left = clients[other]->WaitFor(Body::kPlayerLeft);
        ASSERT_TRUE(left);
        EXPECT_EQ(left->player_left().actor_number(), 3);
    }
}

TEST_F(RoomOfThree, MalformedAndOversizedFramesCloseOnlyThatConnection) {
    struct Case {
        const char* name;
        std::string bytes;
        bool binary;
    };
    const std::vector<Case> cases = {
        {"garbage", std::string("\xff\xff\xff\xff\x0f", 5), true},
        {"text frame", "hello", false},
        {"oversized frame", std::string(TestConfig().limits.maxFrameBytes + 1, '\x01'), true},
        {"event payload over the limit",
         [] {
             std::string s;
             Event(1, std::string(TestConfig().limits.maxEventPayload + 1, 'x'))
                 .SerializeToString(&s);
             return s;
         }(),
         true},
        {"event code over 255",
         [] {
             std::string s;
             Event(256, "").SerializeToString(&s);
             return s;
         }(),
         true},
        {"empty envelope", std::string(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bad = LoggedIn("bad");
        ASSERT_TRUE(Operate(*bad, Join(1, "r")).has_room_joined());
        bad->SendRaw(c.bytes, c.binary);
        EXPECT_TRUE(bad->WaitClosed());
        EXPECT_NE(bad->CloseCode(), 1000);
        // The room goes on for everyone else.
        ASSERT_TRUE(clients[0]->WaitFor(Body::kPlayerLeft));
        clients[0]->Send(Event(2, "ok"));
        auto e = clients[1]->WaitFor(Body::kEventReceived);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->event_received().payload(), "ok");
    }
}

TEST_F(ServerTest, AnEventFloodHitsTheRateLimit) {
    server_.reset();
    auto config = TestConfig();
    config.limits.eventsPerSecond = 20;
    config.limits.eventsBurst = 40;
    StartServer(config);
    auto flooder = LoggedIn("flooder");
    auto quiet = LoggedIn("quiet");
    ASSERT_TRUE(
        Operate(*flooder, Create(1, "r", GameOptions(2, kClassic, true))).has_room_joined());
    ASSERT_TRUE(Operate(*quiet, Join(1, "r")).has_room_joined());
    for (int i = 0; i < 500; ++i) flooder->Send(Event(1, "x"));
    auto closing = flooder->WaitFor(Body::kClosing);
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->closing().cause(), wire::RATE_LIMITED);
    EXPECT_TRUE(flooder->WaitClosed());
    EXPECT_GE(server_->metrics().rateLimited.load(), 1u);
    // The burst got through; the rest did not.
    ASSERT_TRUE(quiet->WaitFor(Body::kPlayerLeft));
    std::size_t events = 0;
    for (const auto& e : quiet->Received()) events += e.has_event_received();
    EXPECT_GE(events, 40u);
    EXPECT_LT(events, 500u);
}

TEST_F(ServerTest, SilentConnectionsArePingedAndDroppedOnlyWhenTheyDoNotAnswer) {
    server_.reset();
    auto config = TestConfig();
    config.idleTimeout = std::chrono::milliseconds(200);
    StartServer(config);
    auto listening = LoggedIn("listening");
    auto gone = LoggedIn("gone");
    gone->PauseReading();
    ASSERT_TRUE(gone->Ping());  // its last read takes the pong; it answers no ping after it
    // Each ping comes after half the idle time of silence; answering it counts as being
    // heard, so a client that answers is pinged again and again and never dropped.
    ASSERT_TRUE(listening->WaitForPings(3));
    ASSERT_TRUE(Eventually([&] { return server_->metrics().connections.load() == 1; }));
    EXPECT_TRUE(listening->Ping());
}

TEST_F(ServerTest, EmptyRoomsAreRemoved) {
    auto a = LoggedIn("a");
    ASSERT_TRUE(Operate(*a, Create(1, "r", GameOptions(2, kClassic, true))).has_room_joined());
    EXPECT_EQ(server_->RoomCount(), 1u);
    a->Send(Leave(false));
    ASSERT_TRUE(a->WaitFor(Body::kLeftRoom));
    EXPECT_TRUE(Eventually([&] { return server_->RoomCount() == 0; }));
    // The name is free again.
    EXPECT_TRUE(
        Operate(*a, Create(2, "r", GameOptions(2, kClassic, true))).room_joined().created());
}

TEST_F(ServerTest, HealthAndMetricsAnswerOverHttp) {
    auto a = LoggedIn("a");
    EXPECT_EQ(HttpGet(port_, "/healthz"), std::make_pair(200, std::string("ok\n")));
    const auto [status, body] = HttpGet(port_, "/metrics");
    EXPECT_EQ(status, 200);
    EXPECT_NE(body.find("quorlan_rooms_connections 1\n"), std::string::npos) << body;
    EXPECT_NE(body.find("quorlan_rooms_relay_latency_p99_microseconds"), std::string::npos);
    EXPECT_EQ(HttpGet(port_, "/other").first, 404);
}

TEST_F(ServerTest, ConnectionsBeyondTheLimitAreRefused) {
    server_.reset();
    auto config = TestConfig();
    config.limits.maxConnections = 2;
    StartServer(config);
    auto a = LoggedIn("a");
    auto b = LoggedIn("b");
    EXPECT_THROW(Connect(), std::exception);  // the upgrade is answered 503
    EXPECT_EQ(server_->metrics().connectionsRefused.load(), 1u);
    b.reset();
    ASSERT_TRUE(Eventually([&] { return server_->metrics().connections.load() == 1; }));
    EXPECT_TRUE(LoggedIn("c")->Ping());
}

TEST_F(ServerTest, ConnectionsThatNeverLogInCannotCrowdOutLoginsFromElsewhere) {
    server_.reset();
    auto config = TestConfig();
    config.limits.maxPendingPerAddress = 2;
    config.limits.maxPendingLogins = 3;
    StartServer(config);
    auto player = LoggedIn("player");
    auto from = [&](const char* address) {
        return std::make_unique<WireClient>(port_, 0, address);
    };
    // One address holds two waiting connections at most...
    auto silent1 = from("127.0.0.1");
    auto silent2 = from("127.0.0.1");
    EXPECT_THROW(from("127.0.0.1"), std::exception);  // answered 503
    // ...while another address still logs in, and its login frees its slot at once.
    auto elsewhere = from("127.0.0.2");
    ASSERT_TRUE(elsewhere->Login("elsewhere", kSecret));
    auto silent3 = from("127.0.0.2");
    // All waiting connections together have a budget of their own.
    EXPECT_THROW(from("127.0.0.3"), std::exception);
    EXPECT_EQ(server_->metrics().pendingLogins.load(), 3);
    EXPECT_EQ(server_->metrics().connectionsRefused.load(), 2u);
    // Logged-in players were never in the way, nor disturbed.
    EXPECT_TRUE(player->Ping());
    // A waiting connection that goes gives its slot back.
    silent1.reset();
    ASSERT_TRUE(Eventually([&] { return server_->metrics().pendingLogins.load() == 2; }));
    EXPECT_TRUE(from("127.0.0.1")->Login("later", kSecret));
}

TEST_F(ServerTest, WithNoDescriptorLeftTheNewestConnectionIsShedAndServiceResumesAfter) {
    if (quorlan::services::testing::kSanitizedBuild) {
        GTEST_SKIP() << "the sanitizer runtime cannot check calls while no descriptor is free";
    }
    auto player = LoggedIn("player");
    int shedClient = -1;
    {
        // The client's own socket takes the last free descriptor, so the server has none
        // to accept it with.
        services::testing::FullDescriptorTable full(1);
        shedClient = services::testing::ConnectLoopback(port_);
        ASSERT_GE(shedClient, 0);
        EXPECT_TRUE(services::testing::ReadsEndOfStream(shedClient));
        EXPECT_GE(server_->metrics().acceptShed.load(), 1u);
    }
    ::close(shedClient);
    // Descriptors are free again: the paused accept loop takes connections again, and the
    // logged-in player never noticed.
    EXPECT_EQ(HttpGet(port_, "/healthz").first, 200);
    EXPECT_TRUE(player->Ping());
    EXPECT_TRUE(LoggedIn("after")->Ping());
}

TEST_F(ServerTest, AClientTooSlowToReadIsDisconnectedWithoutSlowingTheOthers) {
    server_.reset();
    auto config = TestConfig();
    config.limits.sendQueueBytes = 64 * 1024;
    config.limits.maxEventPayload = 8000;
    config.limits.eventsPerSecond = 1e6;
    config.limits.eventsBurst = 1e6;
    StartServer(config);
    auto sender = LoggedIn("sender");
    auto fast = LoggedIn("fast");
    auto slow = std::make_unique<WireClient>(port_, 4096);
    ASSERT_TRUE(slow->Login("slow", kSecret));
    ASSERT_TRUE(Operate(*sender, Create(1, "r", GameOptions(3, kClassic, true))).has_room_joined());
    ASSERT_TRUE(Operate(*fast, Join(1, "r")).has_room_joined());
    ASSERT_TRUE(Operate(*slow, Join(1, "r")).has_room_joined());
    slow->PauseReading();

    // Batches smaller than the queue limit: a member that reads keeps up with every one,
    // while the one that does not read fills its socket and then its queue. The fast
    // member's events leave its queue only when the server has seen their write complete,
    // which may come after they arrived; its pong is written after that, so once the pong
    // is in, the fast member's queue is empty before the next batch.
    const std::string payload(7000, 'p');
    int sent = 0;
    while (server_->metrics().slowDisconnects.load() == 0 && sent < 40000) {
        for (int i = 0; i < 8; ++i, ++sent) sender->Send(Event(1, payload));
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(fast->WaitFor(Body::kEventReceived)) << sent;
        ASSERT_TRUE(fast->Ping()) << sent;
    }
    EXPECT_EQ(server_->metrics().slowDisconnects.load(), 1u);
    fast->Rewind();  // the leave may have come between two events
    ASSERT_TRUE(fast->WaitFor(Body::kPlayerLeft));
    EXPECT_FALSE(fast->Closed());
}

// The number a /metrics line reports, or -1 when the line is missing.
double MetricValue(const std::string& body, const std::string& name) {
    const auto at = body.find("\n" + name + " ");
    if (at == std::string::npos) return -1;
    return std::stod(body.substr(at + name.size() + 2));
}

TEST_F(ServerTest, UnderBackPressureUnreliableEventsAreDroppedFirstAndReliableOnesAllArrive) {
    server_.reset();
    auto config = TestConfig();
    config.limits.sendQueueBytes = 64 * 1024;
    config.limits.maxEventPayload = 2000;
    config.limits.eventsPerSecond = 1e6;
    config.limits.eventsBurst = 1e6;
    StartServer(config);
    auto sender = LoggedIn("sender");
    auto fast = LoggedIn("fast");
    auto slow = std::make_unique<WireClient>(port_, 4096);
    ASSERT_TRUE(slow->Login("slow", kSecret));
    ASSERT_TRUE(Operate(*sender, Create(1, "r", GameOptions(3, kClassic, true))).has_room_joined());
    ASSERT_TRUE(Operate(*fast, Join(1, "r")).has_room_joined());
    ASSERT_TRUE(Operate(*slow, Join(1, "r")).has_room_joined());
    EXPECT_EQ(MetricValue(HttpGet(port_, "/metrics").second, "quorlan_rooms_events_dropped_total"),
              0);
    slow->PauseReading();

    // Pairs of a reliable (code 1) and an unreliable (code 2) event, each numbered. Once the
    // slow member's queue is half full its unreliable events are dropped while the reliable
    // ones still fit; a few pairs more and the sending stops, well before the queue is full.
    // The fast member reads each pair before the next, so the room has relayed it by then.
    auto numbered = [](int n) {
        std::string payload = std::to_string(n);
        payload.resize(1000, '.');
        return payload;
    };
    int pairs = 0;
    int afterFirstDrop = 0;
    while (afterFirstDrop < 5 && pairs < 20000) {
        sender->Send(Event(1, numbered(pairs), true));
        sender->Send(Event(2, numbered(pairs), false));
        ++pairs;
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(fast->WaitFor(Body::kEventReceived)) << pairs;
        if (server_->metrics().eventsDropped.load() > 0) ++afterFirstDrop;
    }
    ASSERT_EQ(afterFirstDrop, 5) << "the slow member's queue never filled";
    EXPECT_EQ(server_->metrics().slowDisconnects.load(), 0u);
    const double dropped =
        MetricValue(HttpGet(port_, "/metrics").second, "quorlan_rooms_events_dropped_total");
    EXPECT_GE(dropped, 1);

    sender->Send(Event(3, "end", true));
    slow->ResumeReading();
    std::vector<int> reliable;
    std::vector<int> unreliable;
    while (true) {
        auto e = slow->WaitFor(Body::kEventReceived);
        ASSERT_TRUE(e) << "the slow member lost the end of the stream after " << reliable.size()
                       << " reliable and " << unreliable.size() << " unreliable events of " << pairs
                       << (slow->Closed() ? ", closed" : "");
        const auto& event = e->event_received();
        if (event.code() == 3) break;
        (event.code() == 1 ? reliable : unreliable).push_back(std::stoi(event.payload()));
    }
    // Every reliable event, in send order; the unreliable ones that came are in order too, and
    // the ones missing are exactly the ones counted as dropped.
    ASSERT_EQ(reliable.size(), static_cast<std::size_t>(pairs));
    for (int i = 0; i < pairs; ++i) EXPECT_EQ(reliable[i], i);
    EXPECT_TRUE(std::is_sorted(unreliable.begin(), unreliable.end()));
    EXPECT_LT(unreliable.size(), static_cast<std::size_t>(pairs));
    EXPECT_EQ(static_cast<double>(pairs) - static_cast<double>(unreliable.size()), dropped);
    EXPECT_FALSE(slow->Closed());
}

TEST_F(ServerTest, DrainTellsClientsTheServerIsShuttingDown) {
    auto a = LoggedIn("a");
    server_->Drain();
    auto closing = a->WaitFor(Body::kClosing);
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->closing().cause(), wire::SERVER_SHUTDOWN);
    EXPECT_TRUE(a->WaitClosed());
}

}  // namespace
}  // namespace quorlan::rooms::testing
