/*
 * Counts answered requests, sorts their latencies into histogram buckets and writes the totals as
 * Prometheus text. Recording and rendering share one mutex, which covers the request map, the
 * buckets, the count and the sum; the other counters are atomics that change without it. Each
 * bucket holds only its own requests until rendering adds them up.
 */
#include "services/backend/Metrics.h"

#include <fmt/format.h>

namespace quorlan::backend {

void Metrics::RecordRequest(const std::string& route, unsigned status, double seconds) {
    std::lock_guard lock(mutex_);
    ++requests_[{route, status}];
    for (size_t i = 0; i < kBuckets.size(); ++i) {
        // Only the first bound that fits is counted: 0.003 s passes 0.0025 and lands in the 0.005
        // bucket. A request of 3 s fits none and shows only in count_ and sum_.
        if (seconds <= kBuckets[i]) {
            ++bucketCounts_[i];
            break;
        }
    }
    ++count_;
    sum_ += seconds;
}

// The lock is held throughout, so the buckets, sum and count describe the same requests.
std::string Metrics::Render() const {
    std::lock_guard lock(mutex_);
    std::string out;
    out += "# HELP quorlan_backend_requests_total HTTP requests answered, by route and status.\n";
    out += "# TYPE quorlan_backend_requests_total counter\n";
    for (const auto& [key, value] : requests_) {
        out += fmt::format("quorlan_backend_requests_total{{route=\"{}\",status=\"{}\"}} {}\n",
                           key.first, key.second, value);
    }
    out +=
        "# HELP quorlan_backend_request_duration_seconds Time from a parsed request to its "
        "reply.\n";
    out += "# TYPE quorlan_backend_request_duration_seconds histogram\n";
    std::uint64_t cumulative = 0;
    for (size_t i = 0; i < kBuckets.size(); ++i) {
        // Prometheus buckets are cumulative: stored counts of 2, 0, 1 come out as 2, 2, 3.
        cumulative += bucketCounts_[i];
        out += fmt::format("quorlan_backend_request_duration_seconds_bucket{{le=\"{}\"}} {}\n",
                           kBuckets[i], cumulative);
    }
    // Uses count_ rather than cumulative, since it also holds requests slower than the last bound.
    out +=
        fmt::format("quorlan_backend_request_duration_seconds_bucket{{le=\"+Inf\"}} {}\n", count_);
    out += fmt::format("quorlan_backend_request_duration_seconds_sum {}\n", sum_);
    out += fmt::format("quorlan_backend_request_duration_seconds_count {}\n", count_);
    out += "# HELP quorlan_backend_store_errors_total Storage operations that failed.\n";
    out += "# TYPE quorlan_backend_store_errors_total counter\n";
    out += fmt::format("quorlan_backend_store_errors_total {}\n",
                       storeErrors_.load(std::memory_order_relaxed));
    out += "# HELP quorlan_backend_connections Open client connections.\n";
    out += "# TYPE quorlan_backend_connections gauge\n";
    out += fmt::format("quorlan_backend_connections {}\n", connections.load());
    out +=
        "# HELP quorlan_backend_connections_refused_total Connections closed at once over the "
        "limit.\n";
    out += "# TYPE quorlan_backend_connections_refused_total counter\n";
    out += fmt::format("quorlan_backend_connections_refused_total {}\n", connectionsRefused.load());
    out +=
        "# HELP quorlan_backend_accept_shed_total Connections closed at once for want of a "
        "descriptor.\n";
    out += "# TYPE quorlan_backend_accept_shed_total counter\n";
    out += fmt::format("quorlan_backend_accept_shed_total {}\n", acceptShed.load());
    return out;
}

}  // namespace quorlan::backend
