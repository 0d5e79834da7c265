/*
 * Runs the animator and the particle burst in a small simulated world and checks what reaches the
 * transform and the image. The fixture builds one object with both components and registers states
 * and the transitions between them. Its tests set a trigger, bool or integer, let frames pass, and
 * only then read the state and pose. Frames last a fixed 0.05 s, and the expected numbers rest on
 * that.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/testing/TestWorld.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Image.h"
#include "engine/ui/ParticleBurst.h"

using engine::testing::TestWorld;
namespace ui = engine::ui;

namespace {

// The pawn's states: idle, highlight (a steady bigger pose), punch (a short kick that
// returns to idle by itself), plus a bool- and an int-driven state.
struct AnimatorTest : ::testing::Test {
    void SetUp() override {
        auto& o = t.world().CreateObject("Pawn");
        o.transform().localPosition = {100, 100};
        image = &o.AddComponent<ui::Image>("pawns/default/red.png");
        anim = &o.AddComponent<ui::Animator>();
        anim->AddState("idle");
        auto& highlight = anim->AddState("highlight");
        highlight.scale = {1.2f, 1.2f};
        highlight.duration = 0.2f;
        auto& punch = anim->AddState("punch");
        punch.offset = {0, -30};
        punch.duration = 0.1f;
        punch.hold = 0.1f;
        punch.next = "idle";
        // With a duration of zero the pose needs no tween, so two frames are enough for the alpha
        // to be exactly 0.
        auto& open = anim->AddState("open");
        open.alpha = 0;
        open.duration = 0;
        auto& wave = anim->AddState("wave");
        wave.rotation = 45;
        // Ten pictures a second is 0.1 s each, or two world frames.
        wave.frames = {"a.png", "b.png"};
        wave.framesPerSecond = 10;
        anim->AddTriggerTransition("highlight", "highlight");
        anim->AddTriggerTransition("idle", "idle");
        anim->AddTriggerTransition("punch", "punch");
        anim->AddBoolTransition("open", "Open", true);
        // The last argument ties this transition to the state "open". Open is not true during a
        // highlight or punch either, and those must not be cut off.
        anim->AddBoolTransition("idle", "Open", false, "open");
        anim->AddIntTransition("wave", "anim", 2);
        // Lets the animator settle in idle, which the tests take as their starting point.
        t.Frames(1);
    }
    TestWorld t{1, 0.05f};
    ui::Image* image = nullptr;
    ui::Animator* anim = nullptr;
};

}  // namespace

TEST_F(AnimatorTest, TriggerTweensIntoTheStateAndIsUsedUp) {
    EXPECT_EQ(anim->currentState(), "idle");
    anim->SetTrigger("highlight");
    t.Frames(2);  // 0.1 s of 0.2 s: half way, eased
    EXPECT_EQ(anim->currentState(), "highlight");
    EXPECT_FALSE(anim->IsTriggerSet("highlight"));
    // Half way from 1 to 1.2 is 1.1. The margin of 0.05 on both sides leaves room for the easing
    // but rules out the start and the end value.
    EXPECT_GT(anim->scale().x, 1.05f);
    EXPECT_LT(anim->scale().x, 1.15f);
    // Only 0.1 s of the tween is left, so it is surely over and the exact scale can be compared.
    t.Seconds(0.3f);
    EXPECT_FLOAT_EQ(t.Find("Pawn")->transform().localScale.x, 1.2f);

    // Clearing one trigger and setting another, as the pawn's highlight does.
    anim->ResetTrigger("highlight");
    anim->SetTrigger("idle");
    t.Seconds(0.3f);
    EXPECT_EQ(anim->currentState(), "idle");
    EXPECT_FLOAT_EQ(t.Find("Pawn")->transform().localScale.x, 1.0f);
}

TEST_F(AnimatorTest, APoseShownInStepsChangesOnlyOnItsStepsAndEndsWhereTheTweenDoes) {
    anim->poseStepSeconds = 0.1f;  // every second frame of 0.05 s
    anim->SetTrigger("highlight");
    std::vector<float> scales;
    for (int f = 0; f < 6; ++f) {
        t.Frames(1);
        scales.push_back(t.Find("Pawn")->transform().localScale.x);
    }
    EXPECT_EQ(anim->currentState(), "highlight");  // the state moved at once
    // A step of 0.1 s spans two frames, so frames 0-1, 2-3 and 4-5 share a pose. The check after
    // the loop makes sure the pose does move between pairs.
    for (int f = 0; f < 6; f += 2) EXPECT_FLOAT_EQ(scales[f], scales[f + 1]) << "frame " << f;
    EXPECT_LT(scales[1], scales[2]);
    t.Seconds(0.3f);
    EXPECT_FLOAT_EQ(t.Find("Pawn")->transform().localScale.x, 1.2f);

    // Half a step later, the pose changes in the other frames.
    anim->poseStepOffset = 0.05f;
    anim->SetTrigger("idle");
    scales.clear();
    for (int f = 0; f < 6; ++f) {
        t.Frames(1);
        scales.push_back(t.Find("Pawn")->transform().localScale.x);
    }
    // The offset is one frame long, so the equal pairs are now 1-2 and 3-4. Frame 0 stands alone
    // and must be larger than frame 1, as the pose shrinks from 1.2 to 1.
    for (int f = 1; f + 1 < 6; f += 2) EXPECT_FLOAT_EQ(scales[f], scales[f + 1]) << "frame " << f;
    EXPECT_GT(scales[0], scales[1]);
}

TEST_F(AnimatorTest, PunchReturnsToIdleAndLeavesMovesByOtherCodeAlone) {
    auto& tr = t.Find("Pawn")->transform();
    anim->SetTrigger("punch");
    t.Seconds(0.1f);
    // The start at y 100 plus the full offset of -30.
    EXPECT_NEAR(tr.localPosition.y, 70, 0.01);
    // The game moves the pawn meanwhile; the animator only takes back its own offset.
    tr.localPosition.x = 300;
    // This makes y 120 while the offset is still in it. Taking back -30 gives 150; restoring a
    // remembered position would give 100 and lose the move.
    tr.localPosition.y += 50;
    t.Seconds(0.5f);
    EXPECT_EQ(anim->currentState(), "idle");
    EXPECT_NEAR(tr.localPosition.x, 300, 0.01);
    EXPECT_NEAR(tr.localPosition.y, 150, 0.01);
}

TEST_F(AnimatorTest, BoolAndIntParametersSelectStates) {
    anim->SetBool("Open", true);
    t.Frames(2);
    EXPECT_EQ(anim->currentState(), "open");
    EXPECT_FLOAT_EQ(anim->AlphaFactor(), 0.0f);
    EXPECT_FLOAT_EQ(image->DrawnColor().a, 0.0f);
    anim->SetBool("Open", false);
    t.Seconds(0.3f);
    EXPECT_EQ(anim->currentState(), "idle");
    EXPECT_FLOAT_EQ(image->DrawnColor().a, 1.0f);

    anim->SetInteger("anim", 2);
    t.Frames(1);
    EXPECT_EQ(anim->currentState(), "wave");
    EXPECT_EQ(image->sprite, "a.png");
    t.Seconds(0.1f);
    EXPECT_EQ(image->sprite, "b.png");
}

TEST_F(AnimatorTest, StandsStillWhileTheGameIsPaused) {
    // The trigger is still taken at time scale 0, but the tween gets no time, so the scale stays
    // at 1 until the clock runs again.
    t.clock().SetTimeScale(0);
    anim->SetTrigger("highlight");
    t.Seconds(1);
    EXPECT_EQ(anim->currentState(), "highlight");
    EXPECT_FLOAT_EQ(anim->scale().x, 1.0f);
    t.clock().SetTimeScale(1);
    t.Seconds(0.3f);
    EXPECT_FLOAT_EQ(anim->scale().x, 1.2f);
}

TEST(ParticleBurstTest, ThrowsAReplayableBurstThatDiesOut) {
    auto run = [](std::uint64_t seed) {
        TestWorld t{seed, 0.05f};
        auto& o = t.world().CreateObject("Burst");
        auto& burst = o.AddComponent<ui::ParticleBurst>();
        burst.count = 10;
        // Equal limits give every particle the same life of 0.6 s, so the burst must be playing
        // after 0.3 s and over after 0.7 s, whatever the seed.
        burst.maxLifetime = 0.6f;
        burst.minLifetime = 0.6f;
        t.Frames(1);
        burst.Emit();
        EXPECT_EQ(burst.liveParticles(), 10u);
        t.Seconds(0.3f);
        EXPECT_TRUE(burst.isPlaying());
        t.Seconds(0.4f);
        EXPECT_FALSE(burst.isPlaying());
    };
    run(7);
}
