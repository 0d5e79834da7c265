// Three room nodes on one Redis directory behind HAProxy, as scripts/cluster-local.sh starts
// them, played through the game's own room client over TLS: players who reach different
// nodes meet, a named room is joined through any node, and a node killed outright takes only
// its own rooms with it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "engine/roomclient/RoomClient.h"
#include "services/rooms/RedisDirectory.h"
#include "services/rooms/Ticket.h"
#include "tests/services/backend/TestSupport.h"

namespace quorlan::rooms::testing {
namespace {

namespace rc = engine::roomclient;
using backend::testing::ChildProcess;

constexpr std::int32_t kMaster = 1;

struct Address {
    std::string host;
    std::uint16_t port = 0;
};

Address ParseWss(const std::string& url) {
    static const std::regex kUrl(R"(wss://([^:/]+):(\d+))");
    std::smatch match;
    if (!std::regex_match(url, match, kUrl)) return {};
    return {match[1], static_cast<std::uint16_t>(std::stoi(match[2]))};
}

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> parts;
    std::stringstream in(list);
    for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
    return parts;
}

rc::RoomOptions Match(std::uint8_t players, std::int32_t mode, bool visible) {
    rc::RoomOptions o;
    o.isVisible = visible;
    o.maxPlayers = players;
    o.customRoomProperties = {{"numberOfPlayers", players}, {"gameMode", mode}};
    o.customRoomPropertiesForLobby = {"numberOfPlayers", "gameMode"};
    return o;
}

rc::PropertyTable Filter(std::uint8_t players, std::int32_t mode) {
    return {{"numberOfPlayers", players}, {"gameMode", mode}};
}

// One player: the client, what it reported, and the result of its last operation.
struct Player {
    std::unique_ptr<rc::RoomClient> client;
    std::vector<std::uint8_t> events;  // codes received
    std::optional<rc::DisconnectCause> disconnected;
    std::string disconnectReason;
    bool done = false;
    bool ok = false;
    std::string text;

    rc::OperationCallback Callback() {
        done = false;
        return [this](bool success, const std::string& message) {
            done = true;
            ok = success;
            text = message;
        };
    }
};

class RoomsClusterTest : public ::testing::Test {
 protected:
    void SetUp() override {
        const std::string log = (dir_.Path() / "cluster.log").string();
        cluster_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{QUORLAN_CLUSTER_SCRIPT, "--rooms", QUORLAN_ROOMS_BIN,
                                     "--state", (dir_.Path() / "state").string(),
                                     "--directory-ttl-ms", "1500"},
            log);
        const std::string line =
            backend::testing::WaitForLogLine(log, {"cluster ready:", "cluster-local:"}, 60000);
        if (line.find("cluster-local: missing") != std::string::npos) {
            EXPECT_EQ(cluster_->Wait(), 77);
            GTEST_SKIP() << "rooms cluster test skipped: " << line;
        }
        static const std::regex kReady(
            R"(ca=(\S+) rooms=(\S+) room_nodes=(\S+) room_node_pids=(\S+) redis=(\S+))");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(line, match, kReady)) << "cluster did not start: " << line;
        ca_ = match[1];
        balancer_ = ParseWss(match[2]);
        for (const auto& url : Split(match[3])) nodes_.push_back(ParseWss(url));
        for (const auto& pid : Split(match[4])) nodePids_.push_back(std::stoi(pid));
        redisUrl_ = match[5];
        ASSERT_EQ(nodes_.size(), 3u);
        std::ifstream secret(dir_.Path() / "state" / "local-servers" / "room_ticket_secret");
        std::getline(secret, secret_);
        ASSERT_FALSE(secret_.empty());
    }
    void TearDown() override {
        players_.clear();
        if (!cluster_) return;
        cluster_->Kill(SIGTERM);
        EXPECT_EQ(cluster_->Wait(), 0) << "the script should stop everything and end cleanly";
    }

    // Runs the reports like the game's frame loop until `done` holds; the bound only stops a
    // broken test from hanging.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            dispatcher_.RunPending();
            if (std::chrono::steady_clock::now() > deadline) return false;
            dispatcher_.WaitForPending(std::chrono::milliseconds(20));
        }
        return true;
    }

    // A logged-in player connected to `at` (a node or the balancer).
    Player& Connect(const std::string& user, const Address& at) {
        auto& p = *players_.emplace_back(std::make_unique<Player>());
        p.client = std::make_unique<rc::RoomClient>(dispatcher_);
        p.client->onEvent = [&p](std::uint8_t code, const std::vector<std::uint8_t>&, int) {
            p.events.push_back(code);
        };
        p.client->onDisconnected = [&p](rc::DisconnectCause cause, const std::string& reason) {
            p.disconnected = cause;
            p.disconnectReason = reason;
        };
        rc::ConnectionSettings s;
        s.host = at.host;
        s.port = at.port;
        s.useTls = true;
        s.caFile = ca_;
        s.gameVersion = "0.1.0";
        rc::AuthenticationValues auth;
        auth.userId = user;
        auth.AddAuthParameter("UserId", user);
        auth.AddAuthParameter(
            "Ticket",
            SignTicket(secret_, user,
                       std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())));
        EXPECT_TRUE(p.client->Connect(s, auth));
        EXPECT_TRUE(PumpUntil([&] { return p.client->IsConnectedAndReady() || p.disconnected; }))
            << user;
        EXPECT_TRUE(p.client->IsConnectedAndReady()) << user << ": " << p.disconnectReason;
        return p;
    }

    bool Finish(Player& p) {
        return PumpUntil([&] { return p.done; });
    }

    // Two players meet: the first opens a visible room of `mode` after a random search
    // misses, the second finds it by random search.
    void Meet(Player& first, Player& second, std::int32_t mode, const std::string& name) {
        first.client->JoinRandomRoom(Filter(2, mode), 2, first.Callback());
        ASSERT_TRUE(Finish(first));
        ASSERT_FALSE(first.ok);
        first.client->JoinOrCreateRoom(name, Match(2, mode, true), first.Callback());
        ASSERT_TRUE(Finish(first));
        ASSERT_TRUE(first.ok) << first.text;
        second.client->JoinRandomRoom(Filter(2, mode), 2, second.Callback());
        ASSERT_TRUE(Finish(second));
        ASSERT_TRUE(second.ok) << second.text;
        EXPECT_EQ(second.text, name);
        ASSERT_TRUE(PumpUntil([&] { return first.client->Players().size() == 2; }));
    }

    // Each raises an event the other receives.
    void Exchange(Player& a, Player& b, std::uint8_t code) {
        const auto seenA = a.events.size();
        const auto seenB = b.events.size();
        ASSERT_TRUE(a.client->RaiseEvent(code, {1}, true));
        ASSERT_TRUE(b.client->RaiseEvent(code, {2}, true));
        ASSERT_TRUE(PumpUntil([&] { return a.events.size() > seenA && b.events.size() > seenB; }));
        EXPECT_EQ(a.events.back(), code);
        EXPECT_EQ(b.events.back(), code);
    }

    backend::testing::TempDir dir_;
    std::unique_ptr<ChildProcess> cluster_;
    std::string ca_, secret_, redisUrl_;
    Address balancer_;
    std::vector<Address> nodes_;
    std::vector<int> nodePids_;
    engine::Dispatcher dispatcher_;
    std::vector<std::unique_ptr<Player>> players_;
};

