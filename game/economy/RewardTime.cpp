/*
 * Converts reward moments to text and back, and turns the span that is left into waiting decisions
 * and countdown texts. ParseMoment accepts the exact shape FormatMoment writes; TimeLeft parses a
 * stored text and subtracts the current moment, and the waiting tests and countdowns work on that
 * span alone. No state is kept: the caller passes in the current moment and the UTC offset.
 */
#include "game/economy/RewardTime.h"

#include <charconv>
#include <cstdio>

namespace game::rewards {

namespace {

using namespace std::chrono;

// Reads exactly `digits` decimal digits at `pos`.
std::optional<int> Digits(std::string_view text, std::size_t pos, std::size_t digits) {
    // A text too short for the field gives nothing, so ParseMoment can ask for every field before
    // it looks at the length.
    if (pos + digits > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + digits; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool At(std::string_view text, std::size_t pos, char c) {
    return pos < text.size() && text[pos] == c;
}

}  // namespace

std::string FormatMoment(TimePoint at, long utcOffsetSeconds) {
    // Shifting by the offset first makes the calendar split below yield local fields. Floor,
    // unlike truncation, also puts moments before 1970 in the right second and day.
    const auto local = floor<seconds>(at) + seconds(utcOffsetSeconds);
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss time{local - day};
    // The sign is printed on its own, so the size is split without it: -19800 seconds become 330
    // minutes and then "-05:30".
    const long offsetMinutes = (utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d%c%02ld:%02ld",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), utcOffsetSeconds < 0 ? '-' : '+',
                  offsetMinutes / 60, offsetMinutes % 60);
    return text;
}

std::optional<TimePoint> ParseMoment(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS then Z or ±HH:MM
    const auto y = Digits(text, 0, 4);
    const auto mo = Digits(text, 5, 2);
    const auto d = Digits(text, 8, 2);
    const auto h = Digits(text, 11, 2);
    const auto mi = Digits(text, 14, 2);
    const auto s = Digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s || !At(text, 4, '-') || !At(text, 7, '-') ||
        !At(text, 10, 'T') || !At(text, 13, ':') || !At(text, 16, ':'))
        return std::nullopt;
    if (*h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)},
                             day{static_cast<unsigned>(*d)}};
    // Refuses dates whose digits are fine but which do not exist, such as 30 February.
    if (!ymd.ok()) return std::nullopt;
    long offset = 0;
    // The exact lengths, 20 with "Z" and 25 with an offset, also refuse trailing text.
    if (text.size() == 20 && text[19] == 'Z') {
        offset = 0;
    } else if (text.size() == 25 && (text[19] == '+' || text[19] == '-') && At(text, 22, ':')) {
        const auto oh = Digits(text, 20, 2);
        const auto om = Digits(text, 23, 2);
        if (!oh || !om || *oh > 18 || *om > 59) return std::nullopt;
        offset = (*oh * 3600L + *om * 60L) * (text[19] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const auto local = sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*s};
    // Local time is UTC plus the offset, so the offset comes off again: 09:30 at +01:00 is 08:30
    // UTC.
    return TimePoint{local - seconds{offset}};
}

std::optional<Seconds> TimeLeft(const std::optional<std::string>& stored, TimePoint now,
                                Seconds longest) {
    if (!stored) return std::nullopt;
    const auto moment = ParseMoment(*stored);
    if (!moment) return std::nullopt;
    // The cast truncates toward zero, so half a second ahead counts as zero.
    const auto left = duration_cast<Seconds>(*moment - now);
    // Only the upper side is bounded; a negative span is returned as it is.
    if (left > longest) return std::nullopt;
    return left;
}

SpanParts PartsOf(Seconds span) {
    const long long total = span.count();
    SpanParts p;
    p.days = total / 86400;
    // Each part is the remainder within the next larger unit: 90061 seconds give 1 day, 1 hour, 1
    // minute and 1 second.
    p.hours = static_cast<int>((total / 3600) % 24);
    p.minutes = static_cast<int>((total / 60) % 60);
    p.seconds = static_cast<int>(total % 60);
    return p;
}

bool DailyWaiting(Seconds left) {
    return left.count() > 0;
}

bool HourlyWaiting(Seconds left) {
    return left >= std::chrono::minutes(1) && left < std::chrono::hours(24);
}

std::string DailyCountdown(Seconds left) {
    // 84309 seconds give "23:25:9".
    const SpanParts p = PartsOf(left);
    return std::to_string(p.hours) + ":" + std::to_string(p.minutes) + ":" +
           std::to_string(p.seconds);
}

std::string HourlyCountdown(Seconds left) {
    return "0" + DailyCountdown(left);
}

}  // namespace game::rewards
