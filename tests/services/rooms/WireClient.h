#pragma once

// A bare protocol client for tests: speaks envelopes over a plain WebSocket on 127.0.0.1,
// keeps every envelope it receives, and can send frames the real client never would.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rooms.pb.h"
#include "tests/services/backend/TestSupport.h"

namespace quorlan::rooms::testing {

namespace wire = ::quorlan::rooms::v1;

// The wall-clock time of the test servers: tickets the tests sign are issued at it.
inline constexpr std::chrono::sys_seconds kTicketTime{std::chrono::seconds(1'800'000'000)};

class WireClient {
 public:
    // `receiveBuffer` > 0 shrinks the socket's receive buffer, for a client that lags;
    // `from` is the loopback address to connect from (127.0.0.1 when empty).
    explicit WireClient(std::uint16_t port, int receiveBuffer = 0, const std::string& from = "");
    // Stops taking frames off the socket (a client too slow to read).
    void PauseReading();
    // Takes frames off the socket again after PauseReading, with a full-size receive buffer.
    void ResumeReading();
    ~WireClient();

    void Send(const wire::ClientEnvelope& envelope);
    void SendRaw(const std::string& bytes, bool binary = true);

    // Waits (up to a few seconds) for the next envelope with this body, skipping others.
    std::optional<wire::ServerEnvelope> WaitFor(wire::ServerEnvelope::BodyCase body);
    // Waits (up to a few seconds) for the answer to a room operation: the RoomJoined or
    // OperationFailed that repeats `requestId`, wherever it is among what was received.
    std::optional<wire::ServerEnvelope> WaitForAnswer(std::uint32_t requestId);
    // Waits for the connection to end; true when it did.
    bool WaitClosed();
    // Makes the next WaitFor search from the first envelope received again.
    void Rewind();
    // Waits until the server has pinged this client `count` times; false if it closed first.
    bool WaitForPings(int count);
    bool Closed();
    std::uint16_t CloseCode();
    // Everything received so far, in order.
    std::vector<wire::ServerEnvelope> Received();
    // Round trip: returns when the server has answered a ping sent now.
    bool Ping();

    // Convenience: login with a ticket signed by `secret` at kTicketTime; true when accepted.
    bool Login(const std::string& userId, const std::string& secret,
               const std::string& version = "1.2");

 private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

using ::quorlan::backend::testing::Eventually;

// One plain HTTP GET on 127.0.0.1; returns the status code and the body.
std::pair<int, std::string> HttpGet(std::uint16_t port, const std::string& target);

// Builders of common envelopes.
wire::PropertyValue U8(std::uint32_t v);
wire::PropertyValue I32(std::int32_t v);
wire::ClientEnvelope LoginEnvelope(const std::string& userId, const std::string& ticket,
                                   const std::string& version = "1.2");
wire::RoomOptions GameOptions(std::uint32_t players, std::int32_t mode, bool visible);
wire::ClientEnvelope Create(std::uint32_t id, const std::string& name, const wire::RoomOptions& o);
wire::ClientEnvelope Join(std::uint32_t id, const std::string& name);
wire::ClientEnvelope JoinOrCreate(std::uint32_t id, const std::string& name,
                                  const wire::RoomOptions& o);
wire::ClientEnvelope JoinRandom(std::uint32_t id, std::uint32_t players, std::int32_t mode);
wire::ClientEnvelope Event(std::uint32_t code, const std::string& payload, bool reliable = true);
wire::ClientEnvelope Leave(bool inactive);

}  // namespace quorlan::rooms::testing
