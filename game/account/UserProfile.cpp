/*
 * Fills the player's panels from UserLoginController, AccessGallery and CoinsAndGemsBank, and
 * hands the player's edits back to the identity. Show draws what is known at once and then
 * subscribes, so later identity events redraw single parts; Hide, OnDisable and OnDestroy all go
 * through Unsubscribe, because the callbacks hold a bare this. The tokens and shown_ must change
 * together with the subscriptions, zero meaning that none is held. UserInfo stays subscribed from
 * Start to OnDestroy, while UserPhoto and ProfilePhoto read their values once in Start.
 */
#include "game/account/UserProfile.h"

#include <algorithm>
#include <cassert>

#include "engine/core/WeakRef.h"
#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "game/account/AccessGallery.h"
#include "game/account/FlagsAndAvatarsController.h"
#include "game/account/UserLoginController.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/match/MatchServices.h"
#include "game/shell/Localization.h"

namespace game {

namespace {

void SetActive(engine::GameObject* o, bool active) {
    if (o != nullptr) o->SetActive(active);
}

// The ID line, drawn with markup: the identifier comes from our backend, and any markup
// characters in it are dropped rather than honoured.
std::string IdLine() {
    std::string id = UserLoginController::Instance().userIdentifier;
    // The erasing works on a copy, so the identifier held by the identity stays as it was.
    std::erase_if(id, [](char c) { return c == '<' || c == '>'; });
    return "<b>ID</b>:" + id;
}

std::string Avatar() {
    return FlagsAndAvatarsController::Instance().avatarForIndex(
        UserLoginController::Instance().avatarID);
}

std::string SavedPhoto() {
    return AccessGallery::LoadedPhoto();
}

}  // namespace

// The share is cut down, not rounded: 2 won of 3 gives 200 / 3 = 66, shown as "66%". Wins outside
// 0..played are clamped, so 5 of 4 shows "100%".
std::string WinRateText(int won, int played) {
    // Leaves before a division by zero, and before a clamp whose upper bound would lie below its
    // lower one.
    if (played <= 0) return "0%";
    // Widened before the multiplication, since a 32-bit int would overflow once the wins pass
    // about 21 million.
    const long long rate = static_cast<long long>(std::clamp(won, 0, played)) * 100 / played;
    return std::to_string(rate) + "%";
}

// Set by the first Show, not by Awake, and held until that panel is destroyed; a second panel
// shown meanwhile does not replace it.
UserProfile* UserProfile::Instance = nullptr;

void UserProfile::Awake() {
    if (world().sceneName() != "play") return;
    // On the match screen the panel also fills the seat's name and picture.
    if (Username != nullptr) Username->text = UserLoginController::Instance().ShownName();
    if (!AccessGallery::HasSavedPhoto()) {
        if (AvatarImage != nullptr) AvatarImage->sprite = Avatar();
        if (UserPhoto != nullptr) UserPhoto->sprite = Avatar();
    }
}

void UserProfile::OnDisable() {
    // Hidden by any means (its close button, the back key): it lets go of the identity.
    Unsubscribe();
    // Lets the next Show subscribe again; left true, the panel would open but no longer follow the
    // identity's events.
    shown_ = false;
}

void UserProfile::OnDestroy() {
    Unsubscribe();
    // Another panel may be the one registered, and its pointer must survive this one.
    if (Instance == this) Instance = nullptr;
}

std::string UserProfile::OwnPicture() const {
    return AccessGallery::PlayerPicture();
}

void UserProfile::Show() {
    UserLoginController& identity = UserLoginController::Instance();
    // Only a Facebook login switches the buttons here; for other logins they stay as they were.
    if (identity.loginType == LoginType::Facebook) {
        SetActive(fbButton, false);
        SetActive(fbLogoutButton, true);
    }
    if (Instance == nullptr) Instance = this;
    // Clears a refusal left over from an earlier showing.
    ShowMessage("");
    gameObject().SetActive(true);
    if (userImage != nullptr) userImage->sprite = OwnPicture();
    if (AvatarImage != nullptr) AvatarImage->sprite = OwnPicture();
    // The balances and counters are this machine's, so they show even while the backend
    // cannot be reached; the statistics reply refreshes them.
    OnUserStatsReady();
    // Show on an open panel redraws it but must not subscribe twice: the new tokens would
    // overwrite the old ones, which could then no longer be removed.
    if (!shown_) Subscribe();
    shown_ = true;
}

void UserProfile::Hide() {
    Unsubscribe();
    shown_ = false;
    // Editing that was under way ends with the panel, as a tap elsewhere would end it.
    if (nickNameField != nullptr && nickNameField->focused()) nickNameField->Blur();
    gameObject().SetActive(false);
}

void UserProfile::Subscribe() {
    UserLoginController& identity = UserLoginController::Instance();
    name_ = identity.AddOnUserNameFetched([this] { OnUserNameFetched(); });
    stats_ = identity.AddOnUserStatsReady([this] { OnUserStatsReady(); });
    // OnUserPicFetched puts the avatar into userImage, which would cover the player's own photo,
    // so the event is left out while one is saved. pic_ then stays 0, which UpdateUserAvatar tests
    // to subscribe later.
    if (!AccessGallery::HasSavedPhoto())
        pic_ = identity.AddOnUserPicFetched([this] { OnUserPicFetched(); });
}

// Drops the panel's own events and the login events of BindWithFacebook together, so closing the
// panel in the middle of a login ends those callbacks too.
void UserProfile::Unsubscribe() {
    UserLoginController& identity = UserLoginController::Instance();
    identity.RemoveOnUserNameFetched(name_);
    identity.RemoveOnUserStatsReady(stats_);
    identity.RemoveOnUserPicFetched(pic_);
    identity.RemoveOnLoginInitiated(initiated_);
    identity.RemoveOnLoginFailed(failed_);
    identity.RemoveOnLoginSucceed(succeed_);
    // Hide and then OnDisable can both come through here; zeroed tokens keep the second pass from
    // naming subscriptions that are already gone.
    name_ = stats_ = pic_ = initiated_ = failed_ = succeed_ = 0;
}

void UserProfile::ShowMessage(const std::string& text) {
    if (messageLabel == nullptr) return;
    messageLabel->text = text;
    messageLabel->gameObject().SetActive(!text.empty());
}

void UserProfile::OnUserNameFetched() {
    const UserLoginController& identity = UserLoginController::Instance();
    const FlagsAndAvatarsController& lookups = FlagsAndAvatarsController::Instance();
    if (userIdLabel != nullptr) userIdLabel->text = IdLine();
    // A name that arrives while the player is typing must not replace the unfinished text.
    if (nickNameField != nullptr && !nickNameField->focused())
        nickNameField->SetTextWithoutNotify(identity.displayName);
    if (countryFlag != nullptr)
        countryFlag->sprite = lookups.flagForCountryCode(identity.countryCode);
    if (countryLabel != nullptr)
        countryLabel->text = lookups.nameForCountryCode(identity.countryCode);
    // Looked up at each event instead of being remembered, because a photo may be stored or
    // dropped while the panel is open.
    if (userImage != nullptr && SavedPhoto().empty()) userImage->sprite = Avatar();
}

// Called straight from Show as well as by the event, so it must cope with whatever counters the
// identity holds at that moment; with no games played both rates read "0%".
void UserProfile::OnUserStatsReady() {
    const UserLoginController& c = UserLoginController::Instance();
    if (gemsLabel != nullptr)
        gemsLabel->text = CoinsAndGemsBank::Format(CoinsAndGemsBank::GetGems());
    if (coinsLabel != nullptr)
        coinsLabel->text = CoinsAndGemsBank::Format(CoinsAndGemsBank::GetCoins());
    // Pairs each label with its finished text so that one loop does the null check; a further
    // statistic needs only another row.
    const std::pair<engine::ui::Text*, std::string> lines[] = {
        {onlineWinsLabel, std::to_string(c.games_won_online)},
        {onlineWinRateLabel, WinRateText(c.games_won_online, c.games_played_online)},
        {onlineKillsLabel, std::to_string(c.kills_online)},
        {offlineWinsLabel, std::to_string(c.games_won_offline)},
        {offlineWinRateLabel, WinRateText(c.games_won_offline, c.games_played_offline)},
        {offlineKillsLabel, std::to_string(c.kills_offline)},
    };
    for (const auto& [label, text] : lines)
        if (label != nullptr) label->text = text;
}

// The two images differ: userImage2 takes the identity's display picture, userImage the avatar
// looked up from avatarID.
void UserProfile::OnUserPicFetched() {
    const std::string& picture = UserLoginController::Instance().displayPicture;
    if (userImage2 != nullptr) userImage2->sprite = picture;
    if (userImage != nullptr) userImage->sprite = Avatar();
}

void UserProfile::UpdateUserDisplayName(const std::string& name) {
    UserLoginController& identity = UserLoginController::Instance();
    // An unchanged name sends no request and leaves the message as it is, so a refusal stays
    // readable if editing ends again with the restored name.
    if (name == identity.displayName) return;
    if (!IsAcceptableDisplayName(name)) {
        ShowMessage(Tr("profile.name_refused"));
        // Puts the known name back, so the field does not go on showing a text that was never
        // sent.
        if (nickNameField != nullptr) nickNameField->SetTextWithoutNotify(identity.displayName);
        return;
    }
    ShowMessage("");
    identity.UpdateUserDisplayName(name);
}

void UserProfile::UpdateUserAvatar(int avatarID) {
    engine::Prefs& prefs = engine::Prefs::Instance();
    prefs.SetString("SavedFilePath", "");
    prefs.Save();
    UserLoginController::Instance().UpdateUserAvatar(avatarID);
    // The choice shows at once; the identity keeps the old one until the backend took it.
    const std::string chosen = FlagsAndAvatarsController::Instance().avatarForIndex(avatarID);
    if (AvatarImage != nullptr) AvatarImage->sprite = chosen;
    if (userImage != nullptr) userImage->sprite = chosen;
    // A panel opened with a saved photo skipped this event in Subscribe, and after an avatar
    // choice it is wanted again. Testing pic_ prevents a second subscription, and testing shown_
    // keeps a hidden panel unsubscribed.
    if (shown_ && pic_ == 0)
        pic_ = UserLoginController::Instance().AddOnUserPicFetched([this] { OnUserPicFetched(); });
}

void UserProfile::FetchAvatarPic() {
    const std::string picture = OwnPicture();
    if (AvatarImage != nullptr) AvatarImage->sprite = picture;
    if (userImage != nullptr) userImage->sprite = picture;
}

void UserProfile::TaskOnClick() {
    if (AccessGallery::Instance == nullptr) {
        engine::log::Warn("No photo store to pick a picture with");
        return;
    }
    // The callbacks may outlive the panel, so they hold a weak reference and do nothing once it is
    // gone.
    engine::WeakRef<UserProfile> self(this);
    // Both callbacks are assigned, not added, so the panel clicked last receives the result. They
    // are in place before PickImage starts.
    AccessGallery::Instance->onRefused = [self](const std::string&) {
        if (self) self->ShowMessage(Tr("profile.photo_refused"));
    };
    // Every new photo shows at once, not only the first one of the installation.
    AccessGallery::Instance->onStored = [self] {
        if (!self) return;
        self->ShowMessage("");
        self->FetchAvatarPic();
    };
    AccessGallery::Instance->PickImage(AccessGallery::kPhotoSize);
}

// The handlers are registered before the login starts, so even an immediate outcome would reach
// them. A failure removes them in OnLoginFailed; after a success they stay until Unsubscribe.
void UserProfile::BindWithFacebook() {
    UserLoginController& identity = UserLoginController::Instance();
    succeed_ = identity.AddOnLoginSucceed([this] { OnLoginSucceed(); });
    failed_ = identity.AddOnLoginFailed([this] { OnLoginFailed(); });
    initiated_ = identity.AddOnLoginInitiated([this] { OnLoginInitiated(); });
    identity.LoginWithFacebook();
}

// The buttons change right after the request, without waiting for any logout event.
void UserProfile::UnbindFacebook() {
    UserLoginController::Instance().LogoutFacebook();
    SetActive(fbButton, true);
    SetActive(fbLogoutButton, false);
}

// Either outcome handler closes waitUI again.
void UserProfile::OnLoginInitiated() {
    SetActive(waitUI, true);
}

void UserProfile::OnLoginSucceed() {
    SetActive(waitUI, false);
    SetActive(fbButton, false);
    SetActive(fbLogoutButton, true);
}

void UserProfile::OnLoginFailed() {
    SetActive(waitUI, false);
    SetActive(errorUI, true);
    UserLoginController& identity = UserLoginController::Instance();
    // A failed attempt gives up its subscriptions, so the next BindWithFacebook can store new
    // tokens without losing track of old ones.
    identity.RemoveOnLoginInitiated(initiated_);
    identity.RemoveOnLoginFailed(failed_);
    identity.RemoveOnLoginSucceed(succeed_);
    initiated_ = failed_ = succeed_ = 0;
}

void UserProfileOpener::Awake() {
    assert(profile != nullptr);
    // The weak reference turns the hook into a no-op if the profile is destroyed before the
    // opener.
    MatchServices::Instance().ShowUserProfile = [self = engine::WeakRef<UserProfile>(profile)] {
        if (self) self->Show();
    };
}

void UserProfileOpener::OnDestroy() {
    MatchServices::Instance().ShowUserProfile = nullptr;
}

void UserInfo::Start() {
    UserLoginController& identity = UserLoginController::Instance();
    const std::string photo = SavedPhoto();
    // With a photo there is no picture subscription: pic_ stays 0 for the badge's whole life and
    // the photo is drawn here.
    if (photo.empty()) {
        pic_ = identity.AddOnUserPicFetched([this] { OnUserPicFetched(); });
    } else if (userImage != nullptr) {
        userImage->sprite = photo;
    }
    name_ = identity.AddOnUserNameFetched([this] { OnUserNameFetched(); });
}

void UserInfo::OnDestroy() {
    UserLoginController& identity = UserLoginController::Instance();
    identity.RemoveOnUserNameFetched(name_);
    identity.RemoveOnUserPicFetched(pic_);
}

void UserInfo::OnUserNameFetched() {
    const UserLoginController& identity = UserLoginController::Instance();
    if (UserId != nullptr) UserId->text = IdLine();
    if (nameLabel != nullptr) nameLabel->text = identity.displayName;
    // Asks for the photo again, as one may have been stored since Start.
    if (userImage != nullptr && SavedPhoto().empty()) userImage->sprite = Avatar();
}

void UserInfo::OnUserPicFetched() {
    if (userImage != nullptr) userImage->sprite = AccessGallery::PlayerPicture();
}

void UserPhoto::Start() {
    if (profilePhoto != nullptr) profilePhoto->sprite = AccessGallery::PlayerPicture();
    if (nameLabel != nullptr) nameLabel->text = UserLoginController::Instance().ShownName();
}

// Runs once, so a room service that becomes ready later does not replace "Guest" by itself.
void ProfilePhoto::Start() {
    const UserLoginController& identity = UserLoginController::Instance();
    if (rankLabel != nullptr) rankLabel->text.clear();
    // The readiness check is itself a callable that may be unset, which counts as not ready.
    const bool ready = identity.roomServiceReady && identity.roomServiceReady();
    if (!ready) {
        if (nameLabel != nullptr) nameLabel->text = "Guest";
        return;
    }
    // An empty display picture leaves the image with the sprite it already has.
    if (profilePhoto != nullptr && !identity.displayPicture.empty())
        profilePhoto->sprite = identity.displayPicture;
    if (nameLabel != nullptr) nameLabel->text = identity.displayName;
}

}  // namespace game
