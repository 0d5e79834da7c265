#pragma once

// Settings of the room service: a TOML file, then command-line overrides. Every limit that
// protects the service from its clients lives here so an operator can tune it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorlan::rooms {

struct Limits {
    std::size_t maxConnections = 10000;  // logged-in connections
    // Connections that have not logged in yet have a budget of their own, and one address
    // may hold only a few of them, so a flood of connections that never log in can neither
    // starve logged-in players nor the logins of players elsewhere.
    std::size_t maxPendingLogins = 1000;
    std::size_t maxPendingPerAddress = 16;
    std::size_t maxRooms = 5000;
    std::size_t maxFrameBytes = 8192;    // whole WebSocket message, envelope included
    std::size_t maxEventPayload = 1024;  // bytes of one event's payload
    std::uint32_t maxPlayers = 16;       // upper bound of a room's maximum players
    std::size_t sendQueueBytes = 256 * 1024;
    double eventsPerSecond = 60;
    double eventsBurst = 120;
    double operationsPerSecond = 10;
    double operationsBurst = 20;
};

// Where the room directory of several nodes lives.
struct RedisAddress {
    std::string host = "127.0.0.1";
    std::uint16_t port = 6379;
    int database = 0;
    std::string password;  // AUTH when not empty
};

// Parses "redis://[:password@]host[:port][/database]"; the error names what is wrong.
std::optional<std::string> ParseRedisUrl(const std::string& url, RedisAddress& address);

struct Config {
    std::string address = "0.0.0.0";
    std::uint16_t port = 9443;
    unsigned threads = 0;  // 0: one per hardware thread
    bool devPlainWs = false;
    std::string certFile;
    std::string keyFile;
    std::string ticketSecret;
    std::string region = "asia";
    bool metricsPublic = false;  // false: /metrics answers loopback peers only
    std::string logLevel = "info";
    Limits limits;
    std::chrono::milliseconds loginTimeout{10000};
    std::chrono::milliseconds idleTimeout{60000};
    std::chrono::milliseconds emptyRoomTtl{3000};
    std::chrono::milliseconds drainTimeout{5000};
    // Time a client has to answer the server's close before its socket is dropped.
    std::chrono::milliseconds closeTimeout{2000};
    // Login tickets older than this are refused, and so are tickets dated further ahead of
    // this service's clock than the skew allows.
    std::chrono::seconds ticketMaxAge{24 * 60 * 60};
    std::chrono::seconds ticketMaxSkew{60};
    // Several nodes: the room directory they share (empty: this node alone, with the
    // in-process lobby), this node's name in it, and the address clients are sent to when
    // their room lives here (the port 0 takes the listening port).
    std::string redisUrl;
    std::string nodeId;  // empty: advertised address and port
    std::string advertisedAddress;
    std::uint16_t advertisedPort = 0;
    // Time to live of the node's heartbeat and of its rooms' entries (renewed every third of
    // it), and the longest a directory call may take.
    std::chrono::milliseconds directoryTtl{10000};
    std::chrono::milliseconds directoryTimeout{1000};
    // How long the seat a redirect names waits for its user to arrive at the owning node.
    std::chrono::milliseconds seatHold{5000};
    // The wall clock that login tickets are checked against; empty means the system clock.
    // Tests set a fixed one.
    std::function<std::chrono::system_clock::time_point()> wallClock;
};

// Reads the TOML text into `config` (keys absent from the text keep their value). Throws
// services::ConfigError for a parse error, an unknown key or a value of the wrong type or
// range.
void ApplyToml(Config& config, const std::string& tomlText);

// Checks what the service needs to start: a ticket secret, certificates unless plain
// WebSockets are allowed, sane limits. Throws services::ConfigError naming the problem.
void Validate(const Config& config);

}  // namespace quorlan::rooms
