// Whole online matches between separate game processes through a real quorlan-rooms on
// 127.0.0.1: every process plays its own seat with the computer (--autoplay) and writes its
// match record; the records of one match must tell the same story on every phone. A
// process killed mid-match is reported gone to the others, whose match goes on to the end.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "services/rooms/Ticket.h"
#include "tests/game/online/GameProcess.h"
#include "tools/sim/OnlineRun.h"

namespace {

namespace fs = std::filesystem;
using quorlan::testing::Process;
using quorlan::testing::ReadFile;
using quorlan::testing::WaitFor;
// Tickets are dated; the service checks them against its wall clock.
std::chrono::sys_seconds Now() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}
constexpr char kSecret[] = "online-play-test-secret";
// Game seconds per real second: fast enough for whole matches, and each process keeps its
// own pace, which the match messages must survive.
constexpr char kSpeed[] = "60";

// One phone's record as the simulator compares them, with the leaves kept.
std::vector<std::string> Story(const fs::path& log) {
    return sim::MatchStory(log, true);
}

class OnlinePlay : public ::testing::Test {
 protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quorlan_online_play_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        {
            std::ofstream secret(dir_ / "secret");
            secret << kSecret;
        }
        rooms_ = std::make_unique<Process>(
            std::vector<std::string>{QUORLAN_ROOMS, "--address", "127.0.0.1", "--port", "0",
                                     "--threads", "1", "--dev-plain-ws", "--ticket-secret-file",
                                     (dir_ / "secret").string()},
            dir_ / "rooms.log");
        ASSERT_TRUE(rooms_->started());
        auto port = rooms_->WaitForLine("event=listening .*port=([0-9]+)", 30);
        ASSERT_TRUE(port) << rooms_->Output();
        port_ = (*port)[1].str();
    }
    void TearDown() override {
        players_.clear();
        rooms_.reset();
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // A game process for player `n` with its own data folder, identity and settings.
    Process& Player(int n, std::vector<std::string> mode) {
        const fs::path home = dir_ / ("p" + std::to_string(n));
        fs::create_directories(home);
        const std::string user = "player-" + std::to_string(n);
        std::ofstream(home / "identity.json") << nlohmann::json{
            {"userIdentifier", user},
            {"room_ticket", quorlan::rooms::SignTicket(kSecret, user, Now())},
            {"userID", 500 + n},
            {"displayName", "Player " + std::to_string(n)},
            {"avatarID", n},
            {"countryCode", "PT"}}.dump();
        // No backend or ad service here: their addresses are refused at once.
        std::ofstream(home / "quorlan.toml")
            << "[rooms]\naddress = \"ws://127.0.0.1:" << port_
            << "/\"\n[match]\nrandom_search_timeout = 600\n"
            << "[backend]\nhost_address = \"https://127.0.0.1:1/games_db/\"\n"
            << "version_address = \"https://127.0.0.1:1/get_version.php?package=\"\n"
            << "[ads]\naddress = \"https://127.0.0.1:1/\"\n";
        // Enough coins for the smallest stake.
        std::ofstream(home / "prefs.json") << R"({"coins": {"int": 100000}})";
        std::vector<std::string> args = {QUORLAN,
                                         "--headless",
                                         "--speed",
                                         kSpeed,
                                         "--data-dir",
                                         home.string(),
                                         "--config",
                                         (home / "quorlan.toml").string(),
                                         "--identity",
                                         (home / "identity.json").string(),
                                         "--autoplay",
                                         "--match-log",
                                         (home / "match.jsonl").string()};
        args.insert(args.end(), mode.begin(), mode.end());
        players_.push_back(std::make_unique<Process>(args, home / "out.log"));
        EXPECT_TRUE(players_.back()->started());
        return *players_.back();
    }
    fs::path MatchLog(int n) const { return dir_ / ("p" + std::to_string(n)) / "match.jsonl"; }

    // Waits until every game process has ended, or one has failed (the others are then
    // stopped). True when all ended well.
    bool AllEnded() {
        bool failed = false;
        WaitFor(
            [&] {
                bool all = true;
                for (auto& p : players_) {
                    if (p->killed()) continue;
                    if (!p->Exited()) {
                        all = false;
                    } else if (p->Wait(0) != 0) {
                        failed = true;
                    }
                }
                return all || failed;
            },
            300);
        for (auto& p : players_) {
            if (!p->killed() && p->Wait(0) != 0) ADD_FAILURE() << p->Output();
        }
        return !failed;
    }

    // Every process ends by itself, and all records tell one story up to the end.
    void ExpectOneStory(const std::vector<int>& players) {
        ASSERT_TRUE(AllEnded());
        const std::vector<std::string> first = Story(MatchLog(players.front()));
        ASSERT_FALSE(first.empty());
        EXPECT_NE(first.back().find("\"ev\":\"end\""), std::string::npos) << first.back();
        for (int n : players) {
            EXPECT_EQ(Story(MatchLog(n)), first) << "player " << n << "'s record differs";
        }
    }

    fs::path dir_;
    std::string port_;
    std::unique_ptr<Process> rooms_;
    std::vector<std::unique_ptr<Process>> players_;
};

