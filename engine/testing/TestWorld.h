#pragma once

// A headless world for tests: a virtual clock advanced in fixed frame steps, a seeded
// random source, scenes loaded by name, objects found by path and tapped.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/World.h"
#include "engine/log/Log.h"

namespace engine::testing {

class TestWorld {
 public:
    explicit TestWorld(std::uint64_t seed = 1, float frameSeconds = 1.0f / 60.0f);

    World& world() { return world_; }
    Random& random() { return world_.random(); }
    Clock& clock() { return world_.clock(); }
    std::uint64_t seed() const { return seed_; }
    float frameSeconds() const { return frameSeconds_; }
    log::LogCapture& logs() { return logs_; }

    // Builds a registered scene now, replacing the current one.
    void LoadScene(const std::string& name);

    void Frames(int count);
    // Advances at least `seconds` of real time in whole frames.
    void Seconds(float seconds);
    // Advances frame by frame until the predicate holds or `maxSeconds` pass; returns
    // whether it held.
    bool RunUntil(const std::function<bool()>& predicate, float maxSeconds);

    // Object by path ("Canvas/Panel/Button") or by name anywhere; active objects only.
    GameObject* Find(std::string_view nameOrPath) const;
    // Taps the centre of an object's rectangle, as a player would: the tap goes to whatever
    // is topmost there. Returns false when the object is absent or inactive.
    bool Tap(std::string_view nameOrPath);
    // Taps a canvas point.
    void TapAt(Vec2 canvasPoint) { world_.Tap(canvasPoint); }

 private:
    std::uint64_t seed_;
    float frameSeconds_;
    log::LogCapture logs_;
    World world_;
};

}  // namespace engine::testing
