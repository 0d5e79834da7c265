#pragma once

// The in-process room server that the session and room fuzz targets talk to, and what their
// seed corpus needs to know about it: the ticket secret and the fixed wall clock, so that the
// seeds' login tickets never expire.

#include <chrono>
#include <memory>

#include "services/rooms/Config.h"
#include "services/rooms/Server.h"

namespace quorlan::rooms::fuzz {

inline constexpr char kSecret[] = "fuzz-ticket-secret";
inline constexpr std::chrono::sys_seconds kNow{std::chrono::seconds(1'800'000'000)};
inline constexpr char kGameVersion[] = "1.2";

// Plain WebSockets on 127.0.0.1, one worker thread, limits that fuzz inputs can reach, rates
// high enough that only a flood trips them, and rooms removed as soon as they are empty.
inline Config FuzzConfig() {
    Config c;
    c.address = "127.0.0.1";
    c.port = 0;
    c.threads = 1;
    c.devPlainWs = true;
    c.ticketSecret = kSecret;
    c.wallClock = [] { return std::chrono::system_clock::time_point(kNow); };
    c.emptyRoomTtl = std::chrono::milliseconds(0);
    // The harness ends its stream without answering the server's close; waiting for the
    // answer would only slow every run that ends in a refusal.
    c.closeTimeout = std::chrono::milliseconds(1);
    c.limits.maxRooms = 64;
    c.limits.maxFrameBytes = 2048;
    c.limits.maxEventPayload = 256;
    c.limits.maxPlayers = 4;
    c.limits.sendQueueBytes = 64 * 1024;
    c.limits.operationsPerSecond = 1e6;
    c.limits.operationsBurst = 1e6;
    c.limits.eventsPerSecond = 1e6;
    c.limits.eventsBurst = 1e6;
    return c;
}

}  // namespace quorlan::rooms::fuzz
