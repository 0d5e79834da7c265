/*
 * Steps a simulated world frame by frame to check delayed calls, coroutine routines, work posted
 * from another thread and the clock. Each test builds its own TestWorld, most of them add a Host
 * to carry the calls or routines, and t.Frames(n) then alternates with checks. The callbacks
 * report by writing to the test's locals through references, so those locals must outlive the last
 * frame stepped.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "engine/testing/TestWorld.h"

using engine::testing::TestWorld;

namespace {

struct Host : engine::Component {};

// A frame of 0.1 s keeps the arithmetic readable: frame n ends at n/10 s.
constexpr float kStep = 0.1f;

}  // namespace

TEST(Scheduled, InvokeFiresOnceWhenDueAndCancelsByName) {
    TestWorld t(1, kStep);
    auto& host = t.world().CreateObject("H").AddComponent<Host>();
    int a = 0, b = 0;
    // With 0.1 s frames a 0.3 s delay falls due in the third frame: two frames leave a at 0, the
    // third makes it 1, and ten more show that it does not repeat.
    host.Invoke("A", 0.3f, [&] { ++a; });
    host.Invoke("B", 0.3f, [&] { ++b; });
    EXPECT_TRUE(host.IsInvoking("A"));
    host.CancelInvoke("B");
    EXPECT_FALSE(host.IsInvoking("B"));
    t.Frames(2);
    EXPECT_EQ(a, 0);
    t.Frames(1);
    EXPECT_EQ(a, 1);
    t.Frames(10);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_FALSE(host.IsInvoking());
}

TEST(Scheduled, RepeatingKeepsRunningWhileInactiveAndDiesWithItsComponent) {
    TestWorld t(1, kStep);
    auto& obj = t.world().CreateObject("H");
    auto& host = obj.AddComponent<Host>();
    int ticks = 0;
    host.InvokeRepeating("Tick", 0.0f, 0.2f, [&] { ++ticks; });
    t.Frames(1);  // t = 0.1: the first call
    EXPECT_EQ(ticks, 1);
    obj.SetActive(false);
    t.Frames(4);  // t = 0.5: calls at 0.2 and 0.4
    EXPECT_EQ(ticks, 3);
    // The next call would be due at 0.6, within the five frames that follow, so an unchanged count
    // shows that destroying the object dropped it.
    t.world().DestroyImmediate(obj);
    t.Frames(5);
    EXPECT_EQ(ticks, 3);
}

TEST(Scheduled, TimeScaleZeroFreezesScaledCalls) {
    TestWorld t(1, kStep);
    auto& host = t.world().CreateObject("H").AddComponent<Host>();
    int fired = 0;
    host.Invoke("X", 0.2f, [&] { ++fired; });
    // Ten frames pass without adding any scaled time, so the 0.2 s delay is still whole when the
    // scale returns to 1 and needs two more frames.
    t.clock().SetTimeScale(0);
    t.Frames(10);
    EXPECT_EQ(fired, 0);
    t.clock().SetTimeScale(1);
    t.Frames(2);
    EXPECT_EQ(fired, 1);
}

namespace {

engine::Routine Sequence(std::vector<std::string>& log) {
    log.push_back("begin");
    co_await engine::WaitSeconds{0.25f};
    log.push_back("after-scaled");
    co_await engine::WaitRealtime{0.2f};
    log.push_back("after-real");
    co_await engine::NextFrame{};
    log.push_back("next-frame");
}

engine::Routine Child(int& steps) {
    co_await engine::NextFrame{};
    ++steps;
    co_await engine::NextFrame{};
    ++steps;
}

engine::Routine Parent(int& steps, bool& done) {
    co_await Child(steps);
    co_await Child(steps);
    done = true;
}

}  // namespace

TEST(Routines, RunToFirstWaitAtOnceThenResumeWhenDue) {
    TestWorld t(1, kStep);
    auto& host = t.world().CreateObject("H").AddComponent<Host>();
    std::vector<std::string> log;
    auto handle = host.StartRoutine(Sequence(log));
    EXPECT_EQ(log, (std::vector<std::string>{"begin"}));
    t.Frames(2);  // 0.2 s < 0.25 s
    EXPECT_EQ(log.size(), 1u);
    // Scaled time reaches 0.3 here, past the 0.25 s wait. The 0.2 s realtime wait starts in this
    // frame and ends at 0.5, two frames later.
    t.Frames(1);
    EXPECT_EQ(log.back(), "after-scaled");
    t.Frames(2);
    EXPECT_EQ(log.back(), "after-real");
    EXPECT_TRUE(handle.running());
    t.Frames(1);
    EXPECT_EQ(log.back(), "next-frame");
    EXPECT_FALSE(handle.running());
}

TEST(Routines, ScaledWaitsStopAtTimeScaleZeroWhileRealtimeWaitsRun) {
    TestWorld t(1, kStep);
    auto& host = t.world().CreateObject("H").AddComponent<Host>();
    bool scaled = false, real = false;
    // The flag is a parameter and not a capture: the closure is a temporary that dies at the end
    // of this statement, while the coroutine frame keeps its parameters across the waits.
    host.StartRoutine([](bool& flag) -> engine::Routine {
        co_await engine::WaitSeconds{0.3f};
        flag = true;
    }(scaled));
    host.StartRoutine([](bool& flag) -> engine::Routine {
        co_await engine::WaitRealtime{0.3f};
        flag = true;
    }(real));
    t.clock().SetTimeScale(0);
    t.Frames(5);
    EXPECT_FALSE(scaled);
    EXPECT_TRUE(real);
}

TEST(Routines, AwaitingARoutineRunsItInPlace) {
    TestWorld t(1, kStep);
    auto& host = t.world().CreateObject("H").AddComponent<Host>();
    int steps = 0;
    bool done = false;
    host.StartRoutine(Parent(steps, done));
    // A Child takes two frames. Frame 2 ends the first one, and the second starts and reaches its
    // own NextFrame within that same frame, so frame 3 gives step 3 and frame 4 gives step 4 and
    // done.
    t.Frames(3);
    EXPECT_EQ(steps, 3);
    EXPECT_FALSE(done);
    t.Frames(1);
    EXPECT_EQ(steps, 4);
    EXPECT_TRUE(done);
}

TEST(Routines, StopOnDeactivationOnStopCallAndOnException) {
    TestWorld t(1, kStep);
    auto& obj = t.world().CreateObject("H");
    auto& host = obj.AddComponent<Host>();
    int counter = 0;
    auto forever = [](int& c) -> engine::Routine {
        while (true) {
            ++c;
            co_await engine::NextFrame{};
        }
    };
    auto h = host.StartRoutine(forever(counter));
    // StartRoutine has already run the body to its first wait, so the count is 1 before any frame
    // and 3 after two.
    t.Frames(2);
    EXPECT_EQ(counter, 3);
    obj.SetActive(false);
    obj.SetActive(true);
    t.Frames(3);
    EXPECT_EQ(counter, 3);  // deactivation stopped it for good
    EXPECT_FALSE(h.running());

    h = host.StartRoutine(forever(counter));
    host.StopRoutine(h);
    t.Frames(2);
    EXPECT_EQ(counter, 4);

    bool after = false;
    h = host.StartRoutine([](bool& a) -> engine::Routine {
        co_await engine::NextFrame{};
        throw std::runtime_error("boom");
        a = true;
    }(after));
    t.Frames(2);
    EXPECT_FALSE(after);
    EXPECT_FALSE(h.running());
    EXPECT_TRUE(t.logs().Contains("boom"));
}

TEST(Routines, WaitUntilAndEndOfFrame) {
    TestWorld t(1, kStep);
    auto& host = t.world().CreateObject("H").AddComponent<Host>();
    bool gate = false;
    int phase = 0;
    host.StartRoutine([](bool& g, int& p) -> engine::Routine {
        co_await engine::WaitUntil{[&g] { return g; }};
        p = 1;
        co_await engine::EndOfFrame{};
        p = 2;
    }(gate, phase));
    t.Frames(3);
    EXPECT_EQ(phase, 0);
    gate = true;
    t.Frames(1);
    EXPECT_EQ(phase, 2);  // the end of the same frame
}

TEST(Dispatcher, WorkPostedFromAnotherThreadRunsOnTheNextFrame) {
    TestWorld t(1, kStep);
    const auto mainId = std::this_thread::get_id();
    std::thread::id ranOn;
    std::thread worker(
        [&] { t.world().dispatcher().Post([&] { ranOn = std::this_thread::get_id(); }); });
    // Joining first guarantees that Post has returned. The inner lambda refers to the test's own
    // ranOn, so it stays valid after the worker's stack is gone.
    worker.join();
    EXPECT_EQ(ranOn, std::thread::id{});
    t.Frames(1);
    EXPECT_EQ(ranOn, mainId);
}

TEST(Clock, TracksScaledUnscaledAndLevelTime) {
    TestWorld t(1, kStep);
    t.Frames(3);
    t.clock().SetTimeScale(0.5f);
    t.Frames(2);
    // Three frames of 0.1 and two of 0.05 give 0.4 scaled, while unscaled time counts five full
    // steps, 0.5.
    EXPECT_NEAR(t.clock().time(), 0.4, 1e-6);
    EXPECT_NEAR(t.clock().unscaledTime(), 0.5, 1e-6);
    EXPECT_FLOAT_EQ(t.clock().deltaTime(), 0.05f);
    EXPECT_EQ(t.clock().frameCount(), 5);
}
