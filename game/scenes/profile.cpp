/*
 * Builds the player's own panels as object trees and wires them to their components. Each builder
 * creates the widgets, adds one component (UserProfile, UserInfo or LoginController) and stores
 * pointers to the widgets in its fields, so the component can later change what is shown. Input
 * flows the other way: button and text callbacks hold a reference to the component and call its
 * methods. BuildProfilePanel has to run before BuildUserBadge, and that before BuildLoginPanel,
 * since each later builder takes what the earlier one returns.
 */
#include "game/scenes/profile.h"

#include <string>

#include "engine/core/World.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "game/account/Avatars.h"
#include "game/account/LoginController.h"
#include "game/account/UserLoginController.h"
#include "game/account/UserProfile.h"
#include "game/shell/Localization.h"
#include "game/shell/Presentation.h"
#include "game/shell/RtlMirror.h"
#include "game/shell/UiKit.h"

namespace game::scenes {

namespace {

using engine::Color;
using engine::GameObject;
using engine::Vec2;
namespace ui = engine::ui;

constexpr Color kSoft = Color::Hex(0x5d4a3a);

// Changes the alignment in place and hands the same label back, so a call can wrap kit::Label and
// still have its address taken. The position stays the centre of the box: the ID label at x 475
// with width 290 starts its text at 330.
ui::Text& Left(ui::Text& text) {
    text.style.align = engine::TextStyle::Align::Left;
    return text;
}

}  // namespace

// Positions are canvas coordinates even for nested widgets. The card, centred at {360, 640} and
// sized {640, 940}, spans x 40 to 680 and y 170 to 1110, so the close button at {640, 210} sits in
// its top right corner.
UserProfile& BuildProfilePanel(GameObject& root, std::function<void()> onClosed) {
    GameObject& panel = kit::Node(root, "UserProfile", {360, 640}, {720, 1280});
    GameObject& card = kit::PopupCard(panel, {360, 640}, {640, 940}, kit::Tx("profile.title"));
    auto& profile = panel.AddComponent<UserProfile>();
    profile.userProfileDialog = &card;
    // The callback keeps its own copy of `onClosed`, because the parameter is gone once this
    // function returns.
    kit::MakeButton(card, "Close", "ui/button_close.png", {640, 210}, {56, 56}, "",
                    [&profile, onClosed] {
                        profile.Hide();
                        // Calling an empty std::function throws, and the default argument is an
                        // empty one.
                        if (onClosed) onClosed();
                    });

    // The picture, with the photo button under it.
    profile.userImage =
        &kit::Picture(card, "UserImage", AvatarSpriteName(0), {190, 500}, {170, 170});
    kit::Picture(card, "Frame", "avatars/frame.png", {190, 500}, {186, 186});
    // Both fields point at the same picture, so a change made through either shows in the other.
    profile.AvatarImage = profile.userImage;
    auto& gallery = kit::MakeButton(
        card, "GalleryButton", "ui/button_blue.png", {190, 625}, {170, 56},
        kit::Tx("profile.change_photo"), [&profile] { profile.TaskOnClick(); }, 24);
    // This field takes the button's object, not the Button component.
    profile.GalleryButton = &gallery.gameObject();

    // Identity: the public ID, the editable name, the country.
    profile.userIdLabel = &Left(kit::Label(card, "UserId", "", {475, 432}, {290, 40}, 24, kSoft));
    profile.userIdLabel->style.richText = true;
    GameObject& nameField = kit::Node(card, "NickName", {475, 487}, {290, 60});
    kit::AddImage(nameField, "ui/input_field.png");
    auto& field = nameField.AddComponent<ui::InputField>();
    field.textComponent =
        &kit::Label(nameField, "Text", "", {475, 487}, {260, 56}, 28, kit::kInk, true);
    field.characterLimit = 32;
    // The name is handed on from the end-of-edit event, not from each change, so half-typed names
    // don't reach UpdateUserDisplayName.
    field.onEndEdit.AddListener(
        [&profile](const std::string& name) { profile.UpdateUserDisplayName(name); });
    profile.nickNameField = &field;
    profile.countryFlag = &kit::Picture(card, "CountryFlag", "", {357, 550}, {56, 42});
    profile.countryLabel =
        &Left(kit::Label(card, "Country", "", {500, 550}, {210, 40}, 24, kit::kInk));

    // Balances.
    kit::Picture(card, "CoinIcon", "ui/coin.png", {352, 610}, {40, 40});
    profile.coinsLabel =
        &Left(kit::Label(card, "Coins", "", {435, 610}, {110, 40}, 26, kit::kInk, true));
    kit::Picture(card, "GemIcon", "ui/gem.png", {510, 610}, {40, 40});
    profile.gemsLabel =
        &Left(kit::Label(card, "Gems", "", {585, 610}, {100, 40}, 26, kit::kInk, true));

    auto& message = kit::Label(card, "Message", "", {360, 672}, {580, 50}, 20, kit::kWarn, true);
    // The label starts switched off, but its place between the balances and the statistics is
    // reserved, so showing it moves nothing else.
    message.gameObject().SetActive(false);
    profile.messageLabel = &message;

    // Statistics: a row each for online and offline play.
    kit::Label(card, "StatsTitle", kit::Tx("profile.stats"), {360, 715}, {560, 40}, 28, kit::kInk,
               true);
    // The order here fixes the meaning of the columns; the label lists in `rows` must follow it.
    // Column centres are 300, 430 and 560.
    const char* headers[] = {"profile.won", "profile.win_rate", "profile.kills"};
    for (int i = 0; i < 3; ++i)
        kit::Label(card, std::string("Header") + std::to_string(i), kit::Tx(headers[i]),
                   {300.0f + 130.0f * static_cast<float>(i), 752}, {128, 32}, 18, kSoft, true);
    struct Row {
        const char* name;
        const char* caption;
        float y;
        // Addresses of the profile's own pointer fields, so that the loop below can fill them in
        // by assigning through `*r.labels[i]`.
        ui::Text** labels[3];
    };
    const Row rows[] = {
        {"Online",
         "profile.online",
         788,
         {&profile.onlineWinsLabel, &profile.onlineWinRateLabel, &profile.onlineKillsLabel}},
        {"Offline",
         "profile.offline",
         826,
         {&profile.offlineWinsLabel, &profile.offlineWinRateLabel, &profile.offlineKillsLabel}},
    };
    for (const Row& r : rows) {
        // Widget names come from the row's name: the online row gives "OnlineCaption" and then
        // "Online0" to "Online2".
        Left(kit::Label(card, std::string(r.name) + "Caption", kit::Tx(r.caption), {150, r.y},
                        {170, 40}, 22, kit::kInk, true));
        // A dash stands in each cell until a value is written to the label.
        for (int i = 0; i < 3; ++i)
            *r.labels[i] = &kit::Label(card, std::string(r.name) + std::to_string(i), "-",
                                       {300.0f + 130.0f * static_cast<float>(i), r.y}, {120, 40},
                                       24, kit::kInk, true);
    }

    // The avatar choice.
    kit::Label(card, "AvatarsTitle", kit::Tx("profile.avatar"), {360, 872}, {560, 40}, 28,
               kit::kInk, true);
    GameObject& avatars = kit::Node(card, "Avatars", {360, 965}, {580, 130});
    for (int i = 0; i < kAvatarCount; ++i) {
        // Eight avatars fit in a row: index 7 lands at {612, 932} and index 8 starts the second
        // row at {108, 998}. There are only two rows, so index 16 would fall exactly on index 8; a
        // count above 16 needs another row here.
        const Vec2 at{108.0f + 72.0f * static_cast<float>(i % 8), i < 8 ? 932.0f : 998.0f};
        // The index that picks the sprite is also the one passed to UpdateUserAvatar, so both must
        // keep the same numbering. It is captured by value, since `i` changes with each turn of
        // the loop.
        kit::MakeButton(avatars, "Avatar" + std::to_string(i), AvatarSpriteName(i), at, {60, 60},
                        "", [&profile, i] { profile.UpdateUserAvatar(i); });
    }

    // The social-login controls stay hidden: no provider is connected.
    panel.SetActive(false);
    // In Arabic the photo stands on the right and the table reads from the right.
    card.AddComponent<RtlMirror>();
    // The component belongs to the panel's object, so the reference is good only as long as that
    // object exists.
    return profile;
}

// The badge is itself a button, and its parts are placed by offsets from its centre: the picture
// ends at centerX - 75 and the texts start at centerX - 70. The tap callback refers to `profile`,
// which must therefore outlive the badge.
GameObject& BuildUserBadge(GameObject& parent, float centerX, float centerY, UserProfile& profile) {
    GameObject& badge =
        kit::MakeButton(parent, "UserInfo", "ui/balance_bar.png", {centerX, centerY}, {300, 84}, "",
                        [&profile] { profile.Show(); })
            .gameObject();
    auto& info = badge.AddComponent<UserInfo>();
    // The picture and the name are taken from the identity as it is at build time, while the ID
    // label starts empty.
    const UserLoginController& identity = UserLoginController::Instance();
    info.userImage = &kit::Picture(badge, "Picture", AvatarSpriteName(identity.avatarID),
                                   {centerX - 110, centerY}, {70, 70});
    kit::Picture(badge, "Frame", "avatars/frame.png", {centerX - 110, centerY}, {78, 78});
    info.nameLabel =
        &Left(kit::Label(badge, "Name", identity.displayName, {centerX + 35, centerY - 14},
                         {210, 36}, 26, engine::Color::White(), true));
    info.UserId =
        &Left(kit::Label(badge, "Id", "", {centerX + 35, centerY + 20}, {210, 28}, 18, kit::kGold));
    info.UserId->style.richText = true;
    return badge;
}

// The callback and the controller's fields refer to objects inside this panel, except for `badge`,
// which the caller owns and must build first.
void BuildLoginPanel(GameObject& parent, float centerX, float centerY, GameObject& badge) {
    GameObject& panel = kit::Node(parent, "LoginPanel", {centerX, centerY}, {300, 120});
    kit::AddImage(panel, "ui/balance_bar.png");
    auto& login = panel.AddComponent<LoginController>();
    login.covers = &badge;
    auto& label = kit::Label(panel, "Message", "", {centerX, centerY - 26}, {280, 40}, 20,
                             engine::Color::White(), true);
    label.style.richText = true;
    login.errorLabel = &label;
    auto& spinner =
        kit::Picture(panel, "Loading", "ui/spinner.png", {centerX, centerY + 22}, {48, 48});
    spinner.gameObject().AddComponent<CircleAnim>().Speed = -240;
    login.loadingAnim = &spinner.gameObject();
    // The button group has the same centre as the spinner, so the two overlap if both are active.
    // The controller gets a separate handle for each and can switch the whole group through one
    // object.
    GameObject& buttons = kit::Node(panel, "LoginButtons", {centerX, centerY + 22}, {280, 56});
    login.loginButtons = &buttons;
    login.guestLoginButton =
        &kit::MakeButton(
             buttons, "Guest", "ui/button_primary.png", {centerX, centerY + 22}, {200, 52},
             Tr("login.guest_button"), [&login] { login.LoginAsGuest(); }, 22)
             .gameObject();
}

}  // namespace game::scenes
