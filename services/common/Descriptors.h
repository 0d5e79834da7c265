#pragma once

// File descriptors of a server: the open-file limit raised at start-up, and the accept
// loop's guard for a full descriptor table.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quorlan::services {

struct FileLimit {
    std::uint64_t before = 0;  // soft limit found at start-up
    std::uint64_t now = 0;     // soft limit after raising it
    std::uint64_t hard = 0;
};

// Raises the soft open-file limit to the hard limit, so that the service can hold as many
// connections as the system lets it.
FileLimit RaiseOpenFileLimit();

// When the process has no descriptor left, accept() fails at once with the connection
// still waiting, so a loop that retries immediately spins. The guard keeps one spare
// descriptor: on EMFILE or ENFILE it gives the spare up, accepts the waiting connections
// with it one by one and closes each at once (their clients see a clean close instead of a
// hang), takes the spare again and asks the loop to pause before accepting more; the pause
// doubles while the table stays full and starts over after the next successful accept. A
// connection is shed only while the table is still full: an error that descriptors freed
// since have made old news leaves the waiting connections to the accept loop.
class AcceptGuard {
 public:
    static constexpr std::chrono::milliseconds kFirstPause{10};
    static constexpr std::chrono::milliseconds kLongestPause{1000};
    static constexpr int kMostShedAtOnce = 1024;

    // `listenFd` is the listening socket; it is not owned. `shed` counts the connections
    // accepted and closed at once (a metric of the service), each before it is closed.
    AcceptGuard(int listenFd, std::atomic<std::uint64_t>& shed);
    ~AcceptGuard();
    AcceptGuard(const AcceptGuard&) = delete;
    AcceptGuard& operator=(const AcceptGuard&) = delete;

    // An accept failed with `error` (an errno value). Returns how long the loop waits
    // before its next accept: zero for errors that concern one connection only.
    std::chrono::milliseconds OnError(int error);
    void OnAccepted();

    static bool IsExhaustion(int error);

 private:
    int listenFd_;
    int spare_ = -1;
    std::chrono::milliseconds pause_{0};
    std::atomic<std::uint64_t>& shed_;
};

// Lets one log line of a kind through per interval and counts the ones held back, so that
// an error repeated thousands of times a second writes one line a second. Not thread-safe:
// each user keeps its own on its own strand or under its own lock.
class LogLimiter {
 public:
    using Clock = std::chrono::steady_clock;
    explicit LogLimiter(std::chrono::milliseconds interval = std::chrono::seconds(1))
        : interval_(interval) {}

    // True when a line may be written now; `suppressed` is then set to how many were held
    // back since the last line written.
    bool Allow(Clock::time_point now, std::uint64_t& suppressed);

 private:
    std::chrono::milliseconds interval_;
    bool any_ = false;
    Clock::time_point last_{};
    std::uint64_t held_ = 0;
};

}  // namespace quorlan::services
