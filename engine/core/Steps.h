#pragma once

// A slow movement shown in steps rather than every frame: a faint, slow turn or pulse looks
// as smooth at 30 new images a second as at 60, and a frame in which nothing moved costs no
// drawing. Steps fall on the same instants of the clock for every movement paced with the
// same step, so their images change in the same frames.

#include <cmath>

namespace engine {

class Steps {
 public:
    // True in the frames a step falls in (every frame when `stepSeconds` is 0). `offset` puts
    // the steps that much later: movements with the same step and another offset change in
    // other frames, so no frame draws all of them.
    bool Due(double time, float stepSeconds, double offset = 0) {
        time -= offset;
        if (stepSeconds <= 0) return true;
        // A frame a hair short of the step (frame times are rounded) still takes it.
        constexpr double kEarly = 0.001;
        const auto step = static_cast<long long>(std::floor(time / stepSeconds + kEarly));
        if (step == last_) return false;
        last_ = step;
        return true;
    }

 private:
    long long last_ = -1;
};

}  // namespace engine
