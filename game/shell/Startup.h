#pragma once

// The start-up screen: the privacy page on the first run, then the loading page whose
// splash timer opens "home" 9 seconds later (8 s for the splash advertisement to load,
// then 1 s under it).

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace game {

class LoadingManager : public engine::Component {
 public:
    engine::GameObject* PrivacyScreen = nullptr;
    engine::GameObject* LoadingScreen = nullptr;

    void ReadPrivacyPolicy();
    void Accept();
    void Reject();

    // Whether the player accepted the privacy policy on an earlier run.
    static bool Accepted();

 protected:
    void OnEnable() override;
};

// The base kind of loading pages.
class LoadingScreen : public engine::Component {};

class Splash : public LoadingScreen {
 public:
    engine::GameObject* BlackImage = nullptr;

    void NewUser();

 protected:
    void Awake() override;
    void Start() override;

 private:
    engine::Routine SplashWait();
    engine::Routine OpenHome();
};

}  // namespace game
