#pragma once

// Changing screens. LoadScene lays the loading overlay over the current screen and stops
// the dice and timer sounds; the caller then loads the screen itself, at once or after a
// delay of its own, and the overlay goes away with the old screen.

#include <string>

#include "engine/core/Component.h"

namespace engine {
class World;
}

namespace game {

class SceneLoader : public engine::Component {
 public:
    static std::string sceneToLoad;
    static bool showad;

    static void LoadScene(const std::string& sceneName, bool showAd);
    // The name of the screen now active; empty when no world runs.
    static std::string CurrentSceneName();
    // Starts loading a screen of the running world (it replaces the current one at the end
    // of the frame).
    static void LoadInBackground(const std::string& sceneName);

    // Builds the overlay object on top of `world`'s current screen.
    static engine::GameObject& CreateOverlay(engine::World& world);
};

// Hooks the match's screen changes, quitting and its interstitial to the scene loader, the
// platform and the ad manager.
void PlugScreensIntoMatch();

}  // namespace game
