/*
 * Builds the start-up pages in code and registers the builder under the scene's name. The builder
 * sets up the sound manager and the link from screens to match first, then makes one root whose
 * LoadingManager handles the privacy buttons and receives pointers to both pages. Both pages are
 * built complete before they are hidden.
 */
#include "game/scenes/startup.h"

#include "engine/core/World.h"
#include "game/shell/AudioManager.h"
#include "game/shell/Presentation.h"
#include "game/shell/SceneLoader.h"
#include "game/shell/Startup.h"
#include "game/shell/UiKit.h"

namespace game::scenes {

namespace {

using engine::Color;
using engine::GameObject;

void BuildStartup(engine::World& world) {
    AudioManager::Create(world);
    PlugScreensIntoMatch();

    GameObject& root = kit::Screen(world, "Startup");
    // The button callbacks below capture this reference, so the manager has to exist before the
    // privacy page is built.
    auto& manager = root.AddComponent<LoadingManager>();

    GameObject& privacy = kit::Node(root, "PrivacyScreen", {360, 640}, {720, 1280});
    kit::AddImage(privacy, "backgrounds/privacy.png");
    kit::Picture(privacy, "Logo", "ui/logo.png", {360, 220}, {480, 206});
    GameObject& card = kit::Node(privacy, "Card", {360, 720}, {600, 640});
    kit::Label(card, "Title", kit::Tx("privacy.title"), {360, 440}, {520, 70}, 44, kit::kInk, true);
    auto& body =
        kit::Label(card, "Body", kit::Tx("privacy.body"), {360, 620}, {540, 240}, 30, kit::kInk);
    body.style.wrap = true;
    kit::MakeButton(card, "Read", "ui/button_blue.png", {360, 830}, {280, 80},
                    kit::Tx("privacy.read"), [&manager] { manager.ReadPrivacyPolicy(); });
    // Reject and Accept mirror each other around the page's middle: 360 - 145 = 215 and 360 + 145
    // = 505.
    kit::MakeButton(card, "Reject", "ui/button_secondary.png", {215, 940}, {250, 84},
                    kit::Tx("privacy.reject"), [&manager] { manager.Reject(); });
    kit::MakeButton(card, "Accept", "ui/button_primary.png", {505, 940}, {250, 84},
                    kit::Tx("privacy.accept"), [&manager] { manager.Accept(); });

    GameObject& loading = kit::Node(root, "LoadingScreen", {360, 640}, {720, 1280});
    kit::AddImage(loading, "backgrounds/splash.png");
    auto& splash = loading.AddComponent<Splash>();
    kit::Label(loading, "Tagline", kit::Tx("app.tagline"), {360, 690}, {600, 50}, 32, kit::kCream,
               true);
    auto& spinner = kit::Picture(loading, "Spinner", "ui/spinner.png", {360, 930}, {110, 110});
    spinner.gameObject().AddComponent<RotateRight>();
    auto& text = kit::Label(loading, "LoadingText", kit::Tx("common.loading"), {360, 1050},
                            {400, 60}, 40, Color::White(), true);
    text.gameObject().AddComponent<LoadingText>();
    GameObject& black = kit::Node(loading, "BlackImage", {360, 640}, {720, 1280});
    kit::AddImage(black, "", Color::Black());
    // Splash is added before the black picture exists, so its pointer can only be filled in here.
    splash.BlackImage = &black;

    manager.PrivacyScreen = &privacy;
    manager.LoadingScreen = &loading;
    // LoadingManager decides which page shows when it is enabled; both start hidden so the
    // splash timer only runs once its page is shown.
    privacy.SetActive(false);
    loading.SetActive(false);
}

}  // namespace

void RegisterStartupScene() {
    // The function itself is handed over, not its result, so the pages are built from the world
    // passed in later.
    engine::SceneRegistry::Instance().Register(kStartupScene, BuildStartup);
}

}  // namespace game::scenes
