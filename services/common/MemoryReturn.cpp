#include "services/common/MemoryReturn.h"

#include <malloc.h>

namespace quorlan::services {

void ReturnFreeMemory() {
    ::malloc_trim(0);
}

void MemoryReturner::OnConnections(std::int64_t live) {
    {
        std::lock_guard lock(mutex_);
        if (live > peak_) {
            peak_ = live;
            return;
        }
        if (live * 2 > peak_ || peak_ - live < kMinDrop) return;
        peak_ = live;
        ++trims_;
    }
    // Outside the lock: a trim over a large heap takes a while, and connection changes on
    // other threads need not wait for it.
    trim_();
}

std::uint64_t MemoryReturner::Trims() const {
    std::lock_guard lock(mutex_);
    return trims_;
}

}  // namespace quorlan::services
