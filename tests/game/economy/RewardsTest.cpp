// The hourly gift, the daily wheel and the coin flights, on a headless world with a wall
// clock that only moves when the test moves it.

#include "game/economy/Rewards.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/core/WallClock.h"
#include "engine/prefs/Prefs.h"
#include "engine/testing/TestWorld.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/economy/CoinFlights.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/economy/RewardTime.h"
#include "game/economy/SpinnerRules.h"

namespace game {
namespace {

using namespace std::chrono;

// One panel with the hourly gift, the daily spin gate and its wheel, and a screen shower.
class RewardsPanel : public ::testing::Test {
 protected:
    void SetUp() override {
        engine::Prefs::Open("");
        engine::World& w = tw.world();
        // The batch lives until SetUp returns, so the components are linked to each other and to
        // their labels before they awake.
        engine::World::DeferAwake batch(w);
        engine::GameObject& root = w.CreateObject("Panel");
        shower = &root.AddChild("Shower").AddComponent<ScreenCoinShower>();

        content = &root.AddChild("Content");
        engine::GameObject& hourlyObject = content->AddChild("Hourly");
        hourly = &hourlyObject.AddComponent<Hourly>();
        // The timer object doubles as the waiting flag: it is active only while the gift cannot be
        // collected, and the label on it carries the countdown.
        hourly->timer = &hourlyObject.AddChild("Timer");
        hourly->textLabel = &hourly->timer->AddComponent<engine::ui::Text>();

        engine::GameObject& dailyObject = content->AddChild("Daily");
        daily = &dailyObject.AddComponent<Daily>();
        daily->timer = &dailyObject.AddChild("Timer");
        daily->textLabel = &daily->timer->AddComponent<engine::ui::Text>();
        daily->freeCoins = content;

        wheelPanel = &root.AddChild("Wheel");
        wheel = &wheelPanel->AddComponent<SpinnerWheel>();
        wheel->wheel = &wheelPanel->AddChild("Picture");
        wheel->spinButton = &wheelPanel->AddChild("Spin").AddComponent<engine::ui::Button>();
        // One prize for each of the twelve sectors, indexed by sector number. The values all
        // differ, so a payout identifies its sector.
        wheel->coins = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 1000};
        wheel->freeCoins = content;
        daily->spinnerWheel = wheelPanel;
        // The wheel starts hidden, and collecting the daily reward is what brings it up.
        wheelPanel->SetActive(false);
    }
    void TearDown() override { engine::Prefs::Close(); }

    // Closes and opens the panel, as a player does.
    void Reopen() {
        // Switching the content off and on makes both gifts judge their stored moments again, so
        // the tests call this after changing the clock or the preferences.
        content->SetActive(false);
        content->SetActive(true);
    }
    bool HourlyWaits() const { return hourly->timer->activeSelf(); }
    bool DailyWaits() const { return daily->timer->activeSelf(); }

    // The order of these three matters: the clock must exist before it is installed, and both must
    // be there before the world is built. Destruction runs the other way round.
    engine::ManualWallClock clock;
    engine::ScopedWallClock installed{clock};
    // A fixed seed makes the random throw of the wheel repeatable.
    engine::testing::TestWorld tw{42};
    ScreenCoinShower* shower = nullptr;
    engine::GameObject* content = nullptr;
    engine::GameObject* wheelPanel = nullptr;
    Hourly* hourly = nullptr;
    Daily* daily = nullptr;
    SpinnerWheel* wheel = nullptr;
};

TEST_F(RewardsPanel, HourlyGiftOncePerHourWithItsCountdown) {
    tw.Frames(1);
    EXPECT_FALSE(HourlyWaits());
    EXPECT_FALSE(DailyWaits());

    hourly->Collect();
    hourly->Collect();  // the second tap within the hour pays nothing
    // A new player has 1000 coins and the gift is 25, so 1025 shows that only the first of the two
    // taps paid.
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1025);
    EXPECT_TRUE(HourlyWaits());
    // What is stored is the moment the next gift is due, not the moment of collecting.
    EXPECT_EQ(engine::Prefs::Instance().GetString("hourly"),
              rewards::FormatMoment(clock.Now() + hours(1), 0));

