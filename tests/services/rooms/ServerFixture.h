/*
 * Starts a fresh room server for each test and stops it afterwards. The port the server reports on
 * starting is kept and handed to each client, which can then log in with a ticket secret shared
 * with the server's configuration.
 */
#pragma once

// An in-process room server on 127.0.0.1 (plain WebSockets, an ephemeral port) and logged-in
// wire clients for it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "services/rooms/Server.h"
#include "tests/services/rooms/WireClient.h"

namespace quorlan::rooms::testing {

inline constexpr char kSecret[] = "test-ticket-secret";
inline constexpr std::int32_t kClassic = 0;
inline constexpr std::int32_t kMaster = 1;

inline Config TestConfig() {
    Config c;
    c.address = "127.0.0.1";
    // Port 0 lets the system pick a free port; Start returns the one chosen.
    c.port = 0;
    c.threads = 2;
    c.devPlainWs = true;
    c.ticketSecret = kSecret;
    // A fixed clock keeps logins independent of the day the tests run.
    c.wallClock = [] { return std::chrono::system_clock::time_point(kTicketTime); };
    c.emptyRoomTtl = std::chrono::milliseconds(0);
    c.limits.operationsPerSecond = 1000;
    c.limits.operationsBurst = 1000;
    c.limits.eventsPerSecond = 1000;
    c.limits.eventsBurst = 1000;
    return c;
}

class ServerTest : public ::testing::Test {
 protected:
    void StartServer(Config config = TestConfig()) {
        // Calling this again in a test replaces the running server; clients made earlier keep the
        // old port.
        server_ = std::make_unique<Server>(config);
        port_ = server_->Start();
    }
    void SetUp() override { StartServer(); }
    void TearDown() override { server_.reset(); }

    std::unique_ptr<WireClient> Connect() { return std::make_unique<WireClient>(port_); }

    std::unique_ptr<WireClient> LoggedIn(const std::string& userId,
                                         const std::string& version = "1.2") {
        auto client = Connect();
        EXPECT_TRUE(client->Login(userId, kSecret, version)) << userId;
        return client;
    }

    // Runs a room operation and returns its answer (RoomJoined or OperationFailed).
    static wire::ServerEnvelope Operate(WireClient& client, const wire::ClientEnvelope& op) {
        client.Send(op);
        if (auto answer = client.WaitForAnswer(op.request_id())) return *answer;
        // Records the failure without stopping the test; the caller gets an envelope with no body
        // set.
        ADD_FAILURE() << "no answer to request " << op.request_id();
        return {};
    }

    std::unique_ptr<Server> server_;
    std::uint16_t port_ = 0;
};

}  // namespace quorlan::rooms::testing
