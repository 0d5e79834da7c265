#pragma once

// Token bucket for per-connection rate limits. Time is passed in, so tests drive it with a
// virtual clock and the server with its steady clock.

#include <algorithm>
#include <chrono>

namespace quorlan::rooms {

class TokenBucket {
 public:
    using Clock = std::chrono::steady_clock;

    TokenBucket(double perSecond, double burst, Clock::time_point now)
        : rate_(perSecond), burst_(burst), tokens_(burst), last_(now) {}

    // Takes one token; false when the bucket is empty (the caller is over its rate).
    bool TryTake(Clock::time_point now) {
        if (now > last_) {
            const double elapsed = std::chrono::duration<double>(now - last_).count();
            tokens_ = std::min(burst_, tokens_ + elapsed * rate_);
            last_ = now;
        }
        if (tokens_ < 1.0) return false;
        tokens_ -= 1.0;
        return true;
    }

 private:
    double rate_;
    double burst_;
    double tokens_;
    Clock::time_point last_;
};

}  // namespace quorlan::rooms
