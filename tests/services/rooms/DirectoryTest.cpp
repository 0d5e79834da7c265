// The room directory several nodes share, against a real Redis server: each
// RedisDirectory object plays one node.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "services/rooms/RedisDirectory.h"
#include "tests/services/rooms/RedisFixture.h"
#include "tests/services/rooms/WireClient.h"

namespace quorlan::rooms::testing {
namespace {

using Kind = Placement::Kind;

RoomSettings Game(std::uint32_t players, std::int32_t mode, bool visible = true) {
    RoomSettings s;
    s.maxPlayers = players;
    s.isVisible = visible;
    s.lobbyProperties = {{"numberOfPlayers", U8(players)}, {"gameMode", I32(mode)}};
    return s;
}

std::map<std::string, wire::PropertyValue> Filter(std::uint32_t players, std::int32_t mode) {
    return {{"numberOfPlayers", U8(players)}, {"gameMode", I32(mode)}};
}

class DirectoryTest : public ::testing::Test {
 protected:
    void SetUp() override {
        std::string whyNot;
        redis_ = RedisServer::Start(whyNot);
        if (!redis_) GTEST_SKIP() << whyNot;
    }

    // A node of the directory, its heartbeat already written.
    std::unique_ptr<RedisDirectory> Node(
        const std::string& id, std::uint16_t port,
        std::chrono::milliseconds ttl = std::chrono::seconds(30),
        std::chrono::milliseconds seatHold = std::chrono::seconds(30)) {
        DirectoryOptions o;
        EXPECT_FALSE(ParseRedisUrl(redis_->Url(), o.redis));
        o.nodeId = id;
        o.advertisedAddress = "127.0.0.1";
        o.advertisedPort = port;
        o.ttl = ttl;
        o.seatHold = seatHold;
        auto node = std::make_unique<RedisDirectory>(o);
        EXPECT_TRUE(node->Refresh({})) << node->LastError();
        return node;
    }

