#pragma once

// The rules of the timed rewards, free of clocks and screens: how the moment of the next
// reward is written to and read from the preference store, and what the countdowns show.
//
// A moment is stored as ISO 8601 local time with its UTC offset ("2026-12-24T09:30:00+01:00"),
// so it reads back the same whatever the machine's language or date format. A stored moment
// that cannot be read, or that lies further ahead than the reward's own wait allows (the
// clock was set back), counts as passed: the reward is available.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace game::rewards {

using TimePoint = std::chrono::system_clock::time_point;
using Seconds = std::chrono::seconds;

inline constexpr const char* kDailyKey = "daily";
inline constexpr const char* kHourlyKey = "hourly";
// How long each reward waits after it was taken.
inline constexpr Seconds kDailyWait = std::chrono::hours(24);
inline constexpr Seconds kHourlyWait = std::chrono::hours(1);
// A stored moment further ahead than this is not believed.
inline constexpr Seconds kDailyLongest = std::chrono::hours(25);
inline constexpr Seconds kHourlyLongest = std::chrono::minutes(61);

// `at` written as local time `utcOffsetSeconds` ahead of UTC, to the second.
std::string FormatMoment(TimePoint at, long utcOffsetSeconds);
// The moment written by FormatMoment (a "Z" for UTC is read too); nothing for any other text.
std::optional<TimePoint> ParseMoment(std::string_view text);

// The time left until a stored moment: nothing when there is no stored moment, it cannot be
// read, or it lies more than `longest` ahead of `now`. It may be zero or negative (passed).
std::optional<Seconds> TimeLeft(const std::optional<std::string>& stored, TimePoint now,
                                Seconds longest);

// A span split as a calendar span is: whole seconds, each part truncated toward zero, so a
// negative span has negative parts.
struct SpanParts {
    long long days = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};
SpanParts PartsOf(Seconds span);

// The daily spin waits while any whole second is left (a full day included, so the spin
// just taken waits at once).
bool DailyWaiting(Seconds left);
// The hourly gift waits while at least a whole minute and less than a day is left; with
// under a minute to go it is available, and the hour just begun (60:00) waits.
bool HourlyWaiting(Seconds left);

// Countdown texts: plain numbers without leading zeros, "23:5:9" for the daily spin and
// "0" before the hours for the hourly gift ("00:59:7").
std::string DailyCountdown(Seconds left);
std::string HourlyCountdown(Seconds left);

}  // namespace game::rewards
