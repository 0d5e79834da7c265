#pragma once

// Counters of the running service, updated from any thread without locks and printed in the
// Prometheus text format at /metrics.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace quorlan::rooms {

// Relay latencies in microseconds: 10 µs steps up to 10 ms, then 1 ms steps up to 1 s.
class LatencyHistogram {
 public:
    void Record(std::chrono::nanoseconds latency);
    // The latency below which `fraction` of the recorded ones fall (upper bucket edge), in µs.
    double QuantileMicros(double fraction) const;
    std::uint64_t Count() const;

 private:
    static constexpr std::size_t kFine = 1000;
    static constexpr std::size_t kCoarse = 990;
    std::array<std::atomic<std::uint64_t>, kFine + kCoarse> buckets_{};
};

struct Metrics {
    std::atomic<std::int64_t> connections{0};
    std::atomic<std::int64_t> pendingLogins{0};  // connections not yet logged in
    std::atomic<std::int64_t> rooms{0};
    std::atomic<std::uint64_t> connectionsTotal{0};
    std::atomic<std::uint64_t> connectionsRefused{0};
    std::atomic<std::uint64_t> loginsOk{0};
    std::atomic<std::uint64_t> loginsRefused{0};
    std::atomic<std::uint64_t> eventsIn{0};
    std::atomic<std::uint64_t> eventsOut{0};
    std::atomic<std::uint64_t> eventsDropped{0};  // unreliable events dropped under back-pressure
    std::atomic<std::uint64_t> protocolErrors{0};
    std::atomic<std::uint64_t> framesTooBig{0};  // client messages over max_frame_bytes
    std::atomic<std::uint64_t> rateLimited{0};
    std::atomic<std::uint64_t> slowDisconnects{0};
    std::atomic<std::uint64_t> duplicateLogins{0};  // earlier connections closed by a new login
    std::atomic<std::uint64_t> acceptShed{0};  // accepted and closed at once: no descriptor left
    std::atomic<std::uint64_t> joins{0};
    std::atomic<std::uint64_t> redirects{0};          // room operations answered with another node
    std::atomic<std::uint64_t> directoryFailures{0};  // operations refused: directory unreachable
    std::atomic<std::uint64_t> writes{0};  // WebSocket messages (batches) written to clients
    LatencyHistogram relayLatency;         // from reading an event to writing it to a receiver

    std::string Prometheus() const;
};

}  // namespace quorlan::rooms