    std::unique_ptr<RedisServer> redis_;
};

TEST_F(DirectoryTest, NamedRoomsAreOneAcrossNodesAndLiveOnTheirCreator) {
    auto a = Node("a", 7001);
    auto b = Node("b", 7002);
    auto made = a->Create("1.2", "1234560", Game(2, 1, false), "u1");
    ASSERT_EQ(made.kind, Kind::Here) << made.message;
    EXPECT_TRUE(made.created);

    EXPECT_EQ(b->Create("1.2", "1234560", Game(2, 1), "u2").error, wire::ROOM_EXISTS);
    auto there = b->Join("1.2", "1234560", "u2");
    ASSERT_EQ(there.kind, Kind::Elsewhere);
    EXPECT_EQ(there.address, "127.0.0.1");
    EXPECT_EQ(there.port, 7001);
    EXPECT_EQ(there.roomName, "1234560");
    // The redirect holds u2's seat; the join on the owner takes it.
    auto joined = a->Join("1.2", "1234560", "u2");
    ASSERT_EQ(joined.kind, Kind::Here) << joined.message;
    EXPECT_FALSE(joined.created);
    EXPECT_EQ(joined.settings.maxPlayers, 2u);
    EXPECT_FALSE(joined.settings.isVisible);
    EXPECT_TRUE(SameValue(joined.settings.lobbyProperties.at("gameMode"), I32(1)));

    struct Case {
        const char* what;
        std::string version, name, user;
        wire::ErrorCode error;
    };
    const Case cases[] = {
        {"full", "1.2", "1234560", "u3", wire::ROOM_FULL},
        {"seated already", "1.2", "1234560", "u1", wire::USER_ALREADY_IN_ROOM},
        {"no such room", "1.2", "999", "u3", wire::ROOM_NOT_FOUND},
        {"another version", "1.3", "1234560", "u3", wire::ROOM_NOT_FOUND},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(b->Join(c.version, c.name, c.user).error, c.error) << c.what;
        EXPECT_EQ(a->Join(c.version, c.name, c.user).error, c.error) << c.what;
    }

    // A seat freed is taken again; join-or-create joins the existing room, elsewhere.
    ASSERT_TRUE(a->Release("1.2", "1234560", "u2"));
    EXPECT_EQ(b->JoinOrCreate("1.2", "1234560", Game(4, 0), "u3").kind, Kind::Elsewhere);
    EXPECT_EQ(a->Join("1.2", "1234560", "u3").kind, Kind::Here);
    // Removed by its owner only.
    ASSERT_TRUE(b->Remove("1.2", "1234560"));
    EXPECT_EQ(b->Join("1.2", "1234560", "u4").error, wire::ROOM_FULL);
    ASSERT_TRUE(a->Remove("1.2", "1234560"));
    auto fresh = b->JoinOrCreate("1.2", "1234560", Game(4, 0), "u4");
    EXPECT_EQ(fresh.kind, Kind::Here);
    EXPECT_TRUE(fresh.created);
}

TEST_F(DirectoryTest, RandomSearchFillsTheOldestMatchingRoomOfAnyNode) {
    auto a = Node("a", 7001);
    auto b = Node("b", 7002);
    ASSERT_EQ(b->Create("1.2", "hidden", Game(4, 1, false), "h").kind, Kind::Here);
    ASSERT_EQ(a->Create("1.2", "two", Game(2, 1), "t").kind, Kind::Here);
    ASSERT_EQ(a->Create("1.2", "older", Game(4, 1), "o").kind, Kind::Here);
    ASSERT_EQ(b->Create("1.2", "newer", Game(4, 1), "n").kind, Kind::Here);
    ASSERT_EQ(b->Create("1.2", "classic", Game(4, 0), "c").kind, Kind::Here);

    struct Case {
        const char* what;
        std::string version;
        std::map<std::string, wire::PropertyValue> expected;
        std::uint32_t maxPlayers;
        std::string room;  // empty: no match
    };
    const Case cases[] = {
        {"oldest of the mode", "1.2", Filter(4, 1), 4, "older"},
        {"maximum players decide", "1.2", {{"gameMode", I32(1)}}, 2, "two"},
        {"other mode", "1.2", Filter(4, 0), 4, "classic"},
        {"no room of that mode", "1.2", Filter(4, 7), 4, ""},
        {"value of another type", "1.2", {{"gameMode", U8(1)}}, 0, ""},
        {"key no room filters on", "1.2", {{"color", I32(1)}}, 0, ""},
        {"other version", "1.3", Filter(4, 1), 4, ""},
    };
    for (const auto& c : cases) {
        auto found = b->JoinRandom(c.version, c.expected, c.maxPlayers, "seeker");
        if (c.room.empty()) {
            EXPECT_EQ(found.error, wire::NO_MATCH_FOUND) << c.what;
        } else {
            EXPECT_EQ(found.roomName, c.room) << c.what;
            // The seat is taken where the room lives, and held for the seeker elsewhere
            // (each search gives the seat the one before held back).
            EXPECT_EQ(found.kind, c.room == "classic" ? Kind::Here : Kind::Elsewhere) << c.what;
        }
    }

    // "older" fills up through its owner; the search then moves on to "newer".
    for (const char* user : {"p2", "p3", "p4"}) {
        auto seat = a->JoinRandom("1.2", Filter(4, 1), 4, user);
        ASSERT_EQ(seat.kind, Kind::Here) << seat.message;
        EXPECT_EQ(seat.roomName, "older");
    }
    EXPECT_EQ(a->JoinRandom("1.2", Filter(4, 1), 4, "p5").roomName, "newer");
    // A seat freed makes the older room the first choice again.
    ASSERT_TRUE(a->Release("1.2", "older", "p3"));
    EXPECT_EQ(b->JoinRandom("1.2", Filter(4, 1), 4, "p5").roomName, "older");
}

TEST_F(DirectoryTest, AdmissionIsAtomicAcrossNodes) {
    constexpr int kNodes = 6;
    std::vector<std::unique_ptr<RedisDirectory>> nodes;
    for (int i = 0; i < kNodes; ++i) {
        nodes.push_back(Node("n" + std::to_string(i), static_cast<std::uint16_t>(7000 + i)));
    }
    // Every node at once: one name, created once.
    std::atomic<int> created{0}, exists{0};
    std::atomic<bool> go{false};
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < kNodes; ++i) {
            threads.emplace_back([&, i] {
                while (!go.load()) std::this_thread::yield();
                auto p = nodes[static_cast<std::size_t>(i)]->Create("1.2", "same", Game(4, 1),
                                                                    "c" + std::to_string(i));
                (p.kind == Kind::Here ? created : exists).fetch_add(1);
            });
        }
        go = true;
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(created.load(), 1);
    EXPECT_EQ(exists.load(), kNodes - 1);

