/*
 * Builds the waiting screen over the match screen and wires its widgets to CreateRoom, which runs
 * the room afterwards. BuildWaitingRoom first adds the music switch, mode label and pause panel to
 * the match and builds the opponent profile, then hides the match and lays out the room itself.
 * Widgets are handed over as plain pointers and click handlers capture components by reference, so
 * the pieces count on living as long as the screen does. Siblings are drawn in order, later ones
 * on top, and several steps depend on that.
 */
#include "game/setup/WaitingRoom.h"

#include "game/online/ShareUtility.h"

#include <string>

#include "engine/core/World.h"
#include "engine/platform/Platform.h"
#include "engine/ui/Animator.h"
#include "game/account/UserLoginController.h"
#include "game/match/MatchScreen.h"
#include "game/match/PlayersManager.h"
#include "game/match/TempScript.h"
#include "game/online/OpponentPhoto.h"
#include "game/online/OpponentProfile.h"
#include "game/setup/BidAmount.h"
#include "game/setup/CoinShower.h"
#include "game/setup/CreateRoom.h"
#include "game/setup/PausePanel.h"
#include "game/shell/AudioManager.h"
#include "game/shell/GameSettings.h"
#include "game/shell/Localization.h"
#include "game/shell/LocalizedLabel.h"
#include "game/shell/Presentation.h"
#include "game/shell/RtlMirror.h"
#include "game/shell/SceneLoader.h"
#include "game/shell/SoundToggles.h"
#include "game/shell/UiKit.h"

