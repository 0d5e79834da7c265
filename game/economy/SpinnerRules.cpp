/*
 * Computes how the prize wheel turns and where it stops. The caller owns the speed, which Advance
 * changes in place on each step and ReleaseSpeed sets on release; the resting rotation goes
 * through CounterClockwiseAngle into SectorAt.
 */
#include "game/economy/SpinnerRules.h"

#include <cmath>

namespace game::wheel {

float CounterClockwiseAngle(float clockwiseDegrees) {
    // 90 degrees clockwise become -90 and then 270.
    float a = std::fmod(-clockwiseDegrees, 360.0f);
    if (a < 0) a += 360.0f;
    // A tiny negative angle plus 360 can round to exactly 360, which must wrap to 0.
    if (a >= 360.0f) a -= 360.0f;
    return a;
}

int SectorAt(float angleDegrees) {
    // The half-sector shift centres sector 0 on angle 0, so angles just below 360 belong to it
    // too.
    float a = std::fmod(angleDegrees, 360.0f) + kSectorDegrees / 2;
    if (a < 0) a += 360.0f;
    if (a >= 360.0f) a -= 360.0f;
    const int sector = static_cast<int>(std::floor(a / kSectorDegrees));
    return sector >= kSectors ? kSectors - 1 : sector;
}

Step Advance(float& speed, bool pressed, float dt) {
    if (pressed) {
        // A held wheel is never at rest, even in a frame that took no time.
        speed += kHoldGain * dt;
        return {speed > 0 ? speed * dt : 0, false};
    }
    if (speed > 0) {
        // The loss comes off before the turn, so a step that uses up the speed does not move the
        // wheel.
        speed -= kCoastLoss * dt;
        if (speed > 0) return {speed * dt, false};
    }
    speed = 0;
    return {0, true};
}

float ReleaseSpeed(float builtUp, int thrown) {
    return builtUp < kLeastKeptSpeed ? static_cast<float>(thrown) : builtUp;
}

}  // namespace game::wheel
