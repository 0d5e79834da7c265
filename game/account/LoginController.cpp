/*
 * Drives the login panel from the events of the shared UserLoginController, which does the actual
 * login work. Awake puts the panel in its waiting look, and a short delay later Start's look at
 * the login state decides which buttons appear. From then on the initiated, failed and succeeded
 * events change the label and animation, and a success ends with the panel hiding itself and
 * showing what it covers.
 */
#include "game/account/LoginController.h"

#include "engine/ui/Text.h"
#include "game/account/UserLoginController.h"
#include "game/shell/Localization.h"

namespace game {

namespace {

void SetActive(engine::GameObject* o, bool active) {
    if (o != nullptr) o->SetActive(active);
}

bool Social() {
    return UserLoginController::Instance().loginType == LoginType::Facebook;
}

}  // namespace

// The continue button is hidden in both states; only the first look in Start shows it.
void LoginController::Waiting(bool waiting) {
    SetActive(loginButtons, !waiting);
    SetActive(guestLoginButton, !waiting);
    SetActive(loadingAnim, waiting);
    SetActive(guestContinueButton, false);
}

void LoginController::Awake() {
    if (errorLabel != nullptr) {
        errorLabel->style.color = engine::Color::White();
        errorLabel->text.clear();
    }
    SetActive(loginButtons, false);
    SetActive(loadingAnim, true);
    SetActive(covers, false);
    // Subscribed here rather than with the other two, so a login that begins before the first look
    // is already shown.
    initiated_ =
        UserLoginController::Instance().AddOnLoginInitiated([this] { OnLoginInitiated(); });
}

void LoginController::Start() {
    Invoke("FirstLook", kFirstLook, [this] {
        UserLoginController& identity = UserLoginController::Instance();
        const bool loggedIn = identity.loginStatus == LoginStatus::LoggedIn;
        // A registration under way keeps the panel waiting rather than offering a button
        // whose press could only be refused.
        if (!loggedIn && !identity.registering()) {
            Waiting(false);
        } else {
            SetActive(loginButtons, false);
            SetActive(loadingAnim, !loggedIn);
            SetActive(guestContinueButton, loggedIn);
        }
        // These come after the buttons are set, because AddOnLoginSucceed raises the event at once
        // when the player is already logged in. OnLoginSucceed then runs inside that call, and a
        // returning player's panel steps aside 1.5 seconds later without a press.
        failed_ = identity.AddOnLoginFailed([this] { OnLoginFailed(); });
        succeed_ = identity.AddOnLoginSucceed([this] { OnLoginSucceed(); });
    });
}

void LoginController::OnDestroy() {
    // The handlers capture this component, and the login controller can outlive it, so they have
    // to be removed here.
    UserLoginController& identity = UserLoginController::Instance();
    identity.RemoveOnLoginInitiated(initiated_);
    identity.RemoveOnLoginFailed(failed_);
    identity.RemoveOnLoginSucceed(succeed_);
}

void LoginController::OnLoginInitiated() {
    Waiting(true);
    if (errorLabel != nullptr) {
        errorLabel->style.color = engine::Color::White();
        errorLabel->text = Tr(Social() ? "login.social_in_progress" : "login.guest_in_progress");
    }
}

void LoginController::OnLoginSucceed() {
    if (errorLabel != nullptr) {
        errorLabel->style.color = engine::Color::White();
        errorLabel->text = Tr(Social() ? "login.social_succeeded" : "login.guest_succeeded");
    }
    SetActive(loadingAnim, false);
    Invoke("StepAside", kHideAfterSuccess, [this] { OnLoadingInterstitialDidFinishOrFail(); });
}

void LoginController::OnLoginFailed() {
    if (errorLabel != nullptr) {
        errorLabel->style.color = engine::Color{1, 0, 0, 1};
        errorLabel->text = Tr(Social() ? "login.social_failed" : "login.guest_failed");
    }
    Waiting(false);
}

void LoginController::LoginAsGuest() {
    // Shown before the request, so that a failure raised during the call is not overwritten by the
    // waiting look.
    Waiting(true);
    UserLoginController& identity = UserLoginController::Instance();
    identity.LoginAsGuest();
    // Attempts are spaced; a press too soon after the last one is told so, not left waiting.
    if (!identity.registering() && identity.loginStatus != LoginStatus::LoggedIn) OnLoginFailed();
}

void LoginController::LoginWithFacebook() {
    Waiting(true);
    UserLoginController::Instance().LoginWithFacebook();
}

void LoginController::OnLoadingInterstitialDidFinishOrFail() {
    SetActive(covers, true);
    gameObject().SetActive(false);
}

}  // namespace game
