#pragma once

// The world's random source. Seedable so that a test or a simulation can replay a match;
// the seed in use is readable so a failing test can print it.

#include <cstdint>
#include <random>

namespace engine {

class Random {
 public:
    explicit Random(std::uint64_t seed = std::random_device{}()) { Seed(seed); }

    void Seed(std::uint64_t seed) {
        seed_ = seed;
        engine_.seed(seed);
    }
    std::uint64_t seed() const { return seed_; }

    // Uniform integer in [minInclusive, maxExclusive); returns minInclusive when the range
    // is empty, as the game engine's integer range did.
    int Range(int minInclusive, int maxExclusive) {
        if (maxExclusive <= minInclusive) return minInclusive;
        return std::uniform_int_distribution<int>(minInclusive, maxExclusive - 1)(engine_);
    }
    // Uniform integer in [minInclusive, maxInclusive].
    int RangeInclusive(int minInclusive, int maxInclusive) {
        if (maxInclusive <= minInclusive) return minInclusive;
        return std::uniform_int_distribution<int>(minInclusive, maxInclusive)(engine_);
    }
    // Uniform float in [minInclusive, maxInclusive].
    float Range(float minInclusive, float maxInclusive) {
        if (maxInclusive <= minInclusive) return minInclusive;
        return std::uniform_real_distribution<float>(minInclusive, maxInclusive)(engine_);
    }
    float Value() { return Range(0.0f, 1.0f); }

 private:
    std::uint64_t seed_ = 0;
    std::mt19937_64 engine_;
};

}  // namespace engine
