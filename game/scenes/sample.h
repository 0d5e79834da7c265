#pragma once

// The sample scene "sample": a few pictures, a text, a button that changes the text and a
// routine that turns the wheel. It stands in for the game's screens until the start-up
// screen exists, and the engine's tests draw it.
//
// Objects: Background, Logo, Wheel (turned by a routine), Timer (a radial fill going round
// every two seconds), Coin (punched by its animator on each tap), Status (the text the
// button changes), Greeting (Latin, Arabic and an emoji in one line), Button/Label, Burst.

namespace game::scenes {

inline constexpr const char* kSampleScene = "sample";

// Registers the scene with the engine's scene registry.
void RegisterSampleScene();

}  // namespace game::scenes
