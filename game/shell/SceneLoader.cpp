/*
 * Covers the running screen with a loading overlay and then has the world replace that screen.
 * LoadScene only records the request, builds the overlay and stops the sounds; LoadInBackground
 * starts the actual load, or takes the overlay away if the name is not registered. A caller
 * therefore needs both, in that order, as the hook set in PlugScreensIntoMatch shows.
 */
#include "game/shell/SceneLoader.h"

#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/platform/Platform.h"
#include "game/ads/AdManager.h"
#include "game/match/MatchServices.h"
#include "game/shell/AudioManager.h"
#include "game/shell/Presentation.h"
#include "game/shell/UiKit.h"

namespace game {

std::string SceneLoader::sceneToLoad;
bool SceneLoader::showad = false;

engine::GameObject& SceneLoader::CreateOverlay(engine::World& world) {
    // LoadInBackground searches for this same name to remove the overlay, so the two strings must
    // stay equal.
    engine::GameObject& overlay = kit::Screen(world, "SceneLoader");
    overlay.AddComponent<SceneLoader>();
    // The overlay takes every tap, so nothing below reacts while the next screen loads.
    kit::AddImage(overlay, "backgrounds/splash.png");
    auto& spinner = kit::Picture(overlay, "Spinner", "ui/spinner.png", {360, 900}, {120, 120});
    // 240 degrees a second is one full turn every 1.5 seconds.
    spinner.gameObject().AddComponent<LoadingAnim>().Speed = 240;
    auto& text = kit::Label(overlay, "LoadingText", kit::Tx("common.loading"), {360, 1010},
                            {400, 60}, 40, engine::Color::White(), true);
    text.gameObject().AddComponent<LoadingText>();
    return overlay;
}

void SceneLoader::LoadScene(const std::string& sceneName, bool showAd) {
    sceneToLoad = sceneName;
    showad = showAd;
    if (engine::World* world = engine::World::Current()) {
        CreateOverlay(*world);
    } else {
        engine::log::Error("SceneLoader: no running world to show the loading screen in");
    }
    if (AudioManager* audio = AudioManager::Instance()) {
        audio->StopDiceRollSound();
        audio->StopTimerSound();
    }
}

std::string SceneLoader::CurrentSceneName() {
    engine::World* world = engine::World::Current();
    return world != nullptr ? world->sceneName() : std::string();
}

void SceneLoader::LoadInBackground(const std::string& sceneName) {
    engine::World* world = engine::World::Current();
    if (world == nullptr) {
        engine::log::Error("SceneLoader: no running world to load \"{}\" in", sceneName);
        return;
    }
    if (engine::SceneRegistry::Instance().Find(sceneName) == nullptr) {
        // Nothing will replace this screen, so the overlay must not stay over it.
        engine::log::Error("SceneLoader: no screen named \"{}\"", sceneName);
        // The loop clears every overlay, as repeated LoadScene calls each add one. Destruction
        // must be immediate: an object merely marked for later removal could be found again, and
        // the loop would not end.
        while (engine::GameObject* overlay = world->Find("SceneLoader"))
            world->DestroyImmediate(*overlay);
        return;
    }
    world->LoadScene(sceneName);
}

// The hooks capture nothing and look up the current world or service when called, so they stay
// usable across screen changes.
void PlugScreensIntoMatch() {
    MatchServices& s = MatchServices::Instance();
    s.LoadScene = [](const std::string& name, bool showAd) {
        SceneLoader::LoadScene(name, showAd);
        SceneLoader::LoadInBackground(name);
    };
    s.CurrentSceneName = [] { return SceneLoader::CurrentSceneName(); };
    s.Quit = [] { engine::Platform::Instance().Quit(); };
    s.RequestInterstitial = [](bool showPanel) {
        AdManager::Instance().RequestInterstitial(showPanel);
    };
}

}  // namespace game