    clock.Advance(minutes(10) + seconds(53));
    tw.Frames(1);
    // 60:00 less 10:53 leaves 49:07, shown without padding the seconds.
    EXPECT_EQ(hourly->textLabel->text, "00:49:7");
    Reopen();
    EXPECT_TRUE(HourlyWaits());
    hourly->Collect();
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1025);

    // 59 min 30 s after collecting, the next gift is there.
    clock.Advance(minutes(48) + seconds(37));
    Reopen();
    EXPECT_FALSE(HourlyWaits());
    hourly->Collect();
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1050);
}

TEST_F(RewardsPanel, ACountdownRunningOutWhileOpenMakesTheGiftAvailable) {
    tw.Frames(1);
    hourly->Collect();
    clock.Advance(minutes(58) + seconds(55));
    tw.Frames(1);
    EXPECT_EQ(hourly->textLabel->text, "00:1:5");
    // This takes the time left from 1:05 to 55 s, below the one-minute mark. The panel is not
    // reopened, so the running countdown itself has to hide the timer within the next frame.
    clock.Advance(seconds(10));
    tw.Frames(1);
    EXPECT_FALSE(HourlyWaits());
    hourly->Collect();
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1050);
}

TEST_F(RewardsPanel, StoredMomentsThatCannotBeTrustedLeaveTheRewardsAvailable) {
    engine::Prefs& prefs = engine::Prefs::Instance();
    struct Case {
        std::string hourly, daily;
    };
    // The first pair cannot be parsed. The second parses well but lies 168 h ahead, far over the
    // longest believable waits of 25 h and 61 min.
    const Case cases[] = {
        {"24/12/2026 13:00", "not a time"},
        // The clock was set back by a week after the rewards were taken.
        {rewards::FormatMoment(clock.Now() + hours(24 * 7), 3600),
         rewards::FormatMoment(clock.Now() + hours(24 * 7), 3600)},
    };
    for (const Case& c : cases) {
        prefs.SetString("hourly", c.hourly);
        prefs.SetString("daily", c.daily);
        Reopen();
        tw.Frames(1);
        EXPECT_FALSE(HourlyWaits()) << c.hourly;
        EXPECT_FALSE(DailyWaits()) << c.daily;
    }
    prefs.SetInt("hourly", 5);  // a value of another type reads as no text at all
    Reopen();
    EXPECT_FALSE(HourlyWaits());
}

TEST_F(RewardsPanel, OneSpinPerDayPaysTheSectorItRestsOn) {
    tw.Frames(1);
    // With no wait running, collecting pays nothing yet; it swaps the panel's content for the
    // wheel.
    daily->Collect();
    ASSERT_TRUE(wheelPanel->activeSelf());
    EXPECT_FALSE(content->activeSelf());
    wheel->Released();  // a release without a press spins nothing and spends nothing
    EXPECT_FALSE(engine::Prefs::Instance().HasKey("daily"));
    EXPECT_TRUE(wheel->spinButton->interactable());

    wheel->Pressed();
    tw.Seconds(3);
    // Three seconds of holding at 100 a second for each second build 300. The tolerance of 2
    // allows for about one frame more or less.
    EXPECT_NEAR(wheel->speed, 300, 2);
    wheel->Released();
    EXPECT_NEAR(wheel->speed, 300, 2);  // fast enough to be kept
    EXPECT_FALSE(wheel->spinButton->interactable());
    // The day's spin is spent at the release, while the wheel still turns and before a prize is
    // known.
    EXPECT_EQ(engine::Prefs::Instance().GetString("daily"),
              rewards::FormatMoment(clock.Now() + hours(24), 0));
    wheel->Pressed();  // pressing again while it coasts does nothing
    EXPECT_FALSE(wheel->pressed);
    // Neither the close button nor the back key takes away a spin that was started.
    wheel->Close();
    tw.world().Back();
    EXPECT_TRUE(wheelPanel->activeSelf());

    // Coasting down from 300 takes about 6 s, so 20 s is ample and only bounds a wheel that never
    // pays.
    ASSERT_TRUE(tw.RunUntil([&] { return wheel->collected; }, 20));
    const int sector = wheel->lastSector();
    ASSERT_GE(sector, 0);
    // The sector is worked out again from the picture's final rotation, so the prize paid has to
    // match what the player sees. The picture turns the other way from the sector numbering, hence
    // the conversion.
    EXPECT_EQ(sector, game::wheel::SectorAt(game::wheel::CounterClockwiseAngle(
                          wheel->wheel->transform().localRotation)));
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1000 + wheel->coins[static_cast<std::size_t>(sector)]);
    EXPECT_TRUE(tw.logs().Contains("coins: " + std::to_string(wheel->lastPrize())));

    // The wheel hides 3 s later and the panel's content comes back with the countdown.
    tw.Seconds(2.9f);
    // The checks at 2.9 s and 3.1 s enclose the 3 s delay from both sides.
    EXPECT_TRUE(wheelPanel->activeSelf());
    tw.Seconds(0.2f);
    EXPECT_FALSE(wheelPanel->activeSelf());
    EXPECT_TRUE(content->activeSelf());
    EXPECT_TRUE(DailyWaits());
    // While the countdown runs, collecting must not bring the wheel back.
    daily->Collect();
    EXPECT_FALSE(wheelPanel->activeSelf());

    // The wall clock has stood still since the release, so exactly 24 h brings the time left to
    // zero, which already counts as available.
    clock.Advance(hours(24));
    Reopen();
    EXPECT_FALSE(DailyWaits());
}

