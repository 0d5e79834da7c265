/*
 * Serves calendar time from the system clock until SetInstance puts another clock in front of it;
 * the pointer is shared by the whole program and not owned, so an installed clock has to outlive
 * its use.
 */
#include "engine/core/WallClock.h"

#include <ctime>

namespace engine {

namespace {

class SystemWallClock : public WallClock {
 public:
    TimePoint Now() const override { return std::chrono::system_clock::now(); }
    long UtcOffsetSeconds(TimePoint at) const override {
        const std::time_t t = std::chrono::system_clock::to_time_t(at);
        std::tm local{};
        // A failed conversion reads as UTC.
        if (localtime_r(&t, &local) == nullptr) return 0;
        return local.tm_gmtoff;
    }
};

const WallClock* gInstalled = nullptr;

}  // namespace

const WallClock& WallClock::Instance() {
    static const SystemWallClock system;
    return gInstalled != nullptr ? *gInstalled : system;
}

const WallClock* WallClock::SetInstance(const WallClock* clock) {
    const WallClock* previous = gInstalled;
    gInstalled = clock;
    return previous;
}

}  // namespace engine
