/*
 * Simulates and paints bursts of particles kept in one vector. Emit appends particles with random
 * motion, Update ages and moves them in scaled time and drops the expired ones, and Draw works out
 * size, colour and rotation from age without changing any particle. Bursts may overlap, since a
 * new one joins the particles still alive.
 */
#include "engine/ui/ParticleBurst.h"

#include <cmath>
#include <numbers>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"

namespace engine::ui {

void ParticleBurst::OnEnable() {
    if (playOnEnable) Emit();
}

void ParticleBurst::Emit(int particles) {
    Random& random = world().random();
    const Vec2 origin = transform().WorldCenter();
    for (int i = 0; i < particles; ++i) {
        // The spread is centred on the direction: direction 90 with spread 60 gives 60 to 120
        // degrees.
        const float angle =
            (directionDegrees + random.Range(-spreadDegrees / 2, spreadDegrees / 2)) *
            std::numbers::pi_v<float> / 180.0f;
        const float speed = random.Range(minSpeed, maxSpeed);
        Particle p;
        p.position = origin;
        // y grows downwards, so up is negative: 0 degrees at speed 100 gives (0, -100), 90 degrees
        // gives (100, 0).
        p.velocity = {std::sin(angle) * speed, -std::cos(angle) * speed};
        // The floor keeps the lifetime above zero, because Draw divides by it.
        p.lifetime = std::max(0.01f, random.Range(minLifetime, maxLifetime));
        p.spin = random.Range(-180.0f, 180.0f);
        particles_.push_back(p);
    }
}

void ParticleBurst::Update() {
    const float dt = world().clock().deltaTime();
    if (dt <= 0) return;
    for (auto& p : particles_) {
        p.age += dt;
        p.velocity.y += gravity * dt;
        p.position = p.position + p.velocity * dt;
    }
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
}

void ParticleBurst::Draw(Painter& painter) {
    const float groupAlpha = HierarchyAlpha(gameObject());
    for (const auto& p : particles_) {
        const float t = Clamp01(p.age / p.lifetime);
        const float size = startSize + (endSize - startSize) * t;
        Color c{startColor.r + (endColor.r - startColor.r) * t,
                startColor.g + (endColor.g - startColor.g) * t,
                startColor.b + (endColor.b - startColor.b) * t,
                (startColor.a + (endColor.a - startColor.a) * t) * groupAlpha};
        if (c.a <= 0 || size <= 0) continue;
        if (sprite.empty()) {
            painter.DrawRect(p.position, {size, size}, c, p.spin * p.age);
        } else {
            ImageDraw d;
            d.sprite = sprite;
            d.center = p.position;
            d.size = {size, size};
            d.rotationDegrees = p.spin * p.age;
            d.color = c;
            painter.DrawImage(d);
        }
    }
}

}  // namespace engine::ui