    // The owner's sessions all take seats at once: exactly the three free ones go.
    std::string owner;
    for (int i = 0; i < kNodes; ++i) {
        if (nodes[static_cast<std::size_t>(i)]->Join("1.2", "same", "probe").kind ==
            Kind::Elsewhere)
            continue;
        owner = "n" + std::to_string(i);
        ASSERT_TRUE(nodes[static_cast<std::size_t>(i)]->Release("1.2", "same", "probe"));
        std::atomic<int> seated{0}, full{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                DirectoryOptions o;
                ParseRedisUrl(redis_->Url(), o.redis);
                o.nodeId = owner;
                RedisDirectory same(o);  // one connection per session thread of the owner
                for (int k = 0; k < 5; ++k) {
                    auto p = same.JoinRandom("1.2", Filter(4, 1), 4,
                                             "j" + std::to_string(t) + "-" + std::to_string(k));
                    (p.kind == Kind::Here ? seated : full).fetch_add(1);
                }
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(seated.load(), 3);
        EXPECT_EQ(full.load(), 17);
        break;
    }
    EXPECT_FALSE(owner.empty());
}

TEST_F(DirectoryTest, ARedirectHoldsTheSeatForItsUserUntilTheOwnerSeatsThem) {
    auto a = Node("a", 7001);
    auto b = Node("b", 7002);
    ASSERT_EQ(a->Create("1.2", "r", Game(2, 1), "u1").kind, Kind::Here);
    auto held = b->JoinRandom("1.2", Filter(2, 1), 2, "u2");
    ASSERT_EQ(held.kind, Kind::Elsewhere) << held.message;
    EXPECT_EQ(held.roomName, "r");
    EXPECT_EQ(b->Census().heldSeats, 1u);

    // The held seat is nobody else's, by search or by name, through either node; asking
    // again for u2 holds nothing more.
    EXPECT_EQ(b->JoinRandom("1.2", Filter(2, 1), 2, "u3").error, wire::NO_MATCH_FOUND);
    EXPECT_EQ(a->JoinRandom("1.2", Filter(2, 1), 2, "u3").error, wire::NO_MATCH_FOUND);
    EXPECT_EQ(a->Join("1.2", "r", "u3").error, wire::ROOM_FULL);
    EXPECT_EQ(b->Join("1.2", "r", "u3").error, wire::ROOM_FULL);
    EXPECT_EQ(b->Join("1.2", "r", "u2").kind, Kind::Elsewhere);
    EXPECT_EQ(b->Census().heldSeats, 1u);

    // u2 arrives at the owner: the hold becomes the seat, and the room is full with two.
    auto seated = a->Join("1.2", "r", "u2");
    ASSERT_EQ(seated.kind, Kind::Here) << seated.message;
    EXPECT_EQ(a->Census().heldSeats, 0u);
    EXPECT_EQ(a->Join("1.2", "r", "u3").error, wire::ROOM_FULL);
    EXPECT_EQ(a->Join("1.2", "r", "u2").error, wire::USER_ALREADY_IN_ROOM);

    // A seat freed is held for the next seeker; when that user goes elsewhere instead (a new
    // search, a room of their own, or gives the redirect up), the seat is free at once.
    ASSERT_TRUE(a->Release("1.2", "r", "u2"));
    const std::function<void(const std::string&)> goElsewhere[] = {
        [&](const std::string& u) {
            EXPECT_EQ(b->JoinRandom("1.2", Filter(4, 3), 4, u).error, wire::NO_MATCH_FOUND);
        },
        [&](const std::string& u) {
            EXPECT_EQ(b->Create("1.2", "own-" + u, Game(2, 3), u).kind, Kind::Here);
        },
        [&](const std::string& u) { EXPECT_TRUE(b->GiveUpHold("1.2", u)); },
    };
    int k = 0;
    for (const auto& leave : goElsewhere) {
        const std::string u = "s" + std::to_string(k++);
        ASSERT_EQ(b->JoinRandom("1.2", Filter(2, 1), 2, u).roomName, "r") << u;
        EXPECT_EQ(b->JoinRandom("1.2", Filter(2, 1), 2, "other").error, wire::NO_MATCH_FOUND) << u;
        leave(u);
        EXPECT_EQ(b->Census().heldSeats, 0u) << u;
        EXPECT_EQ(a->JoinRandom("1.2", Filter(2, 1), 2, "other").kind, Kind::Here) << u;
        ASSERT_TRUE(a->Release("1.2", "r", "other"));
    }
    EXPECT_EQ(a->Join("1.2", "r", "last").kind, Kind::Here);
}

TEST_F(DirectoryTest, AnUnusedHoldExpiresAndALateUserJoinsOnlyIfASeatIsStillFree) {
    auto a = Node("a", 7001);
    auto quick = Node("b", 7002, std::chrono::seconds(30), std::chrono::milliseconds(200));
    auto patient = Node("c", 7003);  // its holds outlast the test
    ASSERT_EQ(a->Create("1.2", "r", Game(2, 1), "u1").kind, Kind::Here);
    ASSERT_EQ(quick->JoinRandom("1.2", Filter(2, 1), 2, "late").kind, Kind::Elsewhere);
    // Once the hold's time is up the seat is offered again, and held for the next seeker.
    ASSERT_TRUE(Eventually([&] {
        return patient->JoinRandom("1.2", Filter(2, 1), 2, "next").kind == Kind::Elsewhere;
    }));
    EXPECT_EQ(a->Join("1.2", "r", "late").error, wire::ROOM_FULL);
    // With that seat free again the late user gets in after all, and the room counts two,
    // not three.
    ASSERT_TRUE(patient->GiveUpHold("1.2", "next"));
    EXPECT_EQ(a->Join("1.2", "r", "late").kind, Kind::Here);
    EXPECT_EQ(a->Join("1.2", "r", "next").error, wire::ROOM_FULL);
    EXPECT_EQ(a->Census().heldSeats, 0u);
    // A hold nobody follows also lapses with only the nodes' renewals running.
    ASSERT_TRUE(a->Release("1.2", "r", "late"));
    ASSERT_EQ(quick->JoinRandom("1.2", Filter(2, 1), 2, "gone").kind, Kind::Elsewhere);
    ASSERT_TRUE(Eventually([&] {
        quick->Refresh({});
        return quick->Census().heldSeats == 0;
    }));
    EXPECT_EQ(a->Join("1.2", "r", "late").kind, Kind::Here);
}

TEST_F(DirectoryTest, RedirectsAndOwnersRacingForSeatsNeverOverfillARoom) {
    auto owner = Node("a", 7001);
    auto other = Node("b", 7002);
    ASSERT_EQ(owner->Create("1.2", "r", Game(4, 1), "first").kind, Kind::Here);
    // Sessions of both nodes at once, each on its own connection: the other node's search
    // and hold, the owner's search and join by name.
    std::atomic<int> seated{0}, held{0}, refused{0};
    std::mutex heldMutex;
    std::vector<std::string> heldUsers;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            DirectoryOptions o;
            ParseRedisUrl(redis_->Url(), o.redis);
            o.nodeId = t % 2 == 0 ? "a" : "b";
            o.seatHold = std::chrono::seconds(30);
            RedisDirectory node(o);
            while (!go.load()) std::this_thread::yield();
            for (int k = 0; k < 5; ++k) {
                const std::string u = "j" + std::to_string(t) + "-" + std::to_string(k);
                auto p = t % 4 < 2 ? node.JoinRandom("1.2", Filter(4, 1), 4, u)
                                   : node.Join("1.2", "r", u);
                if (p.kind == Kind::Here) {
                    seated.fetch_add(1);
                } else if (p.kind == Kind::Elsewhere) {
                    held.fetch_add(1);
                    std::lock_guard lock(heldMutex);
                    heldUsers.push_back(u);
                } else {
                    refused.fetch_add(1);
                }
            }
        });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(seated.load() + held.load(), 3);
    EXPECT_EQ(refused.load(), 37);
    // Every hold is honoured at the owner, and then the room is exactly full.
    for (const auto& u : heldUsers) EXPECT_EQ(owner->Join("1.2", "r", u).kind, Kind::Here) << u;
    EXPECT_EQ(owner->Join("1.2", "r", "extra").error, wire::ROOM_FULL);
    EXPECT_EQ(other->Census().heldSeats, 0u);
}

