#pragma once

// What /metrics shows of the backend: requests by route and status, their latency, store
// failures and the connection counts the server keeps.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace quorlan::backend {

// Request counts by route and status, a latency histogram and a store error count,
// rendered in the Prometheus text format.
class Metrics {
 public:
    void RecordRequest(const std::string& route, unsigned status, double seconds);
    void RecordStoreError() { storeErrors_.fetch_add(1, std::memory_order_relaxed); }
    std::string Render() const;

    // Kept by the server: open connections, connections closed at once over the
    // connection limit, and connections accepted and closed for want of a descriptor.
    std::atomic<std::int64_t> connections{0};
    std::atomic<std::uint64_t> connectionsRefused{0};
    std::atomic<std::uint64_t> acceptShed{0};

    static constexpr std::array<double, 12> kBuckets = {
        0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.5, 2.0};

 private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, unsigned>, std::uint64_t> requests_;
    std::array<std::uint64_t, kBuckets.size()> bucketCounts_{};
    std::uint64_t count_ = 0;
    double sum_ = 0;
    std::atomic<std::uint64_t> storeErrors_{0};
};

}  // namespace quorlan::backend