TEST_F(RewardsPanel, AShortTapThrowsTheWheel) {
    tw.Frames(1);
    daily->Collect();
    wheel->Pressed();
    // Six frames build far too little speed to keep, so the release replaces it with a random
    // throw.
    tw.Frames(6);
    wheel->Released();
    EXPECT_GE(wheel->speed, 300) << "seed " << tw.seed();
    EXPECT_LE(wheel->speed, 499);
    // Casting to int and back changes nothing only for a whole number, so thrown speeds are whole
    // degrees a second from 300 to 499.
    EXPECT_EQ(wheel->speed, static_cast<float>(static_cast<int>(wheel->speed)));
}

TEST_F(RewardsPanel, ScreenShowerFliesExactlyTheAskedCoins) {
    tw.Frames(1);
    shower->Shower(25);
    tw.Seconds(0.45f);
    // Nothing has left yet at 0.45 s: the shower starts after a delay.
    EXPECT_EQ(shower->emitted(), 0);
    tw.Seconds(3);
    EXPECT_EQ(shower->emitted(), 25);
    // The repeating call must stop itself at the asked count, or coins would go on appearing.
    EXPECT_FALSE(shower->IsInvoking("Emit"));
    // Every coin is gone within its three seconds.
    tw.Seconds(3.1f);
    EXPECT_EQ(tw.world().Find("Coin"), nullptr);
}