TEST_F(DirectoryTest, AdmissionsSentTogetherAreAnsweredInTheirOrder) {
    auto a = Node("a", 7001);
    auto b = Node("b", 7002);
    using C = AdmissionCall;
    struct Expected {
        Kind kind;
        wire::ErrorCode error;
    };
    auto check = [](const std::vector<Placement>& got, const std::vector<Expected>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, want[i].kind) << i << ": " << got[i].message;
            EXPECT_EQ(got[i].error, want[i].error) << i << ": " << got[i].message;
        }
    };
    // Each call sees what the ones before it did.
    check(a->AdmitAll({C::Create("1.2", "x", Game(2, 1), "u1"), C::Join("1.2", "x", "u2"),
                       C::Join("1.2", "x", "u3"), C::JoinRandom("1.2", Filter(2, 1), 2, "u4"),
                       C::JoinOrCreate("1.2", "y", Game(2, 1), "u5")}),
          {{Kind::Here, wire::ERROR_UNSPECIFIED},
           {Kind::Here, wire::ERROR_UNSPECIFIED},
           {Kind::Refused, wire::ROOM_FULL},
           {Kind::Refused, wire::NO_MATCH_FOUND},
           {Kind::Here, wire::ERROR_UNSPECIFIED}});
    // A server that lost the script answers every call of the batch NOSCRIPT: the node
    // loads it again and runs them again, still in order (the hold makes "y" full).
    ASSERT_EQ(redis_->Command({"SCRIPT", "FLUSH"}), 0);
    check(b->AdmitAll({C::Join("1.2", "y", "u6"), C::JoinRandom("1.2", Filter(2, 1), 2, "u7")}),
          {{Kind::Elsewhere, wire::ERROR_UNSPECIFIED}, {Kind::Refused, wire::NO_MATCH_FOUND}});
    EXPECT_EQ(b->Census().heldSeats, 1u);
}