constexpr char kJoined[] = "joined room";
// Both phones seeded alike: this two-seat Master match gets stuck before any capture.
constexpr char kDrawSeed[] = "8";

TEST_F(OnlinePlay, TwoRandomPlayersFindEachOtherAndPlayOneMatch) {
    Process& first = Player(1, {"--online", "random", "--seats", "2"});
    // The second searches once the first waits in its room, so they meet there.
    ASSERT_TRUE(first.WaitForLine(kJoined, 60)) << first.Output();
    Player(2, {"--online", "random", "--seats", "2"});
    ExpectOneStory({1, 2});
    const std::string story = ReadFile(MatchLog(1));
    EXPECT_NE(story.find("\"seats\":[{\"color\":\"RED\""), std::string::npos) << story;
}

// A two-seat Master match in which every pawn got stuck on its last track square before a
// capture: both phones find the draw at the same move, record it alike, and each hands its
// own player's entry fee back, so both balances end where they began.
TEST_F(OnlinePlay, AMasterMatchNoPawnCanEndIsADrawOnBothPhones) {
    const std::vector<std::string> mode = {"--online", "random", "--seats", "2",
                                           "--mode",   "master", "--seed",  kDrawSeed};
    Process& first = Player(1, mode);
    ASSERT_TRUE(first.WaitForLine(kJoined, 60)) << first.Output();
    Player(2, mode);
    ExpectOneStory({1, 2});
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        const std::vector<std::string> story = Story(MatchLog(n));
        ASSERT_FALSE(story.empty());
        EXPECT_NE(story.back().find("\"draw\":true"), std::string::npos) << story.back();
        const auto prefs = nlohmann::json::parse(
            ReadFile(dir_ / ("p" + std::to_string(n)) / "prefs.json"), nullptr, false);
        ASSERT_FALSE(prefs.is_discarded());
        EXPECT_EQ(prefs["coins"]["int"], 100000) << "the fee went and came back";
    }
}

TEST_F(OnlinePlay, FourFriendsPlayAPrivateRoomInTheCreatorsMode) {
    Process& creator = Player(1, {"--online", "create", "--mode", "quick"});
    auto code = creator.WaitForLine("private room code ([0-9]{7})", 60);
    ASSERT_TRUE(code) << creator.Output();
    const std::string roomCode = (*code)[1].str();
    EXPECT_EQ(roomCode.back(), '0') << "the code ends in the stake index";
    for (int n = 2; n <= 4; ++n) Player(n, {"--online", "join", "--room-code", roomCode});
    ExpectOneStory({1, 2, 3, 4});
    for (int n = 1; n <= 4; ++n) {
        EXPECT_NE(ReadFile(MatchLog(n)).find("\"mode\":\"Quick\""), std::string::npos)
            << "player " << n << " plays the creator's mode";
    }
}

