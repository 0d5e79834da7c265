/*
 * Builds the home screen as one tree of nodes in a 720 by 1280 layout, where nested children also
 * take positions in whole-screen coordinates. BuildHome creates MainMenu first, then the
 * decoration, bars, mode buttons and panels, and stores pointers to the panels in the menu so that
 * its methods can reach them. Button callbacks hold references to the menu, the stake panel's
 * BidAmount or a component on the card, so those objects must live as long as the buttons. Closing
 * a panel has two halves: hide the panel, then call ShowEffects to bring the decoration back.
 * Small components defined here poll shared state, such as PlayersManager and Localization, in
 * Update, so the code that changes it need not notify them.
 */
#include "game/scenes/home.h"
#include "game/scenes/profile.h"

#include <string>
#include <vector>

#include "engine/core/World.h"
#include "engine/ui/Animator.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "game/account/UserLoginController.h"
#include "game/account/UserProfile.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/match/PlayersManager.h"
#include "game/scenes/economy_panels.h"
#include "game/setup/BidAmount.h"
#include "game/setup/CreateRoom.h"
#include "game/setup/MainMenu.h"
#include "game/setup/Tips.h"
#include "game/shell/AudioManager.h"
#include "game/shell/Localization.h"
#include "game/shell/Presentation.h"
#include "game/shell/RtlMirror.h"
#include "game/shell/SceneLoader.h"
#include "game/shell/SetLanguage.h"
#include "game/shell/SoundToggles.h"
#include "game/shell/UiKit.h"

namespace game::scenes {

namespace {

using engine::Color;
using engine::GameObject;
using engine::Vec2;
namespace ui = engine::ui;

// Keeps a balance label up to date.
class BalanceLabel : public engine::Component {
 public:
    // Set this and `balance` before Awake runs. The callback skips the update while the label is
    // null, but the binding takes `balance` once, when it is constructed.
    ui::Text* label = nullptr;
    BalanceLabelBinding::Balance balance = BalanceLabelBinding::Balance::Coins;

 protected:
    void Awake() override {
        // The callback holds `this`, so the binding must not outlive the component; that is why
        // OnDestroy drops it explicitly.
        binding_ = std::make_unique<BalanceLabelBinding>(balance, [this](const std::string& text) {
            if (label != nullptr) label->text = text;
        });
    }
    void OnDestroy() override { binding_.reset(); }

 private:
    std::unique_ptr<BalanceLabelBinding> binding_;
};

// Marks the chosen number of players and shows a name field for each of them.
class PlayerCountView : public engine::Component {
 public:
    // The index plus 2 is the player count a button stands for, so the buttons must be added in
    // rising order.
    std::vector<ui::Image*> countButtons;  // for 2, 3 and 4 players
    std::vector<GameObject*> nameFields;   // players 1 to 4

