// quorlan-sim: plays whole matches between computer seats and prints a summary.
//
//   quorlan-sim --matches N --seats 2|3|4 --mode classic|master|quick --seed S
//               [--log FILE] [--jobs J] [--fps F] [--prize P] [--max-game-seconds T]
//
// Frames are simulated at F a second (30 unless told) while a pawn walks; in between, the
// clock jumps to the next due call.
// Match m is played with the seed S + m, so any match of a run can be replayed alone.
// With --jobs the matches are split into J contiguous ranges, each played by its own
// process; the log keeps the match order. Exits with 1 when a match does not end within
// the game-time bound, 2 on bad arguments or an unwritable log.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "engine/log/Log.h"
#include "tools/sim/OnlineRun.h"
#include "tools/sim/Simulator.h"

namespace {

// Sums over a range of matches. A worker process sends this struct to its parent as raw bytes
// through a pipe, so it must hold plain numbers only; a string or pointer would mean nothing on
// the other side.
struct Totals {
    long long matches = 0;
    long long failed = 0;
    long long drawn = 0;
    long long turns = 0;
    long long moves = 0;
    long long captures = 0;
    long long frames = 0;
    double gameSeconds = 0;
};

// Plays matches `first` to `first + count - 1` one after another. `m` is the index within the
// whole run, not within the range, so seeds and messages are the same however the run is split
// into jobs.
Totals PlayRange(const sim::MatchSettings& base, long long first, long long count,
                 std::ostream* log) {
    Totals t;
    for (long long m = first; m < first + count; ++m) {
        sim::MatchSettings s = base;
        // With --seed 100, match 7 gets seed 107, and --seed 107 --matches 1 plays it again.
        s.seed = base.seed + static_cast<std::uint64_t>(m);
        const sim::MatchOutcome o = sim::PlayMatch(s, log);
        ++t.matches;
        if (!o.ended) {
            // A match that ran out of time still adds its turns, moves and frames below, so the
            // averages include it.
            ++t.failed;
            std::cerr << "match " << m << " (seed " << s.seed << ") did not end within "
                      << base.maxGameSeconds << " s of game time\n";
        }
        if (o.draw) ++t.drawn;
        t.turns += o.turns;
        t.moves += o.moves;
        t.captures += o.captures;
        t.frames += o.frames;
        t.gameSeconds += o.gameSeconds;
    }
    return t;
}

void Add(Totals& a, const Totals& b) {
    a.matches += b.matches;
    a.failed += b.failed;
    a.drawn += b.drawn;
    a.turns += b.turns;
    a.moves += b.moves;
    a.captures += b.captures;
    a.frames += b.frames;
    a.gameSeconds += b.gameSeconds;
}

// Returns false when `from` cannot be opened or `to` is in a failed state afterwards. Inserting an
// empty buffer also sets the fail bit, so an empty `from` counts as a failure.
bool AppendFile(const std::filesystem::path& from, std::ofstream& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    to << in.rdbuf();
    return static_cast<bool>(to);
}

// CPU seconds used by this process and its finished children.
double CpuSeconds() {
    auto seconds = [](const rusage& u) {
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return seconds(self) + seconds(children);
}

}  // namespace

// Parses the options, then either hands the run to PlayOnline and returns, or plays the matches
// here, directly or in forked workers, and prints the summary.
int main(int argc, char** argv) {
    CLI::App app{"Plays whole Ludo matches between computer seats, as fast as the CPU allows."};
    long long matches = 100;
    int seats = 4;
    std::string mode = "classic";
    std::uint64_t seed = 1;
    std::string logPath;
    int jobs = 1;
    int prize = 100;
    double bound = 36000;
    double fps = 30;
    app.add_option("--matches", matches, "number of matches")->check(CLI::Range(1LL, 100000000LL));
    app.add_option("--seats", seats, "seats per match")->check(CLI::Range(2, 4));
    app.add_option("--mode", mode, "rule variant")
        ->check(CLI::IsMember({"classic", "master", "quick"}, CLI::ignore_case));
    app.add_option("--seed", seed, "seed of the first match; match m uses seed + m");
    app.add_option("--log", logPath, "write one JSON object a line for every event");
    app.add_option("--jobs", jobs, "processes playing in parallel")->check(CLI::Range(1, 256));
    app.add_option("--prize", prize, "prize of every match, in coins")
        ->check(CLI::Range(0, 1000000000));
    app.add_option("--fps", fps, "frames per game second while something moves")
        ->check(CLI::Range(1.0, 1000.0));
    app.add_option("--max-game-seconds", bound, "game time after which a match has failed")
        ->check(CLI::PositiveNumber);
    bool online = false;
    sim::OnlineSettings net;
    std::string secretFile;
    // The options below that need this flag are rejected without it. The reverse, which options
    // --online itself requires, is checked by hand after parsing.
    auto* onlineFlag =
        app.add_flag("--online", online,
                     "play through a running quorlan-rooms, every seat its own game process");
    app.add_option("--rooms", net.roomsAddress, "the room service, ws://host:port/ or wss://...")
        ->needs(onlineFlag);
    app.add_option("--ca", net.caFile, "CA file of a wss:// room service")->needs(onlineFlag);
    app.add_option("--ticket-secret-file", secretFile,
                   "file holding the secret the room service checks login tickets with")
        ->needs(onlineFlag);
    app.add_option("--game", net.game, "the quorlan program (default: the build's)")
        ->needs(onlineFlag);
    app.add_option("--dir", net.dir, "folder for the seats' data and records")->needs(onlineFlag);
    app.add_option("--concurrency", net.concurrency, "online matches played at once")
        ->check(CLI::Range(1, 2000))
        ->needs(onlineFlag);
    app.add_option("--speed", net.speed, "game seconds per real second in each seat's process")
        ->check(CLI::Range(1.0, 1000.0))
        ->needs(onlineFlag);
    app.add_option("--timeout", net.timeoutSeconds, "real seconds after which a match has failed")
        ->check(CLI::Range(10, 86400))
        ->needs(onlineFlag);
    // Returns from main with the library's own exit code on a bad argument, and also after --help.
    CLI11_PARSE(app, argc, argv);
    engine::log::SetLevel("warn");

    if (online) {
        if (net.roomsAddress.empty() || secretFile.empty()) {
            std::cerr << "--online needs --rooms and --ticket-secret-file\n";
            return 2;
        }
        std::ifstream secret(secretFile);
        // Only the first line is used, without its newline. A missing file and an empty first line
        // both leave the string empty and end in the same error.
        std::getline(secret, net.ticketSecret);
        if (net.ticketSecret.empty()) {
            std::cerr << "cannot read a ticket secret from " << secretFile << "\n";
            return 2;
        }
        // A program at /b/tools/sim/quorlan-sim gives /b/quorlan. Going through /proc/self/exe
        // makes this independent of the working directory.
        if (net.game.empty()) {
            // The build puts quorlan two folders above tools/sim.
            net.game =
                (std::filesystem::canonical("/proc/self/exe").parent_path() / "../../quorlan")
                    .lexically_normal()
                    .string();
        }
        // The process id keeps runs started side by side in separate folders.
        if (net.dir.empty())
            net.dir = std::filesystem::temp_directory_path() /
                      ("quorlan-sim-online-" + std::to_string(getpid()));
        // Only these three of the general options reach an online run; --seed, --log, --jobs,
        // --prize, --fps and --max-game-seconds have no effect on it.
        net.matches = matches;
        net.seats = seats;
        net.mode = mode;
        const sim::OnlineOutcome o = sim::PlayOnline(net);
        std::printf("online matches    %lld played, %lld failed, %lld with records that disagree\n",
                    o.played, o.failed, o.desyncs);
        std::printf("seats, mode       %d, %s, %d at once\n", seats, mode.c_str(), net.concurrency);
        std::printf("events            %lld in %.1f s (%.0f recorded events/s across the seats)\n",
                    o.events, o.wallSeconds, static_cast<double>(o.events) / o.wallSeconds);
        // The records stay on disk when some match was not played to its end. Otherwise the whole
        // folder goes, including one named with --dir.
        if (o.played == matches) std::filesystem::remove_all(net.dir);
        return o.failed > 0 || o.desyncs > 0 ? 1 : 0;
    }

    sim::MatchSettings settings;
    settings.seed = seed;
    settings.seats = seats;
    settings.mode = game::ParseGameMode(mode).value_or(game::GameMode::Classic);
    settings.prize = prize;
    settings.maxGameSeconds = bound;
    settings.frameSeconds = static_cast<float>(1.0 / fps);

    std::ofstream log;
    if (!logPath.empty()) {
        // Opened before any match is played, so an unwritable path ends the run at once.
        log.open(logPath, std::ios::binary | std::ios::trunc);
        if (!log) {
            std::cerr << "cannot write the log " << logPath << "\n";
            return 2;
        }
    }
    // Gives every worker at least one match. The cast cannot overflow, since `matches` is below
    // `jobs` here, which is at most 256.
    if (jobs > matches) jobs = static_cast<int>(matches);

    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    Totals totals;
    if (jobs == 1) {
        totals = PlayRange(settings, 0, matches, logPath.empty() ? nullptr : &log);
    } else {
        // The parent's hold on one worker: the process to wait for, the read end of its pipe, and
        // its log part, empty when no log was asked for.
        struct Child {
            pid_t pid;
            int pipe;
            std::filesystem::path part;
        };
        std::vector<Child> children;
        for (int j = 0; j < jobs; ++j) {
            // Both bounds use the same rounding, so ranges meet without gap or overlap: 10 matches
            // over 4 jobs start at 0, 2, 5 and 7 and hold 2, 3, 2 and 3.
            const long long first = matches * j / jobs;
            const long long count = matches * (j + 1) / jobs - first;
            int fds[2];
            if (pipe(fds) != 0) {
                std::perror("pipe");
                return 2;
            }
            std::filesystem::path part;
            if (!logPath.empty()) part = logPath + ".part" + std::to_string(j);
            // Text still buffered at the fork would be copied into the child.
            std::cout.flush();
            const pid_t pid = fork();
            if (pid < 0) {
                std::perror("fork");
                return 2;
            }
            if (pid == 0) {
                close(fds[0]);
                std::ofstream partLog;
                if (!part.empty()) partLog.open(part, std::ios::binary | std::ios::trunc);
                const Totals t =
                    PlayRange(settings, first, count, part.empty() ? nullptr : &partLog);
                // Must be closed by hand, as _exit below runs no destructors and buffered lines
                // would be lost.
                partLog.close();
                // The struct is small enough for the pipe to take in one piece, so a worker can
                // finish without waiting for the parent to read.
                const bool written = write(fds[1], &t, sizeof t) == static_cast<ssize_t>(sizeof t);
                close(fds[1]);
                // Leaves without flushing or destroying the streams inherited from the parent,
                // `log` among them.
                _exit(written ? 0 : 3);
            }
            // While the parent held this write end, reading from a worker that died early would
            // block forever instead of reporting the end of the pipe.
            close(fds[1]);
            children.push_back({pid, fds[0], part});
        }
        bool childFailed = false;
        // Workers are collected in the order they were started, not the order they finish, which
        // is what keeps the joined log in match order.
        for (const Child& c : children) {
            Totals t;
            const bool got = read(c.pipe, &t, sizeof t) == static_cast<ssize_t>(sizeof t);
            close(c.pipe);
            int status = 0;
            // Waiting also adds the worker's CPU time to what RUSAGE_CHILDREN reports, so `cpu`
            // has to be computed after this loop.
            waitpid(c.pid, &status, 0);
            if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::cerr << "a simulation process failed\n";
                childFailed = true;
                // The remaining workers are still waited for. This worker's part file is left in
                // place.
                continue;
            }
            Add(totals, t);
            if (!c.part.empty()) {
                if (!AppendFile(c.part, log)) childFailed = true;
                std::error_code ec;
                // The error code overload does not throw, so a part that cannot be deleted does
                // not stop the run.
                std::filesystem::remove(c.part, ec);
            }
        }
        // No summary is printed from incomplete totals.
        if (childFailed) return 2;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = CpuSeconds() - cpuStart;
    if (log.is_open()) {
        // Write errors may only show once the buffer is flushed, so the stream is tested
        // afterwards.
        log.flush();
        if (!log) {
            std::cerr << "writing the log " << logPath << " failed\n";
            return 2;
        }
    }

    // At least 1, because --matches starts at 1 and failed matches are counted too, so the
    // divisions below are defined.
    const double n = static_cast<double>(totals.matches);
    std::printf("matches           %lld (%lld did not end)\n", totals.matches, totals.failed);
    std::printf("seats, mode       %d, %s\n", seats,
                std::string(game::ToString(settings.mode)).c_str());
    std::printf("drawn             %lld (%.1f %%)\n", totals.drawn,
                100.0 * static_cast<double>(totals.drawn) / n);
    std::printf("turns per match   %.1f\n", static_cast<double>(totals.turns) / n);
    std::printf("moves per match   %.1f\n", static_cast<double>(totals.moves) / n);
    std::printf("captures          %lld (%.1f per match)\n", totals.captures,
                static_cast<double>(totals.captures) / n);
    std::printf("game time         %.0f s per match\n", totals.gameSeconds / n);
    std::printf("frames per match  %.0f\n", static_cast<double>(totals.frames) / n);
    std::printf("wall time         %.3f s with %d job(s)\n", wall, jobs);
    // For example, 1000 matches in 10 s of wall time and 40 s of CPU time print 100.0 per second
    // and 25.0 per core-second.
    std::printf("matches per second %.1f (%.1f per core-second)\n", n / wall, n / cpu);
    return totals.failed > 0 ? 1 : 0;
}
