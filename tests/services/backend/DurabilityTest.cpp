// Every write the server acknowledged is still there after the process is killed with
// SIGKILL and started again.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "tests/services/backend/TestSupport.h"

namespace quorlan::backend {
namespace {

using nlohmann::json;
using testing::ChildProcess;
using testing::Get;

// Runs the real backend binary as a child process, because only a separate process can be killed
// with SIGKILL and started again on the same database. StartBackend may be called repeatedly; each
// call updates port_, which Call then uses.
class BackendDurabilityTest : public ::testing::Test {
 protected:
    std::unique_ptr<ChildProcess> StartBackend() {
        // Each start gets its own log, backend1.log and then backend2.log. The port is read from
        // the log, so a shared file could yield the port of the process already killed.
        std::string log = (dir_.Path() / ("backend" + std::to_string(++starts_) + ".log")).string();
        auto child = std::make_unique<ChildProcess>(
            std::vector<std::string>{
                QUORLAN_BACKEND_BIN, "--insecure-http", "--listen", "127.0.0.1", "--port", "0",
                "--threads", threads_, "--database",
                database_.empty() ? (dir_.Path() / "durable.sqlite3").string() : database_,
                "--no-access-log"},
            log);
        // Port 0 lets the system choose a free port, and the log is the only place where the test
        // learns which one.
        port_ = testing::WaitForListeningPort(log, 15000);
        // An ASSERT cannot be used in a function that returns a value, so callers repeat the check
        // with ASSERT_GT(port_, 0).
        EXPECT_GT(port_, 0) << "backend did not start; see " << log;
        return child;
    }

    json Call(const std::string& target, const std::string& token = "") {
        std::vector<std::string> headers;
        if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
        auto reply = Get("http://127.0.0.1:" + std::to_string(port_) + target, headers);
        // A refused or failed request becomes an empty object, so value("status", "") yields ""
        // and the write does not count as acknowledged.
        if (reply.status != 200) return json::object();
        return json::parse(reply.body, nullptr, false);
    }