TEST_F(OnlinePlay, AKilledPlayerIsMarkedLeftAndTheOthersFinish) {
    // Classic, so that nobody has finished when the third player is killed a few turns in
    // and the two others play on to a real end.
    const std::vector<std::string> mode = {"--online", "random", "--seats", "3"};
    Process& first = Player(1, mode);
    ASSERT_TRUE(first.WaitForLine(kJoined, 60)) << first.Output();
    Process& second = Player(2, mode);
    ASSERT_TRUE(second.WaitForLine(kJoined, 60)) << second.Output();
    Process& third = Player(3, mode);
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string log = ReadFile(MatchLog(3));
            return std::count(log.begin(), log.end(), '\n') >= 12 || third.Exited();
        },
        120));
    third.Kill();
    ASSERT_TRUE(AllEnded());
    for (int n : {1, 2}) {
        EXPECT_NE(players_[static_cast<std::size_t>(n - 1)]->Output().find("player left: player-3"),
                  std::string::npos);
    }
    // The leave reaches each phone at its own point of the turn under way (the acting
    // phone has done more of it than the others have seen), so the "left" line may stand
    // a few lines apart; everything else is one story to the end.
    std::vector<std::string> stories[2];
    for (int i = 0; i < 2; ++i) {
        for (const std::string& line : Story(MatchLog(i + 1))) {
            if (line.find("\"ev\":\"left\"") == std::string::npos) {
                stories[i].push_back(line);
            } else {
                EXPECT_EQ(line, R"({"ev":"left","seat":2})");
            }
        }
        ASSERT_FALSE(stories[i].empty());
        EXPECT_NE(stories[i].back().find("\"ev\":\"end\""), std::string::npos);
        EXPECT_EQ(Story(MatchLog(i + 1)).size(), stories[i].size() + 1) << "one leave";
    }
    EXPECT_EQ(stories[0], stories[1]);
}

// The room service dies mid-match: every phone tells its player that the connection is
// lost and stops its match there, without results. The entry fee was taken once, at the
// start, and nobody is paid for a match that never ended. A scripted run has nobody to
// take the way home, so it ends and reports the lost room.
TEST_F(OnlinePlay, ADeadRoomServiceEndsEveryMatchWithoutResultsOrPrize) {
    constexpr int kSmallestStake = 2000;  // the first of the built-in stakes
    const std::vector<std::string> mode = {"--online", "random", "--seats", "2"};
    Process& first = Player(1, mode);
    ASSERT_TRUE(first.WaitForLine(kJoined, 60)) << first.Output();
    Process& second = Player(2, mode);
    const auto lines = [&](int n) {
        const std::string log = ReadFile(MatchLog(n));
        return std::count(log.begin(), log.end(), '\n');
    };
    ASSERT_TRUE(WaitFor(
        [&] { return (lines(1) >= 8 && lines(2) >= 8) || first.Exited() || second.Exited(); },
        120));
    ASSERT_FALSE(first.Exited() || second.Exited()) << first.Output() << second.Output();
    rooms_->Kill();
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        Process& p = *players_[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(p.Wait(60), std::optional<int>(1)) << p.Output();
        EXPECT_NE(p.Output().find("the room of the match is lost"), std::string::npos);
        for (const std::string& line : Story(MatchLog(n)))
            EXPECT_EQ(line.find("\"ev\":\"end\""), std::string::npos) << line;
        const auto prefs = nlohmann::json::parse(
            ReadFile(dir_ / ("p" + std::to_string(n)) / "prefs.json"), nullptr, false);
        ASSERT_FALSE(prefs.is_discarded());
        EXPECT_EQ(prefs["coins"]["int"], 100000 - kSmallestStake) << "charged once, paid nothing";
    }
}

TEST_F(OnlinePlay, TheSimulatorPlaysOnlineMatchesAndComparesTheirRecords) {
    Process sim({QUORLAN_SIM,
                 "--online",
                 "--rooms",
                 "ws://127.0.0.1:" + port_ + "/",
                 "--ticket-secret-file",
                 (dir_ / "secret").string(),
                 "--game",
                 QUORLAN,
                 "--dir",
                 (dir_ / "sim").string(),
                 "--matches",
                 "3",
                 "--seats",
                 "2",
                 "--mode",
                 "quick",
                 "--concurrency",
                 "3",
                 "--speed",
                 kSpeed},
                dir_ / "sim.log");
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(sim.Wait(300), 0) << sim.Output();
    EXPECT_NE(sim.Output().find("3 played, 0 failed, 0 with records that disagree"),
              std::string::npos)
        << sim.Output();
}

}  // namespace
