#pragma once

// Time as the game sees it. Scaled time stands still at time scale 0 (a paused game);
// unscaled time always runs. The world advances it once a frame by a step it is given,
// so a test drives it with a fixed virtual step and nothing ever sleeps.

#include <cstdint>

namespace engine {

class Clock {
 public:
    // Scaled seconds since the world started.
    double time() const { return time_; }
    // Scaled seconds of the current frame.
    float deltaTime() const { return deltaTime_; }
    double unscaledTime() const { return unscaledTime_; }
    float unscaledDeltaTime() const { return unscaledDeltaTime_; }
    // Real seconds since start; in the world this equals unscaled time.
    double realtimeSinceStartup() const { return unscaledTime_; }
    // Scaled seconds since the current scene was loaded.
    double timeSinceLevelLoad() const { return time_ - levelLoadTime_; }
    std::int64_t frameCount() const { return frameCount_; }

    float timeScale() const { return timeScale_; }
    void SetTimeScale(float scale) { timeScale_ = scale < 0 ? 0 : scale; }
    // A hold stops scaled time as time scale 0 does, without touching the time scale the
    // game set, so a pause that begins or ends meanwhile keeps its meaning (a full-screen
    // advertisement holds the game while it is up).
    bool held() const { return held_; }
    void SetHeld(bool held) { held_ = held; }

    // Advances by one frame of `realSeconds`.
    void Advance(float realSeconds) {
        unscaledDeltaTime_ = realSeconds;
        unscaledTime_ += realSeconds;
        deltaTime_ = held_ ? 0.0f : realSeconds * timeScale_;
        time_ += deltaTime_;
        ++frameCount_;
    }
    void MarkLevelLoad() { levelLoadTime_ = time_; }

 private:
    double time_ = 0;
    double unscaledTime_ = 0;
    double levelLoadTime_ = 0;
    float deltaTime_ = 0;
    float unscaledDeltaTime_ = 0;
    float timeScale_ = 1;
    bool held_ = false;
    std::int64_t frameCount_ = 0;
};

}  // namespace engine
