#pragma once

// What every listener, session and room of one server shares: the settings, the counters,
// the lobby, the registry of open connections and logged-in users with the budgets of
// waiting logins, and the count of open sockets that decides when memory goes back to the
// system. Any thread may use it; the registry has its own mutex.

#include <spdlog/spdlog.h>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/common/Descriptors.h"
#include "services/common/MemoryReturn.h"
#include "services/rooms/Config.h"
#include "services/rooms/DirectoryLink.h"
#include "services/rooms/Lobby.h"
#include "services/rooms/Metrics.h"

namespace quorlan::rooms {

class Session;

struct Shared {
    // `eventLoops` are the server's event loops, one thread each; they outlive this.
    Shared(Config c, std::vector<boost::asio::io_context*> eventLoops)
        : config(std::move(c)), loops(std::move(eventLoops)), lobby(config.limits.maxRooms) {}

    Config config;
    std::vector<boost::asio::io_context*> loops;
    // The loop of the next accepted connection: they take turns.
    boost::asio::io_context& NextLoop() {
        return *loops[nextLoop.fetch_add(1, std::memory_order_relaxed) % loops.size()];
    }
    std::atomic<std::size_t> nextLoop{0};
    Metrics metrics;
    Lobby lobby;
    // The directory this node shares with the others; null when it runs alone. Set before
    // the first connection is accepted.
    std::unique_ptr<DirectoryLink> directory;
    std::atomic<bool> draining{false};

    std::mutex sessionsMutex;
    std::unordered_map<std::uint64_t, std::weak_ptr<Session>> sessions;
    std::uint64_t nextSessionId = 1;
    // Under sessionsMutex: connections not yet logged in by peer address, and the logged-in
    // connection of each user.
    std::unordered_map<std::string, std::size_t> pendingByAddress;
    std::unordered_map<std::string, std::weak_ptr<Session>> users;
    std::size_t loggedIn = 0;

    // Takes a pending-login slot for a new connection from `address`; returns why not when
    // there is none.
    std::optional<std::string> AdmitPending(const std::string& address) {
        std::lock_guard lock(sessionsMutex);
        const Limits& l = config.limits;
        if (loggedIn >= l.maxConnections) return "connection limit reached";
        if (static_cast<std::size_t>(metrics.pendingLogins.load()) >= l.maxPendingLogins) {
            return "too many connections waiting to log in";
        }
        auto& fromAddress = pendingByAddress[address];
        if (fromAddress >= l.maxPendingPerAddress) {
            return "too many connections from this address waiting to log in";
        }
        ++fromAddress;
        metrics.pendingLogins.fetch_add(1, std::memory_order_relaxed);
        return std::nullopt;
    }
    void ReleasePending(const std::string& address) {
        std::lock_guard lock(sessionsMutex);
        auto it = pendingByAddress.find(address);
        if (it != pendingByAddress.end() && --it->second == 0) pendingByAddress.erase(it);
        metrics.pendingLogins.fetch_sub(1, std::memory_order_relaxed);
    }

    // The sessions still alive, for shutdown.
    std::vector<std::shared_ptr<Session>> LiveSessions() {
        std::vector<std::shared_ptr<Session>> live;
        std::lock_guard lock(sessionsMutex);
        for (auto& [id, weak] : sessions) {
            if (auto s = weak.lock()) live.push_back(std::move(s));
        }
        return live;
    }

    // Open sockets, from accept to close: memory goes back to the system when they fall.
    std::atomic<std::int64_t> sockets{0};
    services::MemoryReturner memory;

    // Refusals under a flood come by the thousand; one line a second tells the story.
    void LogRefusal(const std::string& peer, const std::string& reason) {
        std::uint64_t suppressed = 0;
        {
            std::lock_guard lock(logMutex);
            if (!refusalLog.Allow(std::chrono::steady_clock::now(), suppressed)) return;
        }
        spdlog::warn("event=refused peer={} reason=\"{}\" suppressed={}", peer, reason, suppressed);
    }
    std::mutex logMutex;
    services::LogLimiter refusalLog;
};

// Counts one open socket for as long as it lives (moved from the HTTP gate to the session).
// It keeps the shared state alive: sessions still queued when the server is destroyed end
// with its I/O context, after the rest of the server.
class SocketToken {
 public:
    explicit SocketToken(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
        shared_->memory.OnConnections(shared_->sockets.fetch_add(1) + 1);
    }
    SocketToken(SocketToken&& other) noexcept = default;
    SocketToken& operator=(SocketToken&&) = delete;
    ~SocketToken() {
        if (shared_) shared_->memory.OnConnections(shared_->sockets.fetch_sub(1) - 1);
    }

 private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace quorlan::rooms