TEST_F(RoomsClusterTest, PlayersOnDifferentNodesMeetAndNamedRoomsAreReachedThroughAnyNode) {
    // Ann is on node 1, Bob on node 2: the random search crosses nodes.
    auto& ann = Connect("ann", nodes_[0]);
    auto& bob = Connect("bob", nodes_[1]);
    Meet(ann, bob, kMaster, "Room_123_ann");
    Exchange(ann, bob, 6);

    // A private room made on node 3, joined through the balancer (whichever node that is).
    auto& cy = Connect("cy", nodes_[2]);
    cy.client->CreateRoom("4821973", Match(2, 0, false), cy.Callback());
    ASSERT_TRUE(Finish(cy));
    ASSERT_TRUE(cy.ok) << cy.text;
    auto& dee = Connect("dee", balancer_);
    dee.client->JoinRoom("4821973", dee.Callback());
    ASSERT_TRUE(Finish(dee));
    ASSERT_TRUE(dee.ok) << dee.text;
    Exchange(cy, dee, 9);
    // The name is taken for every node.
    auto& eve = Connect("eve", nodes_[0]);
    eve.client->CreateRoom("4821973", Match(2, 0, false), eve.Callback());
    ASSERT_TRUE(Finish(eve));
    EXPECT_EQ(eve.text, "Room \"4821973\" already exists.");
}

TEST_F(RoomsClusterTest, AKilledNodeLosesOnlyItsRoomsAndTheDirectoryForgetsThem) {
    // One match on node 1 (Bob reaches it from node 3), one on node 2.
    auto& ann = Connect("ann", nodes_[0]);
    auto& bob = Connect("bob", nodes_[2]);
    Meet(ann, bob, kMaster, "Room_123_ann");
    auto& cy = Connect("cy", nodes_[1]);
    auto& dee = Connect("dee", nodes_[2]);
    Meet(cy, dee, 0, "Room_123_cy");

    ASSERT_EQ(kill(nodePids_[0], SIGKILL), 0);
    // Node 1's players are told their connection is gone; the others play on.
    ASSERT_TRUE(PumpUntil([&] { return ann.disconnected && bob.disconnected; }));
    EXPECT_EQ(*ann.disconnected, rc::DisconnectCause::ConnectionLost);
    EXPECT_EQ(*bob.disconnected, rc::DisconnectCause::ConnectionLost);
    EXPECT_FALSE(ann.disconnectReason.empty());
    Exchange(cy, dee, 3);
    EXPECT_FALSE(cy.disconnected);

    // New matches still start through the one address.
    auto& eve = Connect("eve", balancer_);
    auto& fay = Connect("fay", balancer_);
    Meet(eve, fay, kMaster, "Room_123_eve");
    Exchange(eve, fay, 4);

    // Once its heartbeat and entries expire the directory holds nothing of node 1.
    DirectoryOptions options;
    ASSERT_FALSE(ParseRedisUrl(redisUrl_, options.redis));
    RedisDirectory directory(options);
    DirectoryCensus census;
    ASSERT_TRUE(PumpUntil([&] {
        census = directory.Census();
        return census.liveNodes.size() == 2 && census.roomsByNode.count("node1") == 0 &&
               census.danglingCandidates == 0;
    })) << "node1 still has "
        << census.roomsByNode["node1"] << " rooms, " << census.danglingCandidates
        << " dangling search entries";
    std::size_t rooms = 0;
    for (const auto& [node, count] : census.roomsByNode) rooms += count;
    EXPECT_EQ(rooms, 2u);  // Cy's match and the new one
    EXPECT_GE(census.roomsByNode["node2"], 1u);
}

}  // namespace
}  // namespace quorlan::rooms::testing
