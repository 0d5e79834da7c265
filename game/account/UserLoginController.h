#pragma once

// The player's identity as the home screen reaches it. Until the guest registration with
// the backend exists, the identity stays in its initial state: not logged in, no user id,
// and a guest login request is only written to the log.

#include <string>

namespace game {

enum class LoginType { Facebook = 1, Guest = 2 };
enum class LoginStatus { None = 0, Failed = 1, LogedOut = 2, LoggedIn = 3 };

class UserLoginController {
 public:
    static UserLoginController& Instance();

    int userID = 0;
    int avatarID = 0;
    std::string userIdentifier;
    std::string displayName;
    std::string countryCode;
    // The backend's signed ticket for the room service's login. Opaque to the game: it is
    // refreshed whenever a backend reply carries a new one, kept out of logs and screens,
    // and handed to the online controller's connection.
    std::string roomTicket;
    LoginType loginType = LoginType::Guest;
    LoginStatus loginStatus = LoginStatus::None;

    void LoginAsGuest();
    int guestLoginRequests() const { return guestLoginRequests_; }

    // The name shown for the local player: the display name, or "You" before one exists.
    std::string ShownName() const { return displayName.empty() ? "You" : displayName; }

 private:
    int guestLoginRequests_ = 0;
};

}  // namespace game
