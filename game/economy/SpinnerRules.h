#pragma once

// The prize wheel's motion and prize, free of screens: the speed built up while the spin
// button is held, the coasting after it is let go, and the sector the wheel comes to rest on.

namespace game::wheel {

inline constexpr int kSectors = 12;
inline constexpr float kSectorDegrees = 360.0f / kSectors;
// Degrees per second gained each second the button is held, and lost each second it coasts.
inline constexpr float kHoldGain = 100;
inline constexpr float kCoastLoss = 50;
// A release below this speed throws the wheel at a random speed from the range below.
inline constexpr float kLeastKeptSpeed = 200;
inline constexpr int kThrowSpeedMin = 300;
inline constexpr int kThrowSpeedMax = 499;

// The sector under the pointer for a wheel turned `angleDegrees` counter-clockwise (any value;
// whole turns are removed). Sector 0 is centred on angle 0 and the numbers rise with the angle.
int SectorAt(float angleDegrees);

// The wheel's angle counter-clockwise in [0, 360) for a picture turned `clockwiseDegrees`.
float CounterClockwiseAngle(float clockwiseDegrees);

// One frame of the motion. `speed` is updated; the result says how far to turn clockwise
// and whether the wheel is at rest (it came to rest in this frame or was resting already).
struct Step {
    float turnDegrees = 0;
    bool resting = false;
};
Step Advance(float& speed, bool pressed, float dt);

// The speed the wheel leaves with when the button is let go: the built-up speed when it is
// at least kLeastKeptSpeed, else `thrown` (a random whole number in the throw range).
float ReleaseSpeed(float builtUp, int thrown);

}  // namespace game::wheel
