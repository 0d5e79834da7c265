#pragma once

// Gives memory back to the system after a burst of connections. The allocator keeps what
// thousands of sessions freed (TLS state, buffers) for later use, so without this a
// service stays at its peak resident size long after the burst is gone.

#include <cstdint>
#include <functional>
#include <mutex>

namespace quorlan::services {

// Returns the allocator's free memory to the system (malloc_trim).
void ReturnFreeMemory();

class MemoryReturner {
 public:
    // At least this many connections must have gone since the peak before a trim.
    static constexpr std::int64_t kMinDrop = 256;

    MemoryReturner() : MemoryReturner(ReturnFreeMemory) {}
    explicit MemoryReturner(std::function<void()> trim) : trim_(std::move(trim)) {}

    // Thread-safe. Called with the number of live connections whenever it changes; trims
    // once the count has fallen to half its peak since the last trim (and by kMinDrop).
    void OnConnections(std::int64_t live);
    std::uint64_t Trims() const;

 private:
    std::function<void()> trim_;
    mutable std::mutex mutex_;
    std::int64_t peak_ = 0;
    std::uint64_t trims_ = 0;
};

}  // namespace quorlan::services
