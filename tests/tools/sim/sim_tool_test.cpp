// Runs the simulator program as a user would and checks its match record: every match
// starts and ends once, the events obey the rules a reader of the record relies on, and a
// seed replays the same matches.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct SimRun {
    int exitCode = -1;
    std::string output;
    std::vector<nlohmann::json> events;
    std::string logText;
};

SimRun Simulate(const std::string& args) {
    const fs::path log =
        fs::temp_directory_path() / ("quorlan-sim-test-" + std::to_string(::getpid()) + ".jsonl");
    SimRun run;
    const std::string command =
        std::string(QUORLAN_SIM) + " " + args + " --log " + log.string() + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        run.logText += line + "\n";
        run.events.push_back(nlohmann::json::parse(line));
    }
    fs::remove(log);
    return run;
}

}  // namespace

TEST(SimTool, RecordsFollowTheRulesForEverySeatCountAndMode) {
    // Seed 8 of two-seat Master ends as a draw: no pawn can move any more.
    const char* configs[] = {"--seats 2 --mode classic", "--seats 3 --mode quick",
                             "--seats 4 --mode master", "--seats 2 --mode master"};
    for (const char* config : configs) {
        SCOPED_TRACE(config);
        const SimRun run = Simulate(std::string("--matches 6 --seed 7 ") + config);
        ASSERT_EQ(run.exitCode, 0) << run.output;

        int starts = 0, ends = 0, draws = 0;
        std::size_t seats = 0;
        int prize = 0;
        std::map<int, std::vector<int>> unused;  // per seat: values rolled and not yet moved
        double lastT = 0;
        for (const auto& e : run.events) {
            const std::string ev = e.at("ev");
            if (ev == "start") {
                ++starts;
                seats = e.at("seats").size();
                prize = e.at("prize");
                unused.clear();
                lastT = 0;
                continue;
            }
            const double t = e.at("t");
            EXPECT_GE(t, lastT) << e.dump();  // time never runs backwards within a match
            lastT = t;
            if (ev == "roll") {
                const int v = e.at("value");
                EXPECT_TRUE(v >= 1 && v <= 6) << e.dump();
                unused[e.at("seat")].push_back(v);
            } else if (ev == "move" || ev == "unlock") {
                // A pawn only moves by a value its seat drew; leaving the yard takes a 6.
                const int value = ev == "unlock" ? 6 : e.at("value").template get<int>();
                auto& pool = unused[e.at("seat")];
                auto it = std::find(pool.begin(), pool.end(), value);
                ASSERT_NE(it, pool.end()) << e.dump();
                pool.erase(it);
            } else if (ev == "pass") {
                unused[e.at("seat")].clear();
            } else if (ev == "end") {
                ++ends;
                const auto ranking = e.at("ranking").template get<std::vector<int>>();
                const auto shares = e.at("shares").template get<std::vector<int>>();
                EXPECT_EQ(std::set<int>(ranking.begin(), ranking.end()).size(), ranking.size());
                EXPECT_LE(ranking.size(), seats);
                int paid = 0;
                for (int s : shares) paid += s;
                EXPECT_LE(paid, prize) << e.dump();
                if (e.contains("draw")) {
                    // Only a draw is marked, and nobody drawn is paid a share.
                    EXPECT_EQ(e.at("draw"), true) << e.dump();
                    EXPECT_EQ(shares.back(), 0) << e.dump();
                    ++draws;
                }
            }
        }
        EXPECT_EQ(starts, 6);
        EXPECT_EQ(ends, 6);
        EXPECT_NE(run.output.find("drawn             " + std::to_string(draws) + " "),
                  std::string::npos)
            << run.output;
        if (std::string(config) == "--seats 2 --mode master") {
            EXPECT_GT(draws, 0);
        }
    }
}

TEST(SimTool, SameSeedReplaysTheSameMatchesAndBadArgumentsAreRefused) {
    const SimRun a = Simulate("--matches 3 --seats 4 --seed 42");
    const SimRun b = Simulate("--matches 3 --seats 4 --seed 42");
    ASSERT_EQ(a.exitCode, 0) << a.output;
    EXPECT_EQ(a.logText, b.logText);
    EXPECT_NE(a.logText, Simulate("--matches 3 --seats 4 --seed 43").logText);
    // A drawn match is found at the same moment from the same state.
    const SimRun drawn = Simulate("--matches 1 --seats 2 --mode master --seed 8");
    ASSERT_FALSE(drawn.events.empty());
    EXPECT_EQ(drawn.events.back().value("draw", false), true) << drawn.logText;
    EXPECT_EQ(drawn.logText, Simulate("--matches 1 --seats 2 --mode master --seed 8").logText);

    EXPECT_NE(Simulate("--matches 1 --seats 5").exitCode, 0);
    EXPECT_NE(Simulate("--matches 1 --mode chess").exitCode, 0);
}
