#pragma once

// A game program (or a service) started as a child process for tests that play through
// separate processes: its output goes to a file the test reads, and a waiting test checks
// the file or the process every 20 ms until what it waits for is there.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/sim/OnlineRun.h"

namespace quorlan::testing {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits (checking every 20 ms) until `done` holds; false after `seconds`.
inline bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A child process with its output in a file.
class Process {
 public:
    Process(const std::vector<std::string>& args, const fs::path& output)
        : output_(output), pid_(sim::SpawnWithOutput(args, output)) {}
    ~Process() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    std::string Output() const { return ReadFile(output_); }
    // The first match of `pattern` in the output, once it is there.
    std::optional<std::smatch> WaitForLine(const std::string& pattern, int seconds) {
        const std::regex re(pattern);
        std::smatch m;
        std::string text;
        const bool found = WaitFor(
            [&] {
                text = Output();
                return std::regex_search(text, m, re) || Exited();
            },
            seconds);
        text = Output();
        if (!found || !std::regex_search(text, m, re)) return std::nullopt;
        // Keep the text the match points into.
        kept_ = std::move(text);
        std::regex_search(kept_, m, re);
        return m;
    }
    bool Exited() {
        if (exited_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return exited_;
    }
    // Waits for the end; the exit code, or nothing after `seconds`.
    std::optional<int> Wait(int seconds) {
        if (!WaitFor([&] { return Exited(); }, seconds)) return std::nullopt;
        return code_;
    }
    void Kill() {
        killed_ = true;
        ::kill(pid_, SIGKILL);
        Wait(30);
    }
    bool killed() const { return killed_; }

 private:
    fs::path output_;
    pid_t pid_ = -1;
    bool exited_ = false;
    bool killed_ = false;
    int code_ = -1;
    std::string kept_;
};

}  // namespace quorlan::testing
