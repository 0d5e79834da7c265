/*
 * Holds the player at the privacy page until the policy is accepted, and leads on a timer to the
 * "home" scene. The stored "NewUser" value decides which page OnEnable shows; Accept sets it and
 * swaps the pages. Splash chains two routines, with the advertisement between their waits.
 */
#include "game/shell/Startup.h"

#include "engine/core/World.h"
#include "engine/platform/Platform.h"
#include "engine/prefs/Prefs.h"
#include "game/ads/AdManager.h"
#include "game/shell/GameSettings.h"

namespace game {

// Despite the key's name, 1 means accepted; a first run has no value and reads as 0.
bool LoadingManager::Accepted() {
    return engine::Prefs::Instance().GetInt("NewUser", 0) == 1;
}

void LoadingManager::OnEnable() {
    const bool accepted = Accepted();
    if (PrivacyScreen != nullptr) PrivacyScreen->SetActive(!accepted);
    if (LoadingScreen != nullptr) LoadingScreen->SetActive(accepted);
}

void LoadingManager::ReadPrivacyPolicy() {
    engine::Platform::Instance().OpenURL(GameSettings::Instance().privacyPolicyUrl);
}

void LoadingManager::Accept() {
    engine::Prefs& prefs = engine::Prefs::Instance();
    prefs.SetInt("NewUser", 1);
    prefs.Save();
    if (PrivacyScreen != nullptr) PrivacyScreen->SetActive(false);
    if (LoadingScreen != nullptr) LoadingScreen->SetActive(true);
}

void LoadingManager::Reject() {
    engine::Platform::Instance().Quit();
}

void Splash::Awake() {
    if (BlackImage != nullptr) BlackImage->SetActive(false);
}

void Splash::Start() {
    StartRoutine(SplashWait());
}

engine::Routine Splash::SplashWait() {
    co_await engine::WaitSeconds{8};
    NewUser();
}

// No answer from the advertisement is awaited, so "home" opens whether or not one was shown.
void Splash::NewUser() {
    AdManager::Instance().ShowSplashInterstitial();
    StartRoutine(OpenHome());
}

engine::Routine Splash::OpenHome() {
    co_await engine::WaitSeconds{1};
    world().LoadScene("home");
}

}  // namespace game
