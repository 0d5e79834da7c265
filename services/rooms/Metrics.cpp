/*
 * Sorts relay latencies into buckets and writes the service's counters as Prometheus text.
 * Recording uses relaxed atomic additions without a lock, so threads can record while a scrape is
 * reading. Values are loaded one at a time, so a scrape is not a snapshot of a single instant.
 */
#include "services/rooms/Metrics.h"

#include <sstream>

namespace quorlan::rooms {

void LatencyHistogram::Record(std::chrono::nanoseconds latency) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(latency).count();
    std::size_t index;
    // A negative latency goes into the first bucket; converted to an unsigned index it would
    // become huge.
    if (micros < 0) {
        index = 0;
    } else if (micros < static_cast<std::int64_t>(kFine) * 10) {
        // Fine buckets are 10 microseconds wide: 47 lands in bucket 4.
        index = static_cast<std::size_t>(micros / 10);
    } else {
        // Coarse buckets are 1 millisecond wide and start at 10 ms: 12,300 microseconds gives 12 -
        // 10 = 2, so index kFine + 2. kFine * 10 must be at least 10,000, or the unsigned
        // subtraction could wrap. Longer latencies than the table covers share the last bucket.
        const auto coarse = static_cast<std::size_t>(micros / 1000) - 10;
        index = kFine + std::min(coarse, kCoarse - 1);
    }
    buckets_[index].fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t LatencyHistogram::Count() const {
    std::uint64_t total = 0;
    for (const auto& b : buckets_) total += b.load(std::memory_order_relaxed);
    return total;
}

double LatencyHistogram::QuantileMicros(double fraction) const {
    const std::uint64_t total = Count();
    if (total == 0) return 0;
    // Rounds to the nearest rank: 0.99 of 10 samples is 9.9 + 0.5, cut to 10, so the tenth sample
    // is sought.
    const auto wanted = static_cast<std::uint64_t>(fraction * static_cast<double>(total) + 0.5);
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < buckets_.size(); ++i) {
        seen += buckets_[i].load(std::memory_order_relaxed);
        // A small fraction can round to rank 0; `seen > 0` then skips the empty leading buckets.
        if (seen >= wanted && seen > 0) {
            // The result is the bucket's upper edge, so it errs on the high side: bucket 4 reports
            // 50, and kFine + 2 reports 13,000.
            if (i < kFine) return static_cast<double>((i + 1) * 10);
            return static_cast<double>((i - kFine + 11) * 1000);
        }
    }
    // Reached when the rank exceeds the samples, as with a fraction above 1. It equals the edge of
    // the last coarse bucket.
    return static_cast<double>((kCoarse + 10) * 1000);
}

std::string Metrics::Prometheus() const {
    std::ostringstream out;
    auto line = [&out](const char* name, const char* type, auto value) {
        out << "# TYPE " << name << ' ' << type << '\n' << name << ' ' << value << '\n';
    };
    line("quorlan_rooms_connections", "gauge", connections.load());
    line("quorlan_rooms_pending_logins", "gauge", pendingLogins.load());
    line("quorlan_rooms_rooms", "gauge", rooms.load());
    line("quorlan_rooms_connections_total", "counter", connectionsTotal.load());
    line("quorlan_rooms_connections_refused_total", "counter", connectionsRefused.load());
    line("quorlan_rooms_logins_ok_total", "counter", loginsOk.load());
    line("quorlan_rooms_logins_refused_total", "counter", loginsRefused.load());
    line("quorlan_rooms_events_in_total", "counter", eventsIn.load());
    line("quorlan_rooms_events_out_total", "counter", eventsOut.load());
    line("quorlan_rooms_events_dropped_total", "counter", eventsDropped.load());
    line("quorlan_rooms_protocol_errors_total", "counter", protocolErrors.load());
    line("quorlan_rooms_frames_too_big_total", "counter", framesTooBig.load());
    line("quorlan_rooms_duplicate_logins_total", "counter", duplicateLogins.load());
    line("quorlan_rooms_accept_shed_total", "counter", acceptShed.load());
    line("quorlan_rooms_rate_limited_total", "counter", rateLimited.load());
    line("quorlan_rooms_slow_disconnects_total", "counter", slowDisconnects.load());
    line("quorlan_rooms_joins_total", "counter", joins.load());
    line("quorlan_rooms_redirects_total", "counter", redirects.load());
    line("quorlan_rooms_directory_failures_total", "counter", directoryFailures.load());
    line("quorlan_rooms_writes_total", "counter", writes.load());
    line("quorlan_rooms_relay_latency_p50_microseconds", "gauge", relayLatency.QuantileMicros(0.5));
    line("quorlan_rooms_relay_latency_p99_microseconds", "gauge",
         relayLatency.QuantileMicros(0.99));
    return out.str();
}

}  // namespace quorlan::rooms