 protected:
    // Reads the shared count every frame, so a change made by any code shows up without an event.
    // With 3 players, button 1 turns white, the others grey, and name fields 0 to 2 are active
    // while field 3 is hidden.
    void Update() override {
        const int players = PlayersManager::numberOfPlayers;
        for (std::size_t i = 0; i < countButtons.size(); ++i)
            countButtons[i]->color =
                static_cast<int>(i) + 2 == players ? Color::White() : Color{0.6f, 0.6f, 0.7f, 0.8f};
        for (std::size_t i = 0; i < nameFields.size(); ++i)
            nameFields[i]->SetActive(static_cast<int>(i) < players);
    }
};

constexpr float kIdleRestSeconds = 3;
// The screen's slow decoration (the rays, the coins, the buttons' idle movement) shows 30 new
// images a second. The buttons step between the rays' steps: a frame draws the turn or the
// buttons, not both, so no frame costs both.
constexpr float kDecorStep = 1.0f / 30;

// A mode button's idle movement, chosen by the animator's "anim" number (1 to 3, drawn by
// ButtonAnimations): a slow pulse, a small sway or a bob. Each movement returns to rest and
// the button stands still for a few seconds between two, so the screen is mostly at rest
// (the buttons start at rest, `phase` apart, and never all move at once for long).
void AddIdleAnimation(GameObject& button, float phase) {
    // The states form a loop: idle, ready, one of three movements, its "-back" state, then idle
    // again. Only the "-back" states and the rest states use the default pose, so each movement
    // ends where it began.
    auto& animator = button.AddComponent<ui::Animator>();
    animator.poseStepSeconds = kDecorStep;
    // Half a step is 1/60 of a second. With the rays stepping at 0 and 33 ms, the buttons step at
    // about 17 and 50 ms, which is what keeps the two out of the same frame at 60 frames a second.
    animator.poseStepOffset = kDecorStep / 2;
    ui::AnimatorState& rest = animator.AddState("idle");
    // The "-back" state has already brought the button to rest, so idle needs no travel time, only
    // its hold.
    rest.duration = 0;
    // The phase lengthens every rest, not just the first. A phase of 0.2 gives a cycle of 3.2 +
    // 0.9 + 0.9 = 5.0 seconds and a phase of 0.8 gives 5.6, so the buttons keep drifting apart
    // instead of repeating one pattern.
    rest.hold = kIdleRestSeconds + phase;
    rest.next = "ready";
    // Has no `next` of its own: the way out is one of the "anim" transitions added below, so a
    // number that matches none of them leaves the button resting here.
    animator.AddState("ready").duration = 0;
    struct Loop {
        const char* a;
        const char* b;
        ui::AnimatorState pose;
        int anim;
    };
    ui::AnimatorState pulse;
    pulse.scale = {1.04f, 1.04f};
    ui::AnimatorState sway;
    sway.rotation = 1.5f;
    ui::AnimatorState bob;
    bob.offset = {0, -6};
    const Loop loops[] = {{"pulse", "pulse-back", pulse, 1},
                          {"sway", "sway-back", sway, 2},
                          {"bob", "bob-back", bob, 3}};
    // Adds a pair of states for each movement: the first travels to the pose in 0.9 seconds, the
    // second has no pose set and so travels back in the same time.
    for (const Loop& l : loops) {
        ui::AnimatorState& out = animator.AddState(l.a);
        out.scale = l.pose.scale;
        out.rotation = l.pose.rotation;
        out.offset = l.pose.offset;
        out.duration = 0.9f;
        out.next = l.b;
        ui::AnimatorState& back = animator.AddState(l.b);
        back.duration = 0.9f;
        back.next = "idle";
        // Leaves "ready" for this movement when "anim" equals its number. With "anim" at 2 the
        // path is ready, sway, sway-back, idle.
        animator.AddIntTransition(l.a, "anim", l.anim, "ready");
    }
    button.AddComponent<ButtonAnimations>();
}

// Places the icon and amount relative to the bar's centre, since children use screen coordinates
// too. For the coins bar at x 140 the icon is centred at 55 and the amount at 155.
void BalanceBar(GameObject& parent, const std::string& name, Vec2 at, const std::string& icon,
                BalanceLabelBinding::Balance balance) {
    GameObject& bar = kit::Node(parent, name, at, {220, 60});
    kit::AddImage(bar, "ui/balance_bar.png");
    kit::Picture(bar, "Icon", icon, {at.x - 85, at.y}, {52, 52});
    auto& label =
        kit::Label(bar, "Amount", "0", {at.x + 15, at.y}, {140, 50}, 28, Color::White(), true);
    // The label has to exist first, because the component only keeps a pointer to it.
    auto& binding = bar.AddComponent<BalanceLabel>();
    binding.label = &label;
    binding.balance = balance;
}

// A pop-up panel with a close button that hides it and brings the effects back.
GameObject& Panel(GameObject& root, MainMenu& menu, const std::string& name,
                  const kit::Localized& title, Vec2 size, GameObject* effects) {
    // The panel covers the whole layout and the card is centred inside it. Hiding the panel
    // therefore hides the shade, the card and everything later added to the card in one step.
    GameObject& panel = kit::Node(root, name, {360, 640}, {720, 1280});
    GameObject& card = kit::PopupCard(panel, {360, 640}, size, title);
    // The centre of the close button is 36 in from the card's right and top edges. A 560 by 400
    // card puts it at x 360 + 280 - 36 = 604 and y 640 - 200 + 36 = 476.
    kit::MakeButton(card, "Close", "ui/button_close.png",
                    {360 + size.x / 2 - 36, 640 - size.y / 2 + 36}, {56, 56}, "", [&panel, &menu] {
                        panel.SetActive(false);
                        menu.ShowEffects();
                    });
    // Gives the back action the same target the close button restores: the decoration behind the
    // panel.
    panel.AddComponent<BackScript>().targetMenu = effects;
    return panel;
}

// Finds the card by its node name and dereferences the result, so it fits only panels made by
// Panel. The stake panel has a "PanelBg" instead and must not be passed here.
GameObject& Card(GameObject& panel) {
    return *panel.Find("Card");
}

// Adds one settings line: a caption at the left and a switch at x 520. `music` chooses which
// component drives the switch; the key, the two sprites and the mixer name are handed over in the
// same way for both. The vibration line goes through the sound branch under its own key.
void ToggleRow(GameObject& card, const std::string& name, const std::string& captionKey, float y,
               const std::string& key, const std::string& onSprite, const std::string& offSprite,
               const std::string& mixer, bool music) {
    kit::Label(card, name + "Caption", kit::Tx(captionKey), {300, y}, {260, 60}, 32, kit::kInk,
               true)
        .style.align = engine::TextStyle::Align::Left;
    // Made without a callback because the toggle it must call does not exist yet; the listener is
    // attached below, once the component is on the button's own object.
    auto& button = kit::MakeButton(card, name, onSprite, {520, y}, {80, 80}, "", nullptr);
    auto* image = button.gameObject().GetComponent<ui::Image>();
    if (music) {
        auto& toggle = button.gameObject().AddComponent<MusicScript>();
        toggle.key = key;
        toggle.musicOn = onSprite;
        toggle.musicOff = offSprite;
        toggle.musicButton = image;
        toggle.audioMixer = mixer;
        button.onClick.AddListener([&toggle] { toggle.MusicOnOff(); });
    } else {
        auto& toggle = button.gameObject().AddComponent<SoundScript>();
        toggle.key = key;
        toggle.musicOn = onSprite;
        toggle.musicOff = offSprite;
        toggle.musicButton = image;
        toggle.audioMixer = mixer;
        button.onClick.AddListener([&toggle] { toggle.MusicOnOff(); });
    }
}

// The language buttons: each language in its own script; the chosen one is lit.
class LanguageMarks : public engine::Component {
 public:
    // Pairs a locale code with the button image it lights. The code must be spelled exactly as
    // SelectedCode returns it, or the button stays grey.
    std::vector<std::pair<std::string, ui::Image*>> buttons;

