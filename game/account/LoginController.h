#pragma once

// The login panel: a waiting animation while a login runs, the guest button when there is
// none, and a line telling how it went. The social-login button is not shown: no provider is
// connected, and its press would leave the panel waiting for ever.

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "game/economy/Notification.h"

namespace engine::ui {
class Text;
}

namespace game {

class LoginController : public engine::Component {
 public:
    static constexpr float kFirstLook = 0.2f;
    // After a success the panel steps aside for the screen it covers.
    static constexpr float kHideAfterSuccess = 1.5f;

    engine::GameObject* guestLoginButton = nullptr;
    engine::GameObject* guestContinueButton = nullptr;
    engine::GameObject* loginButtons = nullptr;
    engine::GameObject* loadingAnim = nullptr;
    engine::ui::Text* errorLabel = nullptr;
    // Shown again once the panel steps aside (the player's badge), hidden while it shows.
    engine::GameObject* covers = nullptr;

    void LoginAsGuest();
    void LoginWithFacebook();
    void OnLoadingInterstitialDidFinishOrFail();

 protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

 private:
    void OnLoginInitiated();
    void OnLoginSucceed();
    void OnLoginFailed();
    void Waiting(bool waiting);

    Notification::Token initiated_ = 0, succeed_ = 0, failed_ = 0;
};

}  // namespace game