namespace game {

namespace {

using engine::Color;
using engine::GameObject;
using engine::Vec2;

// Folder names under themes/, in theme order: entry 0 is theme 1. The sprite lists and the faint
// boards are both built from this order, so moving a name changes what a theme number shows.
const char* const kThemeKeys[] = {"wood", "night", "candy", "ocean", "desert", "jungle"};

// A caption and its value in one column of the profile.
engine::ui::Text& ValueRow(GameObject& card, const std::string& name, const char* captionKey,
                           Vec2 at) {
    // Positions are centres. For a column at x 230 the caption spans 115 to 265 and the value 260
    // to 350, which leaves room before the second column at 490, whose captions begin at 375.
    kit::Label(card, name + "Caption", kit::Tx(captionKey), {at.x - 40, at.y}, {150, 40}, 24,
               kit::kInk)
        .style.align = engine::TextStyle::Align::Left;
    auto& value = kit::Label(card, name, "-", {at.x + 75, at.y}, {90, 40}, 26, kit::kInk, true);
    value.style.align = engine::TextStyle::Align::Right;
    // Through the Arabic adapter, so the value sits beside its caption in either direction.
    ShowText(value, "-");
    return value;
}

// Only the popup is switched off at the end; the root that carries OpponentProfile stays active.
// The fields are plain pointers into the popup, so a widget removed from it must be removed from
// the component too.
void BuildOpponentProfile(engine::World& world) {
    GameObject& root = world.CreateObject("OpponentProfile");
    root.transform().SetPosition(Vec2{360, 640});
    OpponentProfile& profile = root.AddComponent<OpponentProfile>();
    GameObject& popup = kit::Node(root, "Popup", {360, 640}, {720, 1280});
    GameObject& card = kit::Node(popup, "Card", {360, 620}, {600, 580});
    kit::Node(popup, "Shade", {360, 640}, {720, 1280});
    // The shade goes below the card.
    popup.child(1)->SetAsFirstSibling();
    // After the move the shade is child 0 and the card child 1. Both lookups go by position, so
    // another child added to the popup before this point would shift them onto the wrong object.
    kit::AddImage(*popup.child(0), "", Color{0, 0, 0, 0.6f});
    kit::AddImage(card, "ui/panel.png");
    profile.popup = &popup;
    profile.userImage = &kit::Picture(card, "Photo", AvatarSprite(0), {360, 410}, {140, 140});
    kit::Picture(card, "Frame", "avatars/frame.png", {360, 410}, {152, 152});
    profile.nickNameField =
        &kit::Label(card, "Name", "", {360, 510}, {500, 50}, 34, kit::kInk, true);
    // The clear colour keeps the flag invisible until it is given another one.
    profile.countryFlag = &kit::Picture(card, "Flag", "", {300, 552}, {48, 32}, Color::Clear());
    profile.countryLabel = &kit::Label(card, "Country", "", {390, 552}, {160, 40}, 24, kit::kInk);
    kit::Picture(card, "CoinIcon", "ui/coin.png", {215, 605}, {40, 40});
    profile.coinsLabel =
        &kit::Label(card, "Coins", "-", {290, 605}, {110, 40}, 28, kit::kInk, true);
    kit::Picture(card, "GemIcon", "ui/gem.png", {415, 605}, {40, 40});
    profile.gemsLabel = &kit::Label(card, "Gems", "-", {490, 605}, {110, 40}, 28, kit::kInk, true);
    kit::Label(card, "OnlineTitle", kit::Tx("profile.online"), {230, 668}, {240, 44}, 30, kit::kInk,
               true);
    profile.onlineWinsLabel = &ValueRow(card, "OnlineWins", "profile.wins", {230, 715});
    profile.onlineWinRateLabel = &ValueRow(card, "OnlineWinRate", "profile.win_rate", {230, 760});
    profile.onlineKillsLabel = &ValueRow(card, "OnlineKills", "profile.kills", {230, 805});
    kit::Label(card, "OfflineTitle", kit::Tx("profile.offline"), {490, 668}, {240, 44}, 30,
               kit::kInk, true);
    profile.offlineWinsLabel = &ValueRow(card, "OfflineWins", "profile.wins", {490, 715});
    profile.offlineWinRateLabel = &ValueRow(card, "OfflineWinRate", "profile.win_rate", {490, 760});
    profile.offlineKillsLabel = &ValueRow(card, "OfflineKills", "profile.kills", {490, 805});
    kit::MakeButton(card, "Close", "ui/button_close.png", {630, 360}, {56, 56}, "",
                    [&profile] { profile.Hide(); });
    card.AddComponent<RtlMirror>();
    popup.AddComponent<BackScript>();
    popup.SetActive(false);
}

// Puts a control of the match screen just below the results screen in drawing order.
void BelowResults(GameObject& matchRoot, GameObject& control) {
    // The control takes the index of the results, which move up by one: with the results at 5, the
    // control lands on 5 and the results on 6. If there is no "GameOver" object the control stays
    // where it was created, as the last child.
    if (GameObject* results = matchRoot.Find("GameOver"))
        control.SetSiblingIndex(results->GetSiblingIndex());
}

// The match screen's mode label, above the board between the upper seats' name plates.
void BuildModeLabel(GameObject& matchRoot) {
    GameObject& root = kit::Node(matchRoot, "MatchMode", {360, 262}, {150, 40});
    BelowResults(matchRoot, root);
    // The plate is decoration, so it is kept from catching taps meant for what lies under it.
    kit::AddImage(root, "", Color{0, 0, 0, 0.35f}).raycastTarget = false;
    GameObject& names = kit::Node(root, "Modes", {360, 262}, {150, 40});
    names.AddComponent<ModeName>();
    const char* modes[][2] = {
        {"Classic", "mode.classic"}, {"Master", "mode.master"}, {"Quick", "mode.quick"}};
    // The three labels share one position, in the order Classic, Master, Quick that the stake
    // panel's tips and cards also use.
    for (const auto& mode : modes)
        kit::Label(names, mode[0], kit::Tx(mode[1]), {360, 262}, {150, 40}, 24, kit::kGold, true);
}

// The match screen's music switch, between the two upper seats.
void BuildMusicSwitch(GameObject& matchRoot) {
    GameObject& root = kit::Node(matchRoot, "MatchMusic", {360, 140}, {56, 56});
    BelowResults(matchRoot, root);
    auto& music = root.AddComponent<MusicGameplay>();
    // The group name comes from the audio manager when there is one, which is why BuildWaitingRoom
    // creates it before building this switch; "bgm" is the fallback.
    music.audioMixer =
        AudioManager::Instance() != nullptr ? AudioManager::Instance()->bgmAudioMixer : "bgm";
    // The two buttons cover the same spot, and the component gets the object of each, not the
    // button, so that either can be switched as a whole.
    music.musicOn = &kit::MakeButton(root, "MusicOn", "ui/toggle_music_on.png", {360, 140},
                                     {56, 56}, "", [&music] { music.MusicOn(); })
                         .gameObject();
    music.musicOff = &kit::MakeButton(root, "MusicOff", "ui/toggle_music_off.png", {360, 140},
                                      {56, 56}, "", [&music] { music.MusicOff(); })
                          .gameObject();
}

// Makes one opponent slot: photo, search animation, frame and name. The frame is created after the
// photo so that it is drawn over its edge, and it is also added to the caller's list, which the
// room keeps for theming.
OpponentPhoto& BuildSlot(GameObject& parent, CreateRoom& room, int index, Vec2 at,
                         std::vector<engine::ui::Image*>& frames) {
    GameObject& slotObject =
        kit::Node(parent, "Opponent" + std::to_string(index + 1), at, {170, 220});
    OpponentPhoto& slot = slotObject.AddComponent<OpponentPhoto>();
    slot.opponentIndex = index;
    auto& photo = kit::Picture(slotObject, "Photo", AvatarSprite(index), at, {150, 150});
    slot.profilePhoto = &photo;
    auto& search = photo.gameObject().AddComponent<engine::ui::Animator>();
    engine::ui::AnimatorState& searching = search.AddState("search");
    // Since 5 and 16 share no factor, the sixteen steps show each avatar once. Slot 0 runs 0, 5,
    // 10, 15, 4 and so on, while slots 1 and 2 start at 3 and 6, so at the same step no two slots
    // show the same face. At 8 frames per second a round lasts two seconds.
    for (int a = 0; a < 16; ++a) searching.frames.push_back(AvatarSprite((a * 5 + index * 3) % 16));
    searching.framesPerSecond = 8;
    slot.searchingAnimation = &search;
    frames.push_back(&kit::Picture(slotObject, "Frame", "avatars/frame.png", at, {164, 164}));
    slot.nameLabel = &kit::NameLabel(slotObject, "Name", "", {at.x, at.y + 110}, {200, 44}, 28,
                                     Color::White(), true);
    // The slot knows nothing of CreateRoom; this callback is its way to ask for the coins box.
    slot.showCoinsBox = [&room] { room.ShowCoinsBox(); };
    return slot;
}

}  // namespace

CreateRoom& BuildWaitingRoom(engine::World& world, const MatchScreen& match) {
    // This has to come first, because BuildMusicSwitch reads the mixer group from the audio
    // manager's instance.
    AudioManager::Create(world);
    PlugScreensIntoMatch();
    MultiplayerController::Instance();  // the match's network from here on
    // A match without a root is allowed and simply gets no extra controls. With a root, match.flow
    // must be set as well, since it is dereferenced for the pause panel.
    if (match.root != nullptr) {
        BuildMusicSwitch(*match.root);
        BuildModeLabel(*match.root);
        // Each call puts its control directly under the results, so later ones lie above earlier
        // ones. The final order is music switch, mode label, pause panel, results, and an open
        // pause panel therefore covers the first two.
        BelowResults(*match.root, BuildPausePanel(*match.root, *match.flow).gameObject());
    }
    BuildOpponentProfile(world);

    const bool online = PlayersManager::isMultiplayer;
    GameObject& root = kit::Screen(world, "WaitingRoom");
    // The component is added first and its fields are filled in further down, as with the pause
    // panel, whose Awake asserts on fields that are set after it was added.
    CreateRoom& room = root.AddComponent<CreateRoom>();
    room.playScene = match.root;
    room.flow = match.flow;
    room.timeOut = GameSettings::Instance().randomSearchTimeout;
    // The match is hidden only after its extra controls are in place; the room holds the root as
    // playScene so that it can show it again.
    if (match.root != nullptr) match.root->SetActive(false);

    room.BGImage = &kit::AddImage(root, "backgrounds/play.png");
    for (const char* key : kThemeKeys) {
        room.BGImageSprites.push_back(std::string("themes/") + key + "/background.png");
        room.ProfilePicSprites.push_back(std::string("themes/") + key + "/frame.png");
        room.BoardSprites.push_back(std::string("themes/") + key + "/board.png");
    }
    if (match.root != nullptr) {
        // The background is found by name, and playBackground stays null when the match screen has
        // no such object.
        if (GameObject* background = match.root->Find("Background"))
            room.playBackground = background->GetComponent<engine::ui::Image>();
    }
    if (match.boardObject != nullptr)
        room.playBoard = match.boardObject->GetComponent<engine::ui::Image>();
    // The board of the theme, faint behind the slots.
    GameObject& boards = kit::Node(root, "Boards", {360, 640}, {660, 660});
    // The default board takes entry 0 and is the only one left active. The themes follow from
    // entry 1, so here a theme's number is its index, whereas in the sprite lists it is the number
    // minus one.
    room.BoardImage.push_back(&kit::Picture(boards, "Board0", "board/board.png", {360, 640},
                                            {660, 660}, Color{1, 1, 1, 0.18f})
                                   .gameObject());
    // The count must match the entries of kThemeKeys.
    for (int t = 0; t < 6; ++t) {
        GameObject& b = kit::Picture(boards, "Board" + std::to_string(t + 1),
                                     std::string("themes/") + kThemeKeys[t] + "/board.png",
                                     {360, 640}, {660, 660}, Color{1, 1, 1, 0.18f})
                            .gameObject();
        b.SetActive(false);
        room.BoardImage.push_back(&b);
    }

    kit::Label(root, "Title", kit::Tx(online ? "waiting.title" : "waiting.get_ready"), {360, 110},
               {640, 70}, 48, kit::kGold, true);

    // The player's own photo.
    auto* photos = &root.AddComponent<MatchPhotosController>();
    room.photos = photos;
    std::vector<engine::ui::Image*> frames;
    photos->uPhoto =
        &kit::Picture(root, "MyPhoto", AvatarSprite(UserLoginController::Instance().avatarID),
                      {360, 300}, {180, 180});
    frames.push_back(&kit::Picture(root, "MyFrame", "avatars/frame.png", {360, 300}, {196, 196}));
    // Only pass and play shows the name entered for the first player; every other match shows the
    // login name. Testing online as well keeps the login name in an online match whatever gameType
    // holds.
    const bool passAndPlay = PlayersManager::gameType == GameType::OfflineMultiplayer && !online;
    photos->uName = &kit::NameLabel(
        root, "MyName",
        passAndPlay ? PlayersManager::name_player1 : UserLoginController::Instance().ShownName(),
        {360, 425}, {400, 50}, 34, Color::White(), true);
    kit::Picture(root, "VS", "ui/vs.png", {360, 540}, {120, 120});

    // Opponent slots, the used ones centred.
    const int used = std::max(1, static_cast<int>(PlayersManager::numberOfPlayers) - 1);
    for (int i = 0; i < 3; ++i) {
        const int column = i < used ? i : i;
        // Slots stand 220 apart, with the used ones centred on 360. Two players put slot 0 at 360;
        // three put the first two at 250 and 470; four put all three at 140, 360 and 580. Unused
        // slots are still built, further to the right.
        const float x =
            360.0f + (static_cast<float>(column) - static_cast<float>(used - 1) / 2.0f) * 220.0f;
        photos->photos.push_back(&BuildSlot(root, room, i, {x, 700}, frames));
        photos->photos.back()->holder = photos;
    }
    // The list is copied, so this must wait until every slot has added its frame. Entry 0 is the
    // player's own frame and entries 1 to 3 belong to the opponents.
    room.ProfilePicImages = frames;

    room.waitingLabel = &kit::Label(root, "Waiting", kit::Tx("waiting.connecting"), {360, 900},
                                    {500, 50}, 32, Color::White(), true);
    // A match without the network has nobody to search for, so the line is hidden there.
    room.waitingLabel->gameObject().SetActive(online);

    GameObject& prizeLine = kit::Node(root, "PrizeLine", {360, 990}, {520, 90});
    kit::AddImage(prizeLine, "ui/row.png");
    kit::Picture(prizeLine, "Coins", "ui/coins_stack.png", {170, 990}, {80, 66});
    kit::Label(prizeLine, "Caption", kit::Tx("waiting.prize_pool"), {320, 990}, {220, 50}, 30,
               kit::kInk, true);
    room.rewardLabel =
        &kit::Label(prizeLine, "Reward", "0", {500, 990}, {180, 50}, 34, kit::kInk, true);
    prizeLine.AddComponent<RtlMirror>();

    // Private room: the code and its buttons.
    GameObject& privateUI = kit::Node(root, "PrivateRoom", {360, 1000}, {560, 200});
    kit::AddImage(privateUI, "ui/row.png");
    kit::Label(privateUI, "Caption", kit::Tx("private.code"), {360, 935}, {400, 40}, 26, kit::kInk);
    room.roomIdLabel =
        &kit::Label(privateUI, "RoomId", "", {360, 985}, {400, 60}, 46, kit::kInk, true);
    room.roomDetailsLabel = &kit::Label(privateUI, "Details", kit::Tx("private.share_hint"),
                                        {360, 1035}, {520, 40}, 22, kit::kInk);
    // Copy, then the three shares: any app, WhatsApp and Messenger; an app the device lacks
    // keeps its button off, with a lock on it.
    // Copying and sharing say on the screen that they happened.
    kit::Toast& toast = kit::MakeToast(root, {360, 850});
    CopyRoomCode& copy = privateUI.AddComponent<CopyRoomCode>();
    copy.textField = room.roomIdLabel;
    // The four buttons of this row are 130 wide and stand 140 apart, from 150 to 570, which leaves
    // gaps of 10.
    copy.Copy_Btn = &kit::MakeButton(
        privateUI, "Copy", "ui/button_blue.png", {150, 1090}, {130, 56}, kit::Tx("private.copy"),
        [&copy, &toast] {
            copy.CopyButton();
            toast.ShowKey("share.copied");
        },
        22);
    AndroidShare& share = privateUI.AddComponent<AndroidShare>();
    // The name is read when it is asked for, not copied now, so sharing gives the room that is
    // current at that moment.
    share.roomCode = [] { return MultiplayerController::Instance().roomName; };
    // The handler given here only shows the toast; the button itself is passed to AndroidShare
    // through shareButton.
    share.shareButton = &kit::MakeButton(
        privateUI, "Share", "ui/button_blue.png", {290, 1090}, {130, 56}, kit::Tx("private.share"),
        [&toast] { toast.ShowKey("share.room_shared"); }, 22);
    // Makes a button with neither text nor click handler of its own. The lock goes near its upper
    // right corner, at 482, 1070 for the button at 430, 1090, and the label is added as a separate
    // child after it.
    auto appButton = [&privateUI](const std::string& name, engine::Vec2 at, const char* key) {
        engine::ui::Button& b =
            kit::MakeButton(privateUI, name, "ui/button_blue.png", at, {130, 56}, "", nullptr);
        kit::Picture(b.gameObject(), "Unavailable", "ui/lock.png", {at.x + 52, at.y - 20},
                     {28, 28});
        kit::Label(b.gameObject(), "Label", kit::Tx(key), at, {124, 50}, 20, engine::Color::White(),
                   true);
        return &b;
    };
    share.whatsappButton = appButton("WhatsApp", {430, 1090}, "share.whatsapp");
    share.facebookButton = appButton("Messenger", {570, 1090}, "share.messenger");
    room.androidShare = &share;
    privateUI.AddComponent<RtlMirror>();
    room.privateRoomUI = &privateUI;

    room.cancelButton =
        &kit::MakeButton(root, "Cancel", "ui/button_secondary.png", {360, 1170}, {280, 88},
                         kit::Tx("waiting.leave"), [&room] { room.CancelGame(); })
             .gameObject();
    // Start shares its place with Cancel and is drawn over it while both are active. The room
    // keeps both objects so that it can switch them.
    room.startButton =
        &kit::MakeButton(root, "Start", "ui/button_primary.png", {360, 1170}, {280, 88},
                         kit::Tx("waiting.start"), [&room] { room.StartPrivateGame(); })
             .gameObject();

    // Coin showers from both upper corners into the prize pool, and the rolling dice for
    // matches without coins.
    GameObject& dice = kit::Node(root, "DiceAnimation", {360, 960}, {170, 170});
    kit::AddImage(dice, "dice/roll_0.png");
    auto& roll = dice.AddComponent<engine::ui::Animator>();
    engine::ui::AnimatorState& rolling = roll.AddState("roll");
    // Eight frames at 14 per second make a turn of a little over half a second. The dice stay
    // hidden until they are switched on.
    for (int f = 0; f < 8; ++f) rolling.frames.push_back("dice/roll_" + std::to_string(f) + ".png");
    rolling.framesPerSecond = 14;
    dice.SetActive(false);
    for (int side = 0; side < 2; ++side) {
        GameObject& o = kit::Node(root, side == 0 ? "ShowerLeft" : "ShowerRight",
                                  {side == 0 ? 120.0f : 600.0f, 200}, {10, 10});
        // The angles lie 30 degrees to either side of 180, so the two showers mirror each other
        // about the middle of the screen.
        o.transform().localRotation = side == 0 ? 150.0f : 210.0f;
        auto& shower = o.AddComponent<CoinShower>();
        shower.coinsText = &room.rewardLabel->gameObject();
        // There is one dice animation and one coin icon, so only the left shower is given them;
        // the right one shares just the reward label. The icon is looked up by the name it got in
        // the prize line, and renaming it there would lose it here.
        if (side == 0) {
            shower.DiceAnim = &dice;
            shower.CoinsImage = prizeLine.Find("Coins");
        }
        room.showers.push_back(&shower);
    }

    // Failure dialog.
    GameObject& error = kit::Node(root, "ErrorDialog", {360, 640}, {720, 1280});
    GameObject& card =
        kit::PopupCard(error, {360, 640}, {560, 400}, kit::Tx("waiting.error_title"));
    room.errorLabel = &kit::Label(card, "Message", "", {360, 620}, {480, 120}, 26, kit::kInk);
    kit::MakeButton(
        card, "Home", "ui/button_secondary.png", {235, 760}, {160, 64}, kit::Tx("results.home"),
        [&room] { room.Home(); }, 24);
    kit::MakeButton(
        card, "Retry", "ui/button_primary.png", {360, 760}, {160, 64}, kit::Tx("waiting.retry"),
        [&room] { room.Retry(); }, 24);
    kit::MakeButton(
        card, "VsComputer", "ui/button_blue.png", {485, 760}, {160, 64}, kit::Tx("home.computer"),
        [&room] { room.VSComputer(); }, 20);
    error.SetActive(false);
    room.errorDialog = &error;
    return room;
}

}  // namespace game