 protected:
    // Compares the codes every frame, so the highlight follows a language change wherever it was
    // made.
    void Update() override {
        const std::string& chosen = Localization::Instance().SelectedCode();
        for (auto& [code, image] : buttons)
            image->color = code == chosen ? Color::White() : Color{0.6f, 0.6f, 0.7f, 0.8f};
    }
};

void LanguageRow(GameObject& card, float y) {
    // The chooser and the marks both sit on the card, so one pair serves the whole row and the
    // callbacks' reference to the chooser lasts as long as the card does.
    auto& chooser = card.AddComponent<SetLanguage>();
    auto& marks = card.AddComponent<LanguageMarks>();
    // To add a language, add a row here with a free x. The buttons are 102 wide and 108 apart,
    // which leaves a gap of 6 between them.
    const struct {
        const char* name;
        const char* code;
        const char* key;
        float x;
    } languages[] = {{"English", "en", "settings.english", 448},
                     {"Arabic", "ar", "settings.arabic", 556}};
    for (const auto& l : languages) {
        auto& button = kit::MakeButton(
            card, l.name, "ui/button_blue.png", {l.x, y}, {102, 56}, kit::Tx(l.key),
            [&chooser, code = std::string(l.code)] { chooser.setSelectedLocale(code); }, 20);
        marks.buttons.emplace_back(l.code, button.gameObject().GetComponent<ui::Image>());
    }
}

// Builds an input field from a background, a hint and a text label on the same spot. Both labels
// are 30 narrower than the field, which leaves 15 on each side.
ui::InputField& Field(GameObject& parent, const std::string& name, Vec2 at, Vec2 size,
                      const kit::Localized& placeholder, const std::string& text, int limit) {
    GameObject& o = kit::Node(parent, name, at, size);
    kit::AddImage(o, "ui/input_field.png");
    auto& field = o.AddComponent<ui::InputField>();
    auto& hint = kit::Label(o, "Placeholder", placeholder, at, {size.x - 30, size.y}, 26,
                            Color::Hex(0x9e9e9e));
    auto& value = kit::Label(o, "Text", "", at, {size.x - 30, size.y}, 28, kit::kInk, true);
    // The labels are connected before the starting text is set, so the field already knows where
    // to show it and which hint belongs to it.
    field.textComponent = &value;
    field.placeholder = &hint.gameObject();
    field.characterLimit = limit;
    // Fills in the starting text without raising onValueChanged, so building the screen does not
    // count as the player typing.
    field.SetTextWithoutNotify(text);
    return field;
}

// Builds the panel between choosing a mode and starting a match. BidAmount, on the panel itself,
// is the centre of it: the controls call its methods, and the labels and sub-panels are stored in
// its fields for it to update. It is put together by hand rather than with Panel because its card
// is a picture that changes.
void BuildStakePanel(GameObject& root, MainMenu& menu, GameObject* effects) {
    GameObject& panel = kit::Node(root, "StakePanel", {360, 640}, {720, 1280});
    kit::AddImage(panel, "", Color{0, 0, 0, 0.72f});
    GameObject& bg = kit::Node(panel, "PanelBg", {360, 560}, {600, 700});
    auto& bgImage = kit::AddImage(bg, "ui/stake_two_players.png");
    auto& bid = panel.AddComponent<BidAmount>();
    bid.PanelBg = &bgImage;
    // The first entry is the picture the card starts with. Keep the order when changing files, as
    // the list carries no other label for which picture is which.
    bid.PanelImages = {"ui/stake_two_players.png", "ui/stake_four_players.png",
                       "ui/stake_offline.png", "ui/stake_computer.png"};
    menu.bidAmount = &bid;
    menu.bidPanel = &panel;
    panel.AddComponent<BackScript>().targetMenu = effects;
    // The card spans x 60 to 660 and y 210 to 910, so a 56 wide button centred at 632, 238 fits
    // exactly into its top right corner.
    kit::MakeButton(panel, "Close", "ui/button_close.png", {632, 238}, {56, 56}, "",
                    [&panel, &menu] {
                        panel.SetActive(false);
                        menu.ShowEffects();
                    });

    // Mode carousel and its tips.
    auto& carousel = panel.AddComponent<ModeCarousel>();
    const char* modeNames[] = {"Classic", "Master", "Quick"};
    const char* modeKeys[] = {"mode.classic", "mode.master", "mode.quick"};
    // The three mode names lie on the same spot, so only one may be visible at a time. The
    // carousel gets them as classic, master, quick.
    GameObject& cards = kit::Node(panel, "Modes", {360, 550}, {320, 64});
    for (int i = 0; i < 3; ++i) {
        auto& t = kit::Label(cards, modeNames[i], kit::Tx(modeKeys[i]), {360, 550}, {320, 64}, 40,
                             kit::kInk, true);
        carousel.cards.push_back(&t.gameObject());
    }
    kit::MakeButton(panel, "ModeLeft", "ui/icon_back.png", {170, 550}, {64, 64}, "",
                    [&carousel] { carousel.Left(); });
    auto& right = kit::MakeButton(panel, "ModeRight", "ui/icon_back.png", {550, 550}, {64, 64}, "",
                                  [&carousel] { carousel.Right(); });
    // Reuses the back arrow, turned by half a circle to point right.
    right.transform().localRotation = 180;
    auto& tips = panel.AddComponent<Tips>();
    const char* tipKeys[] = {"tip.classic", "tip.master", "tip.quick"};
    // The tips also share one place and are added in the same order as the mode cards, so an index
    // means the same mode in both lists. Change both tables together.
    for (int i = 0; i < 3; ++i) {
        auto& t = kit::Label(panel, std::string("Tip") + std::to_string(i), kit::Tx(tipKeys[i]),
                             {360, 601}, {470, 56}, 20, Color::Hex(0x5d4a3a));
        tips.Tip.push_back(&t.gameObject());
    }

    // The stake row.
    kit::Label(panel, "EntryCaption", kit::Tx("stake.entry"), {360, 655}, {300, 36}, 24,
               Color::Hex(0x5d4a3a));
    // The stake buttons and labels are kept in BidAmount's fields as pointers to objects under
    // this panel, so they must not be destroyed while the panel is in use.
    bid.btnMinus = &kit::MakeButton(
        panel, "Minus", "ui/button_blue.png", {185, 700}, {90, 76}, "-",
        [&bid] { bid.DecreaseAmount(); }, 48);
    bid.btnPlus = &kit::MakeButton(
        panel, "Plus", "ui/button_blue.png", {535, 700}, {90, 76}, "+",
        [&bid] { bid.IncreaseAmount(); }, 48);
    kit::Picture(panel, "Coin", "ui/coin.png", {285, 700}, {44, 44});
    bid.amountLabel = &kit::Label(panel, "Amount", "0", {375, 700}, {150, 70}, 48, kit::kInk, true);
    GameObject& prizeRow = kit::Node(panel, "PrizeRow", {360, 755}, {300, 44});
    kit::Label(prizeRow, "Caption", kit::Tx("stake.prize"), {300, 755}, {120, 44}, 28,
               Color::Hex(0x5d4a3a));
    bid.prizeLabel =
        &kit::Label(prizeRow, "Prize", "0", {410, 755}, {160, 44}, 30, Color::Hex(0x2e7d32), true);
    // Only the prize row is mirrored here, so the caption and the number change sides while the
    // minus and plus buttons stay put.
    prizeRow.AddComponent<RtlMirror>();
    // Tips and warnings keep clear of the card's edges at every window size.
    GameObject& error = kit::Node(panel, "ErrorLabel", {360, 800}, {470, 44});
    kit::Label(error, "Text", "", {360, 800}, {470, 44}, 20, kit::kWarn, true);
    bid.errorLabel = &error;
    bid.btnOK = &kit::MakeButton(
        panel, "OK", "ui/button_primary.png", {360, 860}, {280, 88}, kit::Tx("stake.play"),
        [&bid] { bid.Continue(); }, 36);

    // Offline inputs: the number of players and their names.
    GameObject& offline = kit::Node(panel, "OfflineUI", {360, 1050}, {640, 270});
    kit::AddImage(offline, "ui/row.png").color = Color{1, 1, 1, 0.97f};
    // Set again after the image is added, so that the row ends up at 640 by 270 whatever size that
    // step leaves.
    offline.transform().size = {640, 270};
    auto& countView = offline.AddComponent<PlayerCountView>();
    auto& names = offline.AddComponent<PlayerNames>();
    names.bidAmount = &bid;
    kit::Label(offline, "Caption", kit::Tx("stake.players"), {360, 945}, {300, 40}, 26, kit::kInk,
               true);
    const char* counts[] = {"2", "3", "4"};
    // The loop index stands for the count minus 2, both in the callback and in the order
    // PlayerCountView expects. The buttons land at x 220, 360 and 500.
    for (int i = 0; i < 3; ++i) {
        const std::string n = counts[i];
        auto& countButton = kit::MakeButton(
            offline, "Players" + n, "ui/button_blue.png",
            {220.0f + 140.0f * static_cast<float>(i), 990}, {110, 60}, n,
            [&names, i] {
                if (i == 0) names.SetTwoPlayers(true);
                if (i == 1) names.SetThreePlayers(true);
                if (i == 2) names.SetFourPlayers(true);
            },
            32);
        countView.countButtons.push_back(countButton.gameObject().GetComponent<ui::Image>());
    }
    // Points at the shared names instead of copying them, so the fields open with whatever names
    // are set at the time the screen is built.
    const std::string* current[] = {&PlayersManager::name_player1, &PlayersManager::name_player2,
                                    &PlayersManager::name_player3, &PlayersManager::name_player4};
    for (int i = 0; i < 4; ++i) {
        // Lays the four fields out in two columns and two rows: players 1 and 2 at y 1060, players
        // 3 and 4 at y 1135. With two players the lower row is hidden.
        const Vec2 at{i % 2 == 0 ? 205.0f : 515.0f, i < 2 ? 1060.0f : 1135.0f};
        // A seat's default name is the field's placeholder, so typing replaces it.
        const std::string typed = PlayerNames::IsDefaultName(*current[i], i + 1) ? "" : *current[i];
        auto& field = Field(offline, "Name" + std::to_string(i + 1), at, {290, 64},
                            kit::Tx("names.player", {std::to_string(i + 1)}), typed, 12);
        countView.nameFields.push_back(&field.gameObject());
        // Attached after the field has its starting text. `i` is captured by value because the
        // loop variable is gone by the time the player types.
        field.onValueChanged.AddListener([&names, i](const std::string& text) {
            if (i == 0) names.SetPlayer1Name(text);
            if (i == 1) names.SetPlayer2Name(text);
            if (i == 2) names.SetPlayer3Name(text);
            if (i == 3) names.SetPlayer4Name(text);
        });
    }
    // The first player's name and the smallest count on the right in Arabic.
    offline.AddComponent<RtlMirror>();
    bid.offlineUI = &offline;

    // Joining a friend's room by its code.
    GameObject& join = kit::Node(panel, "JoinRoomUI", {360, 1040}, {640, 200});
    kit::AddImage(join, "ui/row.png");
    join.transform().size = {640, 200};
    kit::Label(join, "Caption", kit::Tx("stake.join_caption"), {360, 975}, {500, 40}, 26, kit::kInk,
               true);
    auto& code = Field(join, "RoomCode", {265, 1045}, {330, 68}, kit::Tx("private.code"), "", 7);
    // Passes the code on at every edit, because the Join button calls JoinPrivateGame without
    // arguments and relies on BidAmount already having it.
    code.onValueChanged.AddListener(
        [&bid](const std::string& text) { bid.SetPrivateRoomName(text); });
    kit::MakeButton(
        join, "Join", "ui/button_primary.png", {545, 1045}, {180, 68}, kit::Tx("stake.join"),
        [&bid] { bid.JoinPrivateGame(); }, 28);
    join.AddComponent<RtlMirror>();
    bid.joinRoomUI = &join;

    // Messages under the panel.
    auto message = [&panel](const std::string& name, const kit::Localized& text) {
        GameObject& o = kit::Node(panel, name, {360, 1230}, {660, 60});
        kit::AddImage(o, "", Color{0.08f, 0.05f, 0.12f, 0.95f});
        kit::Label(o, "Text", text, {360, 1230}, {640, 56}, 24, Color::Hex(0xffcdd2), true);
        o.SetActive(false);
        return &o;
    };
    bid.networkError = message("NetworkError", kit::Tx("stake.no_server"));
    bid.coinsError = message("CoinsError", kit::Tx("stake.not_enough_coins"));
    bid.roomCodeError = message("RoomCodeError", kit::Tx(BidAmount::kBadRoomCode));
    // Hidden last, when its parts are complete. It stays out of sight until something activates it
    // through the pointers given to the menu.
    panel.SetActive(false);
}

// Builds the whole scene in one pass. Order matters in places: the menu comes before the callbacks
// that refer to it, the effects node before the panels that restore it, and the profile panel
// before the badge that opens it.
void BuildHome(engine::World& world) {
    AudioManager::Create(world);
    PlugScreensIntoMatch();
    EventListener::Create(world);

    GameObject& root = kit::Screen(world, "Home");
    kit::AddImage(root, "backgrounds/home.png");
    // Sits on the root node, so it lives as long as the buttons below whose callbacks hold a
    // reference to it.
    auto& menu = root.AddComponent<MainMenu>();

    GameObject& effects = kit::Node(root, "Effects", {360, 640}, {720, 1280});
    auto& burst = kit::Picture(effects, "Burst", "ui/burst.png", {360, 250}, {560, 560},
                               Color{1, 1, 1, 0.35f});
    auto& turn = burst.gameObject().AddComponent<CircleAnim>();
    turn.Speed = 12;
    turn.stepSeconds = kDecorStep;
    // Spreads the coins over both sides, moving inward and down: 70, 330, then 620, 370, then 130,
    // 410, then 560, 450.
    for (int i = 0; i < 4; ++i) {
        auto& coin = kit::Picture(effects, "Coin" + std::to_string(i), "ui/coin.png",
                                  {i % 2 == 0 ? 70.0f + 30.0f * static_cast<float>(i)
                                              : 650.0f - 30.0f * static_cast<float>(i),
                                   330.0f + 40.0f * static_cast<float>(i)},
                                  {40, 40}, Color{1, 1, 1, 0.8f});
        coin.gameObject().AddComponent<RotateRight>().stepSeconds = kDecorStep;
    }
    // The rays and coins share this one parent, so the menu can hide or show them together. The
    // logo is outside it and stays visible behind an open panel.
    menu.Effects = {&effects};
    kit::Picture(root, "Logo", "ui/logo.png", {360, 245}, {500, 214});

    // The player's badge sits under the top bar; the panel it opens comes with the others.
    GameObject& badgeSlot = kit::Node(root, "Badge", {165, 150}, {300, 84});
    GameObject& top = kit::Node(root, "TopBar", {360, 60}, {720, 100});
    BalanceBar(top, "Coins", {140, 60}, "ui/coin.png", BalanceLabelBinding::Balance::Coins);
    BalanceBar(top, "Gems", {390, 60}, "ui/gem.png", BalanceLabelBinding::Balance::Gems);
    kit::MakeButton(top, "Shop", "ui/icon_shop.png", {560, 60}, {72, 72}, "",
                    [&menu] { menu.OpenShop(); });
    kit::MakeButton(top, "Settings", "ui/icon_settings.png", {650, 60}, {72, 72}, "",
                    [&menu] { menu.OpenSettings(); });

    GameObject& modes = kit::Node(root, "Modes", {360, 760}, {720, 760});
    struct ModeButton {
        const char* name;
        const char* sprite;
        const char* caption;
        Vec2 at;
        // A pointer to a MainMenu method, which lets the table below name the action of each
        // button and one loop connect them all.
        void (MainMenu::*op)();
    };
    const ModeButton buttons[] = {
        {"TwoPlayers",
         "home/mode_online_2.png",
         "home.online_2",
         {200, 505},
         &MainMenu::TwoPlayers},
        {"FourPlayers",
         "home/mode_online_4.png",
         "home.online_4",
         {520, 505},
         &MainMenu::FourPlayers},
        {"PrivateGame",
         "home/mode_private.png",
         "home.private",
         {200, 745},
         &MainMenu::PrivateGame},
        {"VsComputer",
         "home/mode_computer.png",
         "home.computer",
         {520, 745},
         &MainMenu::PlayWithBotPlayers},
        {"Offline", "home/mode_offline.png", "home.offline", {360, 985}, &MainMenu::PlayOffline},
    };
    for (const ModeButton& b : buttons) {
        // The callback copies `op` out of the table, since the table is local and gone once the
        // scene is built; a reference to `b` would dangle.
        auto& button = kit::MakeButton(modes, b.name, b.sprite, b.at, {300, 220}, "",
                                       [&menu, op = b.op] { (menu.*op)(); });
        kit::Label(button.gameObject(), "Label", kit::Tx(b.caption), {b.at.x, b.at.y + 78},
                   {270, 44}, 28, Color::White(), true);
        // The pointer difference is the button's index, so the phases run 0.2, 0.35, 0.5, 0.65 and
        // 0.8.
        AddIdleAnimation(button.gameObject(), 0.2f + 0.15f * static_cast<float>(&b - buttons));
    }

    GameObject& bottom = kit::Node(root, "BottomBar", {360, 1190}, {720, 120});
    struct IconButton {
        const char* name;
        const char* sprite;
        const char* caption;
        void (MainMenu::*op)();
    };
    const IconButton icons[] = {
        {"FreeCoins", "ui/coins_stack.png", "home.free_coins", &MainMenu::OpenFreeCoins},
        {"RateUs", "ui/star_on.png", "home.rate", &MainMenu::OpenRateUs},
        {"MoreGames", "ui/icon_chat.png", "home.more_games", &MainMenu::OpenMoreGames},
        {"Share", "ui/icon_share.png", "home.share", &MainMenu::Share},
        {"Exit", "ui/icon_exit.png", "home.exit", &MainMenu::OpenExit},
    };
    // The bound is the length of the icon table and must change with it. Centres run from 88 to
    // 632 in steps of 136, even about the middle at 360, and the captions are 136 wide, so they
    // meet without overlapping.
    for (int i = 0; i < 5; ++i) {
        const float x = 88.0f + 136.0f * static_cast<float>(i);
        kit::MakeButton(bottom, icons[i].name, icons[i].sprite, {x, 1170}, {76, 72}, "",
                        [&menu, op = icons[i].op] { (menu.*op)(); });
        // One line each: at small window sizes a two-word caption must not wrap alone.
        kit::Label(bottom, std::string(icons[i].name) + "Caption", kit::Tx(icons[i].caption),
                   {x, 1230}, {136, 36}, 22, Color::White(), true)
            .style.wrap = false;
    }
    menu.SpinButton = nullptr;
    // Confirmations sit above the bottom toolbar, never over its buttons.
    menu.shareToast = &kit::MakeToast(root, {360, 1080});

    // Panels.
    GameObject& exitPanel =
        Panel(root, menu, "ExitPanel", kit::Tx("exit.title"), {560, 400}, &effects);
    kit::Label(Card(exitPanel), "Body", kit::Tx("exit.body"), {360, 620}, {460, 90}, 28, kit::kInk);
    // Quitting is the destructive choice: staying is the green button.
    kit::MakeButton(Card(exitPanel), "Stay", "ui/button_primary.png", {245, 740}, {200, 76},
                    kit::Tx("exit.no"), [&exitPanel, &menu] {
                        exitPanel.SetActive(false);
                        menu.ShowEffects();
                    });
    kit::MakeButton(Card(exitPanel), "Quit", "ui/button_secondary.png", {475, 740}, {200, 76},
                    kit::Tx("exit.yes"), [&menu] { menu.Quit(); });
    menu.ExitPanel = &exitPanel;

    GameObject& rate =
        Panel(root, menu, "RateUsPanel", kit::Tx("rate.title"), {560, 560}, &effects);
    kit::Label(Card(rate), "Body", kit::Tx("rate.body"), {360, 610}, {470, 90}, 26, kit::kInk);
    // The card already has its title, close button and body text; this adds the dialog's own
    // controls below them.
    BuildRateUsPanel(rate, Card(rate));
    menu.RateUsPanel = &rate;

    GameObject& settings =
        Panel(root, menu, "SettingsPanel", kit::Tx("settings.title"), {560, 560}, &effects);
    // The rows are 80 apart and the switches 80 high, so the spacing cannot shrink without
    // overlap.
    ToggleRow(Card(settings), "Music", "settings.music", 565, "bgm", "ui/toggle_music_on.png",
              "ui/toggle_music_off.png", "bgm", true);
    ToggleRow(Card(settings), "Sound", "settings.sound", 645, "sfx", "ui/toggle_sound_on.png",
              "ui/toggle_sound_off.png", "sfx", false);
    ToggleRow(Card(settings), "Vibration", "settings.vibration", 725, "viberation",
              "ui/toggle_vibration_on.png", "ui/toggle_vibration_off.png", "", false);
    kit::Label(Card(settings), "LanguageCaption", kit::Tx("settings.language"), {265, 795},
               {190, 50}, 30, kit::kInk, true)
        .style.align = engine::TextStyle::Align::Left;
    LanguageRow(Card(settings), 795);
    kit::MakeButton(
        Card(settings), "Privacy", "ui/button_blue.png", {360, 875}, {260, 64},
        kit::Tx("settings.privacy"), [&menu] { menu.PrivacyPolicy(); }, 24);
    // Captions on the right and their switches on the left in Arabic.
    Card(settings).AddComponent<RtlMirror>();
    menu.SettingsPanel = &settings;

    GameObject& more =
        Panel(root, menu, "MoreGamesPanel", kit::Tx("home.more_games"), {560, 400}, &effects);
    kit::Label(Card(more), "Body", kit::Tx("home.more_body"), {360, 620}, {460, 90}, 28, kit::kInk);
    kit::MakeButton(Card(more), "Open", "ui/button_primary.png", {360, 740}, {260, 76},
                    kit::Tx("home.more_open"), [&menu] { menu.MoreGames(); });
    menu.MoreGamesPanel = &more;

    GameObject& free =
        Panel(root, menu, "FreeCoinsPenal", kit::Tx("free.title"), {600, 840}, &effects);
    BuildFreeCoinsPanel(free, Card(free));
    menu.FreeCoinsPenal = &free;

    GameObject& shop = Panel(root, menu, "ShopPanel", kit::Tx("shop.title"), {660, 1000}, &effects);
    // A confirmed choice closes the shop without going through the close button, so the effects
    // have to be restored by this callback as well.
    BuildShopPanel(shop, Card(shop), [&menu] { menu.ShowEffects(); });
    menu.ShopPanel = &shop;

    BuildStakePanel(root, menu, &effects);

    // The profile panel is not made by Panel, so it gets its way of restoring the effects as a
    // callback, and its back target on the next line.
    UserProfile& profile = BuildProfilePanel(root, [&menu] { menu.ShowEffects(); });
    profile.gameObject().AddComponent<BackScript>().targetMenu = &effects;
    GameObject& badge = BuildUserBadge(badgeSlot, 165, 150, profile);
    // Adds to whatever the badge's button already does: the effects are hidden when the badge
    // opens the profile. The badge must carry a Button, as the result is used without a check.
    badge.GetComponent<ui::Button>()->onClick.AddListener([&menu] { menu.HideEffects(); });
    // Decided once, while the screen is being built. The login controls go into the same slot and
    // position as the badge, which is passed along to them.
    if (!UserLoginController::Instance().isAuthenticated())
        BuildLoginPanel(badgeSlot, 165, 150, badge);

    // Built without Panel, so it has no corner close button and no BackScript; "Later" is the
    // control here that dismisses it.
    GameObject& update = kit::Node(root, "UpdateUI", {360, 640}, {720, 1280});
    GameObject& updateCard =
        kit::PopupCard(update, {360, 640}, {560, 420}, kit::Tx("update.title"));
    kit::Label(updateCard, "Body", kit::Tx("update.body"), {360, 620}, {470, 110}, 26, kit::kInk);
    kit::MakeButton(updateCard, "Later", "ui/button_secondary.png", {245, 750}, {200, 76},
                    kit::Tx("update.later"), [&update, &menu] {
                        update.SetActive(false);
                        menu.ShowEffects();
                    });
    kit::MakeButton(updateCard, "Update", "ui/button_primary.png", {475, 750}, {200, 76},
                    kit::Tx("update.button"), [&menu] { menu.UpdateGame(); });
    update.SetActive(false);
    menu.updateUI = &update;

    // A full-screen black cover, hidden at first and left for the menu to switch on. It is the
    // last child this function adds to the root, after all the panels.
    GameObject& black = kit::Node(root, "BlackScreen", {360, 640}, {720, 1280});
    kit::AddImage(black, "", Color::Black());
    black.SetActive(false);
    menu.BlackScreen = &black;
}

}  // namespace

// Passes the builder to the registry under the scene's name instead of calling it. This must run
// before anything tries to load kHomeScene.
void RegisterHomeScene() {
    engine::SceneRegistry::Instance().Register(kHomeScene, BuildHome);
}

}  // namespace game::scenes