    // Lives as long as the fixture, so the SQLite file outlasts the first process and is found by
    // the second.
    testing::TempDir dir_;
    // Empty: a SQLite file in dir_.
    std::string database_;
    std::string threads_ = "4";
    int starts_ = 0;
    int port_ = 0;
};

TEST_F(BackendDurabilityTest, AcknowledgedWritesSurviveSigkill) {
    struct User {
        std::string id, gameId, token;
        // -1 marks a value that was never acknowledged; the writes in this test send only positive
        // numbers.
        int coins = -1, gems = -1;
        std::string nick;
    };
    std::vector<User> users;
    {
        auto backend = StartBackend();
        ASSERT_GT(port_, 0);
        for (int u = 0; u < 5; ++u) {
            json r =
                Call("/games_db/RegisterUser.php?identifier=USER%20NAME&nick_name=&avatar_id=0");
            ASSERT_EQ(r.value("status", ""), "success");
            User user;
            user.id = r["user_id"];
            user.gameId = r["game_id"];
            user.token = r["auth_token"];
            users.push_back(user);
        }
        // Writes interleaved across users; only acknowledged values are expected back.
        for (int i = 1; i <= 40; ++i) {
            // The index runs 1, 2, 3, 4, 0, so each user gets eight of the 40 writes. User 0 is
            // written last, at i = 40, and should end with 400 coins and 40 gems.
            User& user = users[static_cast<size_t>(i) % users.size()];
            std::string base = "/games_db/SetUserData.php?action=";
            std::string who = "&user_id=" + user.id + "&game_id=" + user.gameId;
            // The expectation moves on only after the server has said "success"; a write that
            // failed leaves the earlier acknowledged value in place.
            if (Call(base + "UpdateCoins" + who + "&coins=" + std::to_string(i * 10), user.token)
                    .value("status", "") == "success") {
                user.coins = i * 10;
            }
            if (Call(base + "UpdateGems" + who + "&gems=" + std::to_string(i), user.token)
                    .value("status", "") == "success") {
                user.gems = i;
            }
            std::string nick = "Nick" + std::to_string(i);
            if (Call(base + "UpdateDisplayName&user_id=" + user.id + "&nick_name=" + nick,
                     user.token)
                    .value("status", "") == "success") {
                user.nick = nick;
            }
        }
        backend->Kill(SIGKILL);
        // Wait reports death by a signal as 128 plus its number, so SIGKILL (9) gives 137. Any
        // other value means the process ended in another way.
        EXPECT_EQ(backend->Wait(), 128 + SIGKILL);
    }

    auto restarted = StartBackend();
    ASSERT_GT(port_, 0);
    for (const auto& user : users) {
        ASSERT_GE(user.coins, 0) << "a write was never acknowledged";
        json stats =
            Call("/games_db/GetUserData.php?package_name=com.quorlan.ludo&user_id=" + user.id);
        EXPECT_EQ(stats.value("coins", ""), std::to_string(user.coins));
        EXPECT_EQ(stats.value("gems", ""), std::to_string(user.gems));
        // The name has no read route; binding with the user's own secret returns it.
        json bound = Call("/games_db/RegisterUser.php?&nick_name=&avatar_id=0&user_id=" + user.id,
                          user.token);
        // The binding request carries an empty nick_name, which must leave the stored name as it
        // is; otherwise this read would wipe what it checks.
        EXPECT_EQ(bound.value("nick_name", ""), user.nick);
    }
    restarted->Kill(SIGTERM);
    EXPECT_EQ(restarted->Wait(), 0) << "SIGTERM should end the server cleanly";
}

// Many clients at once, so that PostgreSQL writes share group commits, on one network
// thread: every acknowledged value is back after SIGKILL, on either store.
class BackendConcurrentDurabilityTest : public BackendDurabilityTest,
                                        public ::testing::WithParamInterface<std::string> {
 protected:
    // Skipping in SetUp keeps the test body from running, so a machine without PostgreSQL reports
    // a skip with its reason. An empty database_ leaves the "sqlite" case on the file in dir_.
    void SetUp() override {
        threads_ = "1";
        if (GetParam() == "postgresql") {
            std::string whyNot;
            cluster_ = testing::PgCluster::Start(whyNot);
            if (!cluster_) GTEST_SKIP() << "PostgreSQL tests skipped: " << whyNot;
            database_ = cluster_->NewDatabase();
        }
    }
    // Owned by the fixture, so the cluster outlives both backend processes, which are locals of
    // the test body.
    std::unique_ptr<testing::PgCluster> cluster_;
};

TEST_P(BackendConcurrentDurabilityTest, ConcurrentAcknowledgedWritesSurviveSigkill) {
    constexpr int kClients = 12;
    constexpr int kWrites = 25;
    struct User {
        std::string id, gameId, token;
        int coins = -1, kills = -1;
    };
    // Sized once before the threads start. Each client touches only its own element, so the vector
    // needs no lock.
    std::vector<User> users(kClients);
    {
        auto backend = StartBackend();
        ASSERT_GT(port_, 0);
        for (auto& user : users) {
            json r =
                Call("/games_db/RegisterUser.php?identifier=USER%20NAME&nick_name=&avatar_id=0");
            ASSERT_EQ(r.value("status", ""), "success");
            user = User{r["user_id"], r["game_id"], r["auth_token"]};
        }
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                User& user = users[static_cast<size_t>(c)];
                std::string who = "&user_id=" + user.id + "&game_id=" + user.gameId;
                for (int i = 1; i <= kWrites; ++i) {
                    // The values differ between clients: write 25 of client 3 is 3025. A value
                    // landing on another user's record would therefore show up.
                    std::string coins = std::to_string(c * 1000 + i);
                    if (Call("/games_db/SetUserData.php?action=UpdateCoins" + who +
                                 "&coins=" + coins,
                             user.token)
                            .value("status", "") == "success") {
                        user.coins = c * 1000 + i;
                    }
                    // A second field of the same record, so a write that put back a stale copy of
                    // the whole row would lose one of the two.
                    if (Call("/games_db/SetUserData.php?action=UpdateOnlineKills" + who +
                                 "&kills_online=" + std::to_string(i),
                             user.token)
                            .value("status", "") == "success") {
                        user.kills = i;
                    }
                }
            });
        }
        // Joining first means every request has had its answer, so the kill falls after the last
        // acknowledgement and the expected values are settled.
        for (auto& client : clients) client.join();
        backend->Kill(SIGKILL);
        EXPECT_EQ(backend->Wait(), 128 + SIGKILL);
    }

    auto restarted = StartBackend();
    ASSERT_GT(port_, 0);
    for (int c = 0; c < kClients; ++c) {
        const User& user = users[static_cast<size_t>(c)];
        // Stricter than the sequential test: all 25 writes have to be acknowledged, since one
        // skipped last write would leave an older value here.
        EXPECT_EQ(user.coins, c * 1000 + kWrites) << "client " << c << ": a write failed";
        EXPECT_EQ(user.kills, kWrites) << "client " << c << ": a write failed";
        json stats =
            Call("/games_db/GetUserData.php?package_name=com.quorlan.ludo&user_id=" + user.id);
        EXPECT_EQ(stats.value("coins", ""), std::to_string(user.coins));
        EXPECT_EQ(stats.value("kills_online", ""), std::to_string(user.kills));
    }
    restarted->Kill(SIGTERM);
    EXPECT_EQ(restarted->Wait(), 0) << "SIGTERM should end the server cleanly";
}

INSTANTIATE_TEST_SUITE_P(Stores, BackendConcurrentDurabilityTest,
                         ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

}  // namespace
}  // namespace quorlan::backend
