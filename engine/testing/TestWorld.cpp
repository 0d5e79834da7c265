/*
 * Drives a game world from test code in ticks of one fixed length, so simulated time does not
 * depend on machine speed.
 */
#include "engine/testing/TestWorld.h"

#include <cmath>

namespace engine::testing {

TestWorld::TestWorld(std::uint64_t seed, float frameSeconds)
    : seed_(seed), frameSeconds_(frameSeconds), world_(seed) {}

void TestWorld::LoadScene(const std::string& name) {
    world_.LoadSceneNow(name);
}

void TestWorld::Frames(int count) {
    for (int i = 0; i < count; ++i) world_.Tick(frameSeconds_);
}

// Rounds up to whole frames: 0.05 s at 0.02 s per frame runs 3. The small subtraction keeps float
// error from adding an extra one.
void TestWorld::Seconds(float seconds) {
    Frames(static_cast<int>(std::ceil(seconds / frameSeconds_ - 1e-4f)));
}

// Checks the predicate before each tick, so one that already holds costs no frame and succeeds
// even with a zero limit.
bool TestWorld::RunUntil(const std::function<bool()>& predicate, float maxSeconds) {
    const double end = world_.clock().unscaledTime() + maxSeconds;
    while (!predicate()) {
        if (world_.clock().unscaledTime() >= end) return false;
        world_.Tick(frameSeconds_);
    }
    return true;
}

GameObject* TestWorld::Find(std::string_view nameOrPath) const {
    return world_.Find(nameOrPath);
}

bool TestWorld::Tap(std::string_view nameOrPath) {
    GameObject* o = Find(nameOrPath);
    if (!o) return false;
    world_.Tap(o->transform().WorldCenter());
    return true;
}

}  // namespace engine::testing
