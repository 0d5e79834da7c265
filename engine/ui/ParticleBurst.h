#pragma once

// A burst of particles thrown out from the object's centre: each flies off at a random
// angle and speed, falls with gravity, shrinks and fades over its life. Emit() throws a
// burst; with playOnEnable, one is thrown each time the object is shown. Particles move in
// the world's scaled time and use the world's random source, so tests replay them exactly.

#include <string>
#include <vector>

#include "engine/ui/Graphic.h"

namespace engine::ui {

class ParticleBurst : public Component {
 public:
    std::string sprite;  // empty: plain squares
    int count = 24;
    float minSpeed = 150;  // canvas units a second
    float maxSpeed = 420;
    float directionDegrees = 0;  // 0 is up, clockwise
    float spreadDegrees = 360;
    float gravity = 600;  // canvas units a second squared, downwards
    float minLifetime = 0.5f;
    float maxLifetime = 1.0f;
    float startSize = 24;
    float endSize = 6;
    Color startColor = Color::White();
    Color endColor{1, 1, 1, 0};
    bool playOnEnable = false;

    void Emit() { Emit(count); }
    void Emit(int particles);
    void Clear() { particles_.clear(); }
    bool isPlaying() const { return !particles_.empty(); }
    std::size_t liveParticles() const { return particles_.size(); }

 protected:
    void OnEnable() override;
    void Update() override;
    void Draw(Painter& painter) override;

 private:
    struct Particle {
        Vec2 position;
        Vec2 velocity;
        float age = 0;
        float lifetime = 1;
        float spin = 0;
    };
    std::vector<Particle> particles_;
};

}  // namespace engine::ui