TEST(CoinShowerTest, TwentyCoinsFlyToThePrizeOrTheDiceShowInstead) {
    for (bool coinsAtStake : {true, false}) {
        SCOPED_TRACE(coinsAtStake);
        engine::testing::TestWorld tw(3);
        // This static flag picks between coins and dice and is set before the shower awakes,
        // because the pictures are already switched by the first frame.
        CoinShower::StarAnimation = coinsAtStake;
        CoinShower* shower = nullptr;
        engine::GameObject* dice = nullptr;
        engine::GameObject* coinsPicture = nullptr;
        engine::GameObject* root = nullptr;
        {
            engine::World::DeferAwake batch(tw.world());
            root = &tw.world().CreateObject("Room");
            engine::GameObject& prize = root->AddChild("Prize");
            prize.transform().SetPosition(engine::Vec3{500, 990, 0});
            dice = &root->AddChild("Dice");
            coinsPicture = &root->AddChild("CoinsPicture");
            engine::GameObject& from = root->AddChild("Shower");
            from.transform().SetPosition(engine::Vec3{120, 200, 0});
            from.transform().localRotation = 150;
            shower = &from.AddComponent<CoinShower>();
            shower->coinsText = &prize;
            shower->DiceAnim = dice;
            shower->CoinsImage = coinsPicture;
        }
        tw.Frames(1);
        EXPECT_EQ(dice->activeSelf(), !coinsAtStake);
        EXPECT_EQ(coinsPicture->activeSelf(), coinsAtStake);

        shower->Shower();
        tw.Seconds(0.45f);
        EXPECT_EQ(shower->emitted(), 0);
        tw.Seconds(2.1f);
        // By 2.55 s all twenty coins have left. With the dice showing none do, yet the call still
        // counts as one shower.
        EXPECT_EQ(shower->emitted(), coinsAtStake ? 20 : 0);
        EXPECT_EQ(shower->showers(), 1);
        // No coin has lived its 3 s yet, so the ones gone have reached the prize.
        const auto flying = root->GetComponentsInChildren<Coin>().size();
        if (coinsAtStake) {
            EXPECT_GT(flying, 0u);
            // Fewer than 15 of 20 in the air means at least six have arrived, while the check
            // above proves that some are still on their way.
            EXPECT_LT(flying, 15u);
        }
    }
    // The flag is static and outlives both worlds, so it is put back to true for the tests that
    // follow.
    CoinShower::StarAnimation = true;
}

TEST(PrizeBoxAndHearts, BoxOpensTwoSecondsInEveryFiveAndHeartsRunAtTheirPace) {
    engine::testing::TestWorld tw(5, 0.05f);
    engine::ui::Animator* anim = nullptr;
    engine::GameObject* stars = nullptr;
    HeartsAnimation* hearts = nullptr;
    {
        engine::World::DeferAwake batch(tw.world());
        engine::GameObject& root = tw.world().CreateObject("Panel");
        engine::GameObject& box = root.AddChild("Box");
        anim = &box.AddComponent<engine::ui::Animator>();
        anim->AddState("idle");
        stars = &root.AddChild("Stars");
        // Stars can be set after the component is added because the batch holds back its awakening
        // until the block ends.
        box.AddComponent<PrizeBox>().Stars = stars;
        engine::GameObject& heartsObject = root.AddChild("Hearts");
        hearts = &heartsObject.AddComponent<HeartsAnimation>();
        hearts->image = &heartsObject.AddComponent<engine::ui::Image>();
        hearts->sprites = {"h0", "h1", "h2", "h3", "h4"};
        // Ten sprites a second give each of the five 0.1 s: the third, h2, shows at 0.3 s, and the
        // run is over by 0.55 s.
        hearts->FPS = 10;
    }
    tw.Frames(1);
    EXPECT_TRUE(anim->GetBool("Open"));
    EXPECT_TRUE(stars->activeSelf());
    // One frame opens the box but is too short for the first heart sprite.
    EXPECT_EQ(hearts->image->sprite, "");
    tw.Seconds(0.3f);  // three frames at 10 a second
    EXPECT_EQ(hearts->image->sprite, "h2");
    EXPECT_TRUE(hearts->gameObject().activeSelf());
    tw.Seconds(0.25f);  // the last frame shown: with no sound playing, the hearts hide
    EXPECT_FALSE(hearts->gameObject().activeSelf());
    // The run ends with the index back at the first sprite and the repeating call stopped.
    EXPECT_EQ(hearts->index, 0);
    EXPECT_FALSE(hearts->IsInvoking("UpdateSprite"));

    tw.Seconds(1.5f);  // 2 s after opening
    // 0.3 + 0.25 + 1.5 = 2.05 s have passed, just beyond the two seconds the box stays open.
    // Opening and closing are separate flags, so both are checked.
    EXPECT_FALSE(anim->GetBool("Open"));
    EXPECT_TRUE(anim->GetBool("Close"));
    EXPECT_FALSE(stars->activeSelf());
    tw.Seconds(3.0f);  // 5 s: the next cycle
    EXPECT_TRUE(anim->GetBool("Open"));
    EXPECT_TRUE(stars->activeSelf());
}

}  // namespace
}  // namespace game
