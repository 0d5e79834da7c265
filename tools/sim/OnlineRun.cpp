/*
 * Plays online matches by starting one game process per seat and comparing the match logs they
 * leave behind. For each match, seat 0 creates a room, its output is polled for the room code, and
 * the other seats are started with that code. When all processes have exited cleanly, their logs
 * are reduced to comparable stories that must be equal and finish with an end event. Worker
 * threads take match numbers from a shared counter and add their results to one outcome under a
 * mutex.
 */
#include "tools/sim/OnlineRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "services/rooms/Ticket.h"

extern char** environ;

namespace sim {

namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as empty text, which suits the polling below: the log may not
// exist yet.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `played` excludes the other two flags, but `failed` and `desync` can both be set, for instance
// when one seat's log stops before the end. `events` adds up the log lines of all seats, so a
// match counts about once per seat.
struct MatchResult {
    bool played = false;
    bool failed = false;
    bool desync = false;
    long long events = 0;
};

// Meant for one match and one call of Run, since the process ids pile up in `pids_`. It keeps a
// reference to the settings, which must outlive it.
class MatchRun {
 public:
    MatchRun(const OnlineSettings& s, long long index) : s_(s), index_(index) {}

    MatchResult Run() {
        MatchResult r;
        // One deadline covers the whole match: with a limit of 60 s, a room code that takes 10 s
        // leaves 50 s for everything after it.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(s_.timeoutSeconds);
        pids_.push_back(Start(0, {"--online", "create"}));
        const std::optional<std::string> code = WaitForCode(0, deadline);
        if (code) {
            for (int seat = 1; seat < s_.seats; ++seat)
                pids_.push_back(Start(seat, {"--online", "join", "--room-code", *code}));
        }
        bool ok = code.has_value();
        for (pid_t pid : pids_) {
            // Called before `ok` is looked at, so that after one seat fails the remaining
            // processes are still waited for, or killed at the deadline, and not left running.
            const std::optional<int> status = WaitFor(pid, deadline);
            ok = ok && status && *status == 0;
        }
        std::vector<std::vector<std::string>> stories;
        for (int seat = 0; seat < s_.seats && ok; ++seat)
            stories.push_back(MatchStory(SeatDir(seat) / "match.jsonl", false, &r.events));
        for (const auto& story : stories) {
            // The search relies on the compact text that dump() writes, without spaces around the
            // colon.
            ok = ok && !story.empty() && story.back().find("\"ev\":\"end\"") != std::string::npos;
            if (!stories.empty() && story != stories.front()) r.desync = true;
        }
        r.failed = !ok;
        r.played = ok && !r.desync;
        if (r.failed)
            std::cerr << "online match " << index_ << " failed; see " << MatchDir() << "\n";
        if (r.desync) std::cerr << "online match " << index_ << ": records disagree\n";
        // A failed or disagreeing match keeps its folder, so its logs can be read afterwards.
        if (r.played) fs::remove_all(MatchDir());
        return r;
    }

 private:
    fs::path MatchDir() const { return s_.dir / ("match-" + std::to_string(index_)); }
    fs::path SeatDir(int seat) const { return MatchDir() / ("seat-" + std::to_string(seat)); }

    pid_t Start(int seat, std::vector<std::string> mode) {
        const fs::path home = SeatDir(seat);
        fs::create_directories(home);
        const std::string user = "sim-" + std::to_string(index_) + "-" + std::to_string(seat);
        const auto now =
            std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the game starts. The userID stays unique across matches for up to four seats: match 2
        // seat 3 gets 12, and match 3 seat 0 gets 13.
        std::ofstream(home / "identity.json") << nlohmann::json{
            {"userIdentifier", user},
            {"room_ticket", quorlan::rooms::SignTicket(s_.ticketSecret, user, now)},
            {"userID", static_cast<int>(index_ * 4 + seat + 1)},
            {"displayName", "Sim " + std::to_string(seat + 1)},
            {"avatarID", seat}}.dump();
        std::ofstream toml(home / "quorlan.toml");
        toml << "[rooms]\naddress = \"" << s_.roomsAddress << "\"\n";
        if (!s_.caFile.empty()) toml << "[tls]\nca_bundle = \"" << s_.caFile << "\"\n";
        // No backend or ad service: their addresses are refused at once.
        toml << "[backend]\nhost_address = \"https://127.0.0.1:1/games_db/\"\n"
             << "version_address = \"https://127.0.0.1:1/get_version.php?package=\"\n"
             << "[ads]\naddress = \"https://127.0.0.1:1/\"\n";
        // Closed by hand because `toml` lives until the function returns, while the child may read
        // the file as soon as it is spawned.
        toml.close();
        std::ofstream(home / "prefs.json") << R"({"coins": {"int": 100000000}})";
        std::vector<std::string> args = {s_.game,
                                         "--headless",
                                         "--speed",
                                         std::to_string(s_.speed),
                                         "--data-dir",
                                         home.string(),
                                         "--config",
                                         (home / "quorlan.toml").string(),
                                         "--identity",
                                         (home / "identity.json").string(),
                                         "--autoplay",
                                         "--seats",
                                         std::to_string(s_.seats),
                                         "--mode",
                                         s_.mode,
                                         "--match-log",
                                         (home / "match.jsonl").string()};
        args.insert(args.end(), mode.begin(), mode.end());
        return SpawnWithOutput(args, home / "out.log");
    }