TEST_F(DirectoryTest, ADeadNodeLosesOnlyItsRoomsAndTheirEntriesExpire) {
    auto dying = Node("dying", 7001, std::chrono::milliseconds(400));
    auto alive = Node("alive", 7002, std::chrono::milliseconds(400));
    ASSERT_EQ(dying->Create("1.2", "lost", Game(4, 1), "d1").kind, Kind::Here);
    ASSERT_EQ(dying->Create("1.2", "named", Game(4, 1, false), "d2").kind, Kind::Here);
    ASSERT_EQ(alive->Create("1.2", "kept", Game(4, 1), "k1").kind, Kind::Here);
    const std::vector<RoomListing> kept{{"1.2", "kept", Game(4, 1), {"k1"}}};

    // The dying node stops refreshing; the live one goes on, and once the dead node's
    // heartbeat is gone the search no longer offers its room.
    EXPECT_TRUE(Eventually([&] {
        alive->Refresh(kept);
        return alive->JoinRandom("1.2", Filter(4, 1), 4, "seeker").roomName == "kept";
    }));
    EXPECT_TRUE(Eventually([&] {
        alive->Refresh(kept);
        auto census = alive->Census();
        return census.roomsByNode.count("dying") == 0 && census.danglingCandidates == 0;
    }));
    auto census = alive->Census();
    EXPECT_EQ(census.roomsByNode["alive"], 1u);
    EXPECT_EQ(census.liveNodes, std::vector<std::string>{"alive"});
    // The dead node's names are free again.
    EXPECT_EQ(alive->Create("1.2", "named", Game(4, 1), "k2").kind, Kind::Here);
}

