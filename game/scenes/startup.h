#pragma once

// The start-up screen "startup": the privacy page on the first run, then the loading page
// with the splash timer that opens "home". It brings the sound manager, which lives for the
// whole run.
//
// Objects: Startup (LoadingManager) with PrivacyScreen (Read, Accept, Reject) and
// LoadingScreen (Splash, Spinner, LoadingText, BlackImage); AudioManager.

namespace game::scenes {

inline constexpr const char* kStartupScene = "startup";

void RegisterStartupScene();

}  // namespace game::scenes
