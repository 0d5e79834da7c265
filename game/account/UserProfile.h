#pragma once

// The player's own panels: the full profile panel (public ID, editable name, country flag
// and name, avatar or own photo, balances, statistics, avatar choice and the photo button),
// shown on the home screen and on the match screen, and the small badge with ID, name and
// picture. Both read the identity and refresh from its events; they change it only through
// its backend requests.

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "game/economy/Notification.h"

namespace engine::ui {
class Image;
class InputField;
class Text;
}  // namespace engine::ui

namespace game {

class UserProfile : public engine::Component {
 public:
    static UserProfile* Instance;

    engine::ui::Text* userIdLabel = nullptr;
    engine::ui::Text* gemsLabel = nullptr;
    engine::ui::Text* coinsLabel = nullptr;
    engine::ui::Text* countryLabel = nullptr;
    engine::ui::InputField* nickNameField = nullptr;
    engine::ui::Image* countryFlag = nullptr;
    engine::ui::Image* userImage = nullptr;
    engine::ui::Image* userImage2 = nullptr;
    engine::ui::Text* onlineWinsLabel = nullptr;
    engine::ui::Text* onlineWinRateLabel = nullptr;
    engine::ui::Text* onlineKillsLabel = nullptr;
    engine::ui::Text* offlineWinsLabel = nullptr;
    engine::ui::Text* offlineWinRateLabel = nullptr;
    engine::ui::Text* offlineKillsLabel = nullptr;
    engine::GameObject* fbButton = nullptr;
    engine::GameObject* fbLogoutButton = nullptr;
    engine::GameObject* userProfileDialog = nullptr;
    engine::GameObject* waitUI = nullptr;
    engine::GameObject* errorUI = nullptr;
    engine::ui::Text* Username = nullptr;
    engine::ui::Image* UserPhoto = nullptr;
    engine::GameObject* GalleryButton = nullptr;
    engine::ui::Image* AvatarImage = nullptr;
    // The panel's message line: why a name or a picture was refused.
    engine::ui::Text* messageLabel = nullptr;

    void Show();
    void Hide();
    // The name field's text, when editing ends.
    void UpdateUserDisplayName(const std::string& name);
    // An avatar choice: drops the own photo and shows the choice at once.
    void UpdateUserAvatar(int avatarID);
    void FetchAvatarPic();
    // The gallery button.
    void TaskOnClick();
    void BindWithFacebook();
    void UnbindFacebook();

    void OnUserNameFetched();
    void OnUserStatsReady();
    void OnUserPicFetched();
    void OnLoginInitiated();
    void OnLoginFailed();
    void OnLoginSucceed();

    bool shown() const { return shown_; }

 protected:
    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;

 private:
    void Subscribe();
    void Unsubscribe();
    void ShowMessage(const std::string& text);
    // The picture of the player on this panel: the own photo when there is one.
    std::string OwnPicture() const;

    bool shown_ = false;
    Notification::Token name_ = 0, stats_ = 0, pic_ = 0;
    Notification::Token initiated_ = 0, failed_ = 0, succeed_ = 0;
};

// Lets the match open the profile panel when the player taps their own seat, for as long as
// the match screen lives.
class UserProfileOpener : public engine::Component {
 public:
    UserProfile* profile = nullptr;

 protected:
    void Awake() override;
    void OnDestroy() override;
};

// The small badge: ID, name and picture.
class UserInfo : public engine::Component {
 public:
    engine::ui::Text* nameLabel = nullptr;
    engine::ui::Text* UserId = nullptr;
    engine::ui::Image* userImage = nullptr;

    void OnUserNameFetched();
    void OnUserPicFetched();

 protected:
    void Start() override;
    void OnDestroy() override;

 private:
    Notification::Token name_ = 0, pic_ = 0;
};

// A picture and a name of the player: the own photo when there is one, else the avatar.
class UserPhoto : public engine::Component {
 public:
    engine::ui::Image* profilePhoto = nullptr;
    engine::ui::Text* nameLabel = nullptr;
    int frame = 0;

 protected:
    void Start() override;
};

// The player's picture and name where a rank would show: the identity's display picture and
// name once the room service is ready, "Guest" before.
class ProfilePhoto : public engine::Component {
 public:
    engine::ui::Image* profilePhoto = nullptr;
    engine::ui::Text* rankLabel = nullptr;
    engine::ui::Text* nameLabel = nullptr;

 protected:
    void Start() override;
};

// Statistics line texts: "12", and the win rate in whole percent ("25%").
std::string WinRateText(int won, int played);

}  // namespace game
