/*
 * Provides the shared instances of two account classes, each built on the first call to its
 * Instance method, and counts guest login requests.
 */
#include "engine/log/Log.h"
#include "game/account/UserLoginController.h"
#include "game/account/VersionManager.h"

namespace game {

UserLoginController& UserLoginController::Instance() {
    static UserLoginController controller;
    return controller;
}

void UserLoginController::LoginAsGuest() {
    // Counted before the status check, so a request made while logged in counts too.
    ++guestLoginRequests_;
    if (loginStatus == LoginStatus::LoggedIn) return;
    engine::log::Info("UserLoginController: guest login requested; no backend registration yet");
}

VersionManager& VersionManager::Instance() {
    static VersionManager manager;
    return manager;
}

}  // namespace game