TEST_F(DirectoryTest, ADirectoryThatGoesAwayFailsTheOperationsClearlyAndServesAgainWhenBack) {
    auto a = Node("a", 7001);
    ASSERT_EQ(a->Create("1.2", "r", Game(4, 1), "u1").kind, Kind::Here);
    redis_->Kill();
    for (int i = 0; i < 3; ++i) {
        auto p = a->JoinRandom("1.2", Filter(4, 1), 4, "u2");
        EXPECT_EQ(p.kind, Kind::Refused);
        EXPECT_EQ(p.error, wire::DIRECTORY_UNAVAILABLE);
        EXPECT_NE(p.message.find("room directory"), std::string::npos) << p.message;
    }
    EXPECT_FALSE(a->Release("1.2", "r", "u1"));
    EXPECT_FALSE(a->Refresh({}));
    EXPECT_NE(a->LastError(), "");

    // Back, empty and without the script: the node connects again, loads the script again
    // and publishes its room again as it stands, found from other nodes as before.
    std::string whyNot;
    ASSERT_TRUE(redis_->Restart(whyNot)) << whyNot;
    const std::vector<RoomListing> own{{"1.2", "r", Game(4, 1), {"u1"}}};
    EXPECT_TRUE(Eventually([&] { return a->Refresh(own); })) << a->LastError();
    auto b = Node("b", 7002);
    EXPECT_EQ(b->Create("1.2", "r", Game(4, 1), "u9").error, wire::ROOM_EXISTS);
    EXPECT_EQ(b->JoinRandom("1.2", Filter(4, 1), 4, "u1").error, wire::NO_MATCH_FOUND);
    auto found = b->JoinRandom("1.2", Filter(4, 1), 4, "u2");
    EXPECT_EQ(found.kind, Kind::Elsewhere) << found.message;
    EXPECT_EQ(found.roomName, "r");
    EXPECT_EQ(a->Create("1.2", "s", Game(4, 1), "u3").kind, Kind::Here);
}

TEST(DirectoryValues, EncodingKeepsTypeAndValue) {
    std::vector<wire::PropertyValue> values(6);
    values[0].set_u8(0);
    values[1].set_u8(255);
    values[2].set_i32(-7);
    values[3].set_text("a:b c");
    values[4].set_flag(true);
    values[5].set_text("");
    for (const auto& v : values) {
        auto back = DecodeValue(EncodeValue(v));
        ASSERT_TRUE(back) << v.DebugString();
        EXPECT_TRUE(SameValue(*back, v)) << v.DebugString();
    }
    EXPECT_NE(EncodeValue(values[0]), EncodeValue(I32(0)));
    for (const char* bad : {"", "u256", "ix", "f2", "q1", "u-1"}) {
        EXPECT_FALSE(DecodeValue(bad)) << bad;
    }
}

TEST(DirectoryValues, RedisUrls) {
    struct Case {
        std::string url;
        bool ok;
        std::string host;
        std::uint16_t port;
        int database;
        std::string password;
    };
    const Case cases[] = {
        {"redis://127.0.0.1:6380", true, "127.0.0.1", 6380, 0, ""},
        {"redis://cache", true, "cache", 6379, 0, ""},
        {"redis://:pw@cache:7000/3", true, "cache", 7000, 3, "pw"},
        {"redis://[::1]:7000", true, "::1", 7000, 0, ""},
        {"http://cache", false, "", 0, 0, ""},
        {"redis://", false, "", 0, 0, ""},
        {"redis://cache:0", false, "", 0, 0, ""},
        {"redis://cache:99999", false, "", 0, 0, ""},
        {"redis://cache/x", false, "", 0, 0, ""},
    };
    for (const auto& c : cases) {
        RedisAddress o;
        const auto error = ParseRedisUrl(c.url, o);
        EXPECT_EQ(!error, c.ok) << c.url << ": " << error.value_or("");
        if (!c.ok) continue;
        EXPECT_EQ(o.host, c.host) << c.url;
        EXPECT_EQ(o.port, c.port) << c.url;
        EXPECT_EQ(o.database, c.database) << c.url;
        EXPECT_EQ(o.password, c.password) << c.url;
    }
}

}  // namespace
}  // namespace quorlan::rooms::testing
