#pragma once

// The calendar time of the device: now as a point on the UTC time line, and the local
// offset from UTC at a given moment. Game code reads it through WallClock::Instance(); a test
// installs a ManualWallClock and moves it by hand, so rules that wait hours or days run in no
// time at all.

#include <chrono>
#include <memory>

namespace engine {

class WallClock {
 public:
    using TimePoint = std::chrono::system_clock::time_point;

    virtual ~WallClock() = default;
    virtual TimePoint Now() const = 0;
    // Seconds the local time zone is ahead of UTC at `at` (negative west of Greenwich).
    virtual long UtcOffsetSeconds(TimePoint at) const = 0;

    // The installed clock, or the system's when none is installed.
    static const WallClock& Instance();
    // Installs a clock (null: back to the system's); not owned. Returns the previous one.
    static const WallClock* SetInstance(const WallClock* clock);
};

// A clock that stands still until it is moved (tests).
class ManualWallClock : public WallClock {
 public:
    explicit ManualWallClock(TimePoint start = TimePoint{std::chrono::hours(24 * 20811)},
                             long utcOffsetSeconds = 0)
        : now_(start), offset_(utcOffsetSeconds) {}
    TimePoint Now() const override { return now_; }
    long UtcOffsetSeconds(TimePoint) const override { return offset_; }
    void Advance(std::chrono::system_clock::duration by) { now_ += by; }
    void Set(TimePoint at) { now_ = at; }
    void SetUtcOffset(long seconds) { offset_ = seconds; }

 private:
    TimePoint now_;
    long offset_;
};

// Installs a clock for the lifetime of a scope (a test) and puts the previous one back.
class ScopedWallClock {
 public:
    explicit ScopedWallClock(const WallClock& clock) : previous_(WallClock::SetInstance(&clock)) {}
    ~ScopedWallClock() { WallClock::SetInstance(previous_); }
    ScopedWallClock(const ScopedWallClock&) = delete;
    ScopedWallClock& operator=(const ScopedWallClock&) = delete;

 private:
    const WallClock* previous_;
};

}  // namespace engine
