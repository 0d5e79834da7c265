// The rules of the timed rewards and the prize wheel, without screens or clocks.

#include <gtest/gtest.h>

#include <chrono>

#include "game/economy/RewardTime.h"
#include "game/economy/SpinnerRules.h"

namespace game {
namespace {

using namespace std::chrono;
using rewards::Seconds;

// The fixed reference moment is noon UTC, which is why the texts below read 13:00 at +01:00 and
// 06:30 at -05:30.
const rewards::TimePoint kNoon = sys_days{year{2026} / 12 / 24} + hours{12};

TEST(RewardTime, MomentsReadBackTheSameWhateverTheOffset) {
    // The offsets cover zero, whole hours both near and far from UTC, and a negative half hour.
    // For -19800 s the minutes have to take the same sign as the hours, or the moment would read
    // back an hour off.
    for (long offset : {0L, 3600L, -5 * 3600L - 1800L, 14 * 3600L}) {
        const std::string text = rewards::FormatMoment(kNoon, offset);
        EXPECT_EQ(rewards::ParseMoment(text), kNoon) << text;
    }
    EXPECT_EQ(rewards::FormatMoment(kNoon, 3600), "2026-12-24T13:00:00+01:00");
    EXPECT_EQ(rewards::FormatMoment(kNoon, -5 * 3600 - 1800), "2026-12-24T06:30:00-05:30");
    EXPECT_EQ(rewards::ParseMoment("2026-12-24T12:00:00Z"), kNoon);
}

TEST(RewardTime, UnreadableOrUnbelievableMomentsMeanAvailable) {
    // Each text breaks one thing: nothing there, another layout, no offset, a day or an hour the
    // calendar lacks, an offset that is too large, a trailing character, and a first digit that is
    // not ASCII.
    for (const char* bad :
         {"", "12/24/2026 1:00:00 PM", "2026-12-24 12:00:00", "2026-02-30T12:00:00Z",
          "2026-12-24T24:00:00Z", "2026-12-24T12:00:00+19:00", "2026-12-24T12:00:00+01:00x",
          "２026-12-24T12:00:00Z"}) {
        EXPECT_FALSE(rewards::ParseMoment(bad)) << bad;
        EXPECT_FALSE(rewards::TimeLeft(std::string(bad), kNoon, rewards::kDailyLongest)) << bad;
    }
    // A moment that was never stored takes the same path as an unreadable one: no time left is
    // reported, so the reward is available.
    EXPECT_FALSE(rewards::TimeLeft(std::nullopt, kNoon, rewards::kDailyLongest));

    // The clock was set back: a moment further ahead than the wait allows has passed.
    struct Case {
        Seconds ahead, longest;
        bool believed;
    };
    // The limits are inclusive: exactly 25 h or 61 min ahead is still believed, and one second
    // more is not. A moment 100 h in the past is believed too and gives a negative time left.
    for (Case c : {Case{hours(25), rewards::kDailyLongest, true},
                   Case{hours(25) + seconds(1), rewards::kDailyLongest, false},
                   Case{minutes(61), rewards::kHourlyLongest, true},
                   Case{minutes(61) + seconds(1), rewards::kHourlyLongest, false},
                   Case{-hours(100), rewards::kHourlyLongest, true}}) {
        const auto left =
            rewards::TimeLeft(rewards::FormatMoment(kNoon + c.ahead, 7200), kNoon, c.longest);
        EXPECT_EQ(left.has_value(), c.believed) << c.ahead.count();
        if (left) {
            EXPECT_EQ(*left, c.ahead);
        }
    }
}

TEST(RewardTime, WaitingAndCountdownTexts) {
    struct Case {
        Seconds left;
        bool daily, hourly;
        const char* dailyText;
        const char* hourlyText;
    };
    // The parts of the texts are not padded, so 5 minutes 9 seconds reads 5:9, and the hourly text
    // puts one extra 0 in front. The hourly gift still waits at 60 s but no longer at 30 s, while
    // the daily one waits until nothing is left.
    const Case cases[] = {
        {hours(24), true, false, "0:0:0", "00:0:0"},
        {hours(23) + minutes(5) + seconds(9), true, true, "23:5:9", "023:5:9"},
        {hours(1), true, true, "1:0:0", "01:0:0"},
        {minutes(59) + seconds(7), true, true, "0:59:7", "00:59:7"},
        {seconds(60), true, true, "0:1:0", "00:1:0"},
        {seconds(30), true, false, "0:0:30", "00:0:30"},  // 59 min 30 s after collecting
        {seconds(0), false, false, "0:0:0", "00:0:0"},
        {-seconds(5), false, false, "0:0:-5", "00:0:-5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rewards::DailyWaiting(c.left), c.daily) << c.left.count();
        EXPECT_EQ(rewards::HourlyWaiting(c.left), c.hourly) << c.left.count();
        // The row with a full 24 h checks only the two waiting rules; its texts are not compared.
        if (c.left < hours(24)) {
            EXPECT_EQ(rewards::DailyCountdown(c.left), c.dailyText);
            EXPECT_EQ(rewards::HourlyCountdown(c.left), c.hourlyText);
        }
    }
}

TEST(Wheel, SectorOfTheRestingAngle) {
    // Twelve sectors of 30 degrees are centred on the multiples of 30, so sector 0 runs from 345
    // up to, but not including, 15. Other turns are wrapped first: 705 - 360 = 345 gives 0, and
    // -15.1 + 360 = 344.9 gives 11.
    const std::pair<float, int> cases[] = {{345.0f, 0}, {344.9f, 11}, {14.9f, 0},
                                           {15.0f, 1},  {0.0f, 0},    {359.99f, 0},
                                           {180.0f, 6}, {705.0f, 0},  {-15.1f, 11}};
    for (auto [angle, sector] : cases) EXPECT_EQ(wheel::SectorAt(angle), sector) << angle;
    // A picture turned clockwise shows the wheel turned counter-clockwise the other way.
    EXPECT_FLOAT_EQ(wheel::CounterClockwiseAngle(30), 330);
    EXPECT_FLOAT_EQ(wheel::CounterClockwiseAngle(-30), 30);
    // Whole turns drop out before the direction is reversed: 810 is 90 past two turns, and 360 -
    // 90 = 270.
    EXPECT_FLOAT_EQ(wheel::CounterClockwiseAngle(720 + 90), 270);
}

TEST(Wheel, HoldingBuildsSpeedAndTheReleaseKeepsOnlyAFastOne) {
    const float dt = 1.0f / 60;
    struct Case {
        float heldSeconds;
        float leaves;  // with a thrown speed of 350
    };
    // Holding adds 100 degrees a second for each second. After 3 s or 2.5 s the built speed of 300
    // or 250 is kept, even though the throw is faster; after 1 s the 100 is too slow and the
    // thrown 350 replaces it.
    for (Case c : {Case{3, 300}, Case{1, 350}, Case{2.5f, 250}}) {
        float speed = 0;
        float turned = 0;
        for (int f = 0; f < static_cast<int>(c.heldSeconds * 60 + 0.5f); ++f) {
            const auto step = wheel::Advance(speed, true, dt);
            EXPECT_FALSE(step.resting);
            turned += step.turnDegrees;
        }
        EXPECT_NEAR(speed, 100 * c.heldSeconds, 0.1f) << c.heldSeconds;
        EXPECT_GT(turned, 0);
        EXPECT_NEAR(wheel::ReleaseSpeed(speed, 350), c.leaves, 0.1f) << c.heldSeconds;
    }

    // Let go at 300 degrees a second, the wheel coasts 6 s and about 900 degrees, then rests.
    float speed = 300;
    float turned = 0;
    int frames = 0;
    // Advance changes speed in place, so the turn is summed from the speed left after each step.
    // Losing 300 evenly over 6 s covers 300 * 6 / 2 = 900 degrees.
    while (!wheel::Advance(speed, false, dt).resting) {
        turned += speed * dt;
        // The limit of 3600 frames, a minute of wheel time, ends the test if the wheel never comes
        // to rest.
        ASSERT_LT(++frames, 60 * 60);
    }
    EXPECT_NEAR(static_cast<float>(frames) * dt, 6.0f, 0.05f);
    EXPECT_NEAR(turned, 900, 10);
    // The speed must end at exactly zero, not merely close to it.
    EXPECT_EQ(speed, 0);
    // A frame that takes no time never counts as rest while the button is held.
    float held = 0;
    EXPECT_FALSE(wheel::Advance(held, true, 0).resting);
}

}  // namespace
}  // namespace game
