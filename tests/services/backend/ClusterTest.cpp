// Several backend workers on one PostgreSQL behind HAProxy, as scripts/cluster-local.sh
// starts them: whichever worker takes a write, every other one reads it back.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "tests/services/backend/TestSupport.h"

namespace quorlan::backend {
namespace {

using nlohmann::json;
using testing::ChildProcess;
using testing::Get;

class BackendClusterTest : public ::testing::Test {
 protected:
    void SetUp() override {
        // The database's own account must pass through to its folder inside.
        std::filesystem::permissions(
            dir_.Path(), std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
            std::filesystem::perm_options::add);
        std::string log = (dir_.Path() / "cluster.log").string();
        cluster_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{QUORLAN_CLUSTER_SCRIPT, "--backend", QUORLAN_BACKEND_BIN,
                                     "--state", (dir_.Path() / "state").string()},
            log);
        std::string line =
            testing::WaitForLogLine(log, {"cluster ready:", "cluster-local:"}, 90000);
        if (line.find("cluster-local: missing") != std::string::npos) {
            EXPECT_EQ(cluster_->Wait(), 77);
            GTEST_SKIP() << "cluster test skipped: " << line;
        }
        static const std::regex kReady(
            R"(balancer=(\S+) workers=(\S+) worker_pids=(\S+) ca=(\S+))");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(line, match, kReady)) << "cluster did not start: " << line;
        balancer_ = match[1];
        workers_ = Split(match[2]);
        for (const auto& pid : Split(match[3])) workerPids_.push_back(std::stoi(pid));
        ca_ = match[4];
        ASSERT_EQ(workers_.size(), 3u);
    }
    void TearDown() override {
        if (!cluster_) return;
        cluster_->Kill(SIGTERM);
        EXPECT_EQ(cluster_->Wait(), 0) << "the script should stop everything and end cleanly";
    }

    static std::vector<std::string> Split(const std::string& list) {
        std::vector<std::string> parts;
        std::stringstream in(list);
        for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
        return parts;
    }

    // GET through a worker (plain HTTP) or the balancer (TLS, checked against the CA).
    json Call(const std::string& base, const std::string& target, const std::string& token = "") {
        std::vector<std::string> headers;
        if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
        auto reply = Get(base + target, headers, base == balancer_ ? ca_ : "");
        EXPECT_EQ(reply.status, 200) << base << target << ": " << reply.error << reply.body;
        return json::parse(reply.body, nullptr, false);
    }

    std::string Coins(const std::string& base, const std::string& userId) {
        return Call(base,
                    "/games_db/GetUserData.php?package_name=com.quorlan.ludo&user_id=" + userId)
            .value("coins", "");
    }

    // SetUserData requests each worker has answered so far.
    long Writes(const std::string& worker) {
        auto metrics = Get(worker + "/metrics").body;
        static const std::regex kLine(
            R"(quorlan_backend_requests_total\{route="set_user_data"[^}]*\} (\d+))");
        long total = 0;
        for (std::sregex_iterator it(metrics.begin(), metrics.end(), kLine), end; it != end; ++it) {
            total += std::stol((*it)[1]);
        }
        return total;
    }

    testing::TempDir dir_;
    std::unique_ptr<ChildProcess> cluster_;
    std::string balancer_, ca_;
    std::vector<std::string> workers_;
    std::vector<int> workerPids_;
};

TEST_F(BackendClusterTest, WritesThroughAnyWorkerReadBackThroughAnyOther) {
    json user =
        Call(balancer_, "/games_db/RegisterUser.php?identifier=USER%20NAME&nick_name=&avatar_id=0");
    ASSERT_EQ(user.value("status", ""), "success");
    std::string id = user["user_id"], gameId = user["game_id"], token = user["auth_token"];
    auto setCoins = [&](const std::string& base, int coins) {
        return Call(base,
                    "/games_db/SetUserData.php?action=UpdateCoins&user_id=" + id +
                        "&game_id=" + gameId + "&coins=" + std::to_string(coins),
                    token)
            .value("status", "");
    };

    // Every ordered pair of workers: written through one, read through the other.
    for (size_t w = 0; w < workers_.size(); ++w) {
        for (size_t r = 0; r < workers_.size(); ++r) {
            if (w == r) continue;
            int coins = static_cast<int>(100 * w + r + 1);
            ASSERT_EQ(setCoins(workers_[w], coins), "success");
            EXPECT_EQ(Coins(workers_[r], id), std::to_string(coins))
                << "written through " << w << ", read through " << r;
        }
    }
    // The name lives in the other table; it is read back through the binding request.
    ASSERT_EQ(
        Call(workers_[0],
             "/games_db/SetUserData.php?action=UpdateDisplayName&user_id=" + id + "&nick_name=Ada",
             token)
            .value("status", ""),
        "success");
    EXPECT_EQ(
        Call(workers_[2], "/games_db/RegisterUser.php?&nick_name=&avatar_id=0&user_id=" + id, token)
            .value("nick_name", ""),
        "Ada");

    // Through the balancer the writes are spread over all workers, and each is read back
    // through every worker.
    std::map<std::string, long> before;
    for (const auto& worker : workers_) before[worker] = Writes(worker);
    for (int i = 1; i <= 6; ++i) {
        ASSERT_EQ(setCoins(balancer_, 5000 + i), "success");
        for (const auto& worker : workers_) EXPECT_EQ(Coins(worker, id), std::to_string(5000 + i));
    }
    for (const auto& worker : workers_) EXPECT_GT(Writes(worker), before[worker]) << worker;

    // A worker killed outright: the balancer answers through the others, nothing is lost.
    ASSERT_EQ(kill(workerPids_[1], SIGKILL), 0);
    for (int i = 1; i <= 6; ++i) {
        ASSERT_EQ(setCoins(balancer_, 9000 + i), "success");
        EXPECT_EQ(Coins(workers_[0], id), std::to_string(9000 + i));
        EXPECT_EQ(Coins(workers_[2], id), std::to_string(9000 + i));
    }
}

}  // namespace
}  // namespace quorlan::backend