    // Polls the creator's output every 20 ms until the code shows up. It gives up at the deadline
    // or as soon as the creator has exited.
    std::optional<std::string> WaitForCode(int seat,
                                           std::chrono::steady_clock::time_point deadline) {
        const std::regex re("private room code ([0-9]{7})");
        while (std::chrono::steady_clock::now() < deadline) {
            std::smatch m;
            const std::string out = ReadFile(SeatDir(seat) / "out.log");
            if (std::regex_search(out, m, re)) return m[1].str();
            int status = 0;
            if (waitpid(pids_[0], &status, WNOHANG) == pids_[0]) {
                // waitpid has already collected this process, and the system may reuse its id. The
                // -1 makes WaitFor skip it instead of waiting for, or killing, something else.
                pids_[0] = -1;
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    // Gives the exit code, or 128 for a process ended by a signal. Nothing comes back for one that
    // did not start or had to be killed at the deadline. The state is polled before the clock is
    // checked, so a process that has already finished still counts when the deadline has passed.
    static std::optional<int> WaitFor(pid_t pid, std::chrono::steady_clock::time_point deadline) {
        if (pid <= 0) return std::nullopt;
        while (true) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                // Collects the killed process, which would otherwise remain as a zombie.
                waitpid(pid, nullptr, 0);
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const OnlineSettings& s_;
    long long index_;
    std::vector<pid_t> pids_;
};

}  // namespace

// Starts `args[0]` with standard output and error both going to `output`, which is emptied first.
// Returns -1 when the start fails; otherwise the caller has to wait for the process. There is no
// PATH search, so `args[0]` must be a path to the program.
pid_t SpawnWithOutput(const std::vector<std::string>& args, const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The actions run in the order they were added, so descriptor 1 is already the file when 2 is
    // made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    // These pointers refer to the strings in `args`, which stay alive during the call; the array
    // must end with a null pointer.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Reduces a log to what the phones should agree on. A line
// {"ev":"roll","seat":0,"t":3.8,"value":6} becomes {"ev":"roll","seat":0,"value":6}, and dump()
// sorts the keys, so their order in the log makes no difference. A missing log gives an empty
// story.
std::vector<std::string> MatchStory(const fs::path& log, bool keepLeaves, long long* lines) {
    std::vector<std::string> story;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // Counts before any filtering, so dropped and unreadable lines are included, and adds to
        // the caller's total without resetting it.
        if (lines != nullptr) ++*lines;
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) {
            // Kept in the story, so that a damaged line shows up as a difference between seats.
            story.push_back("unreadable: " + line);
            continue;
        }
        if (!keepLeaves && j.value("ev", "") == "left") continue;
        j.erase("t");
        j.erase("seed");
        if (j.contains("seats"))
            for (auto& seat : j["seats"]) seat.erase("cpu");
        story.push_back(j.dump());
    }
    return story;
}

OnlineOutcome PlayOnline(const OnlineSettings& settings) {
    // The room service logs a reply to a closed socket, never a signal here.
    signal(SIGPIPE, SIG_IGN);
    const auto start = std::chrono::steady_clock::now();
    fs::create_directories(settings.dir);
    std::atomic<long long> next{0};
    OnlineOutcome out;
    std::mutex mutex;
    std::vector<std::thread> workers;
    // No more workers than matches: a concurrency of 8 with 3 matches starts 3 threads. With no
    // matches, the one worker finds nothing to do.
    const int threads = static_cast<int>(
        std::min<long long>(settings.concurrency, std::max<long long>(1, settings.matches)));
    for (int w = 0; w < threads; ++w) {
        workers.emplace_back([&] {
            // The atomic increment hands each match number to exactly one worker.
            for (long long m = next++; m < settings.matches; m = next++) {
                const MatchResult r = MatchRun(settings, m).Run();
                // Taken after the match has run, so the lock covers just the sums and matches can
                // overlap.
                std::lock_guard lock(mutex);
                out.played += r.played ? 1 : 0;
                out.failed += r.failed ? 1 : 0;
                out.desyncs += r.desync ? 1 : 0;
                out.events += r.events;
            }
        });
    }
    // The workers use locals of this function by reference, so they must be finished before the
    // totals are read and the function returns.
    for (std::thread& t : workers) t.join();
    out.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
}

}  // namespace sim
