#include "game/match/MatchScreen.h"

#include "game/match/MessageUI.h"

#include <functional>
#include <string>

#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/match/GameOver.h"
#include "game/match/LudoBoard.h"
#include "game/match/LudoDice.h"
#include "game/match/Pawn.h"
#include "game/match/Player.h"
#include "game/match/PlayersManager.h"
#include "game/match/TempScript.h"
#include "game/match/rules/Board.h"
#include "game/shell/Localization.h"
#include "game/shell/LocalizedLabel.h"
#include "game/shell/RtlMirror.h"
#include "game/shell/TextExt.h"

namespace game {

namespace {

using engine::GameObject;
using engine::Vec2;
using engine::Vec3;

constexpr std::array<PawnColor, 4> kAuthoredColors{PawnColor::RED, PawnColor::YELLOW,
                                                   PawnColor::BLUE, PawnColor::GREEN};
// The pawn sets by index, as the shop sells them; their pictures are pawns/<set>/<colour>.png.
constexpr const char* kPawnSets[] = {"default",  "cartoon", "moon", "dessert",
                                     "football", "crown",   "egg"};

const char* ColorName(PawnColor c) {
    switch (c) {
        case PawnColor::RED:
            return "red";
        case PawnColor::GREEN:
            return "green";
        case PawnColor::BLUE:
            return "blue";
        case PawnColor::YELLOW:
            return "yellow";
    }
    return "red";
}
// The dice tumbles through its eight rolling frames, one turn of them in the 0.8 s a roll
// takes; the animator is switched on only while rolling.
engine::ui::Animator& AddRollAnimation(GameObject& dice) {
    auto& animator = dice.AddComponent<engine::ui::Animator>();
    engine::ui::AnimatorState& roll = animator.AddState("roll");
    for (int k = 0; k < 8; ++k) roll.frames.push_back("dice/roll_" + std::to_string(k) + ".png");
    roll.framesPerSecond = 10;
    animator.AddTriggerTransition("roll", "reset");
    return animator;
}

// A movable pawn breathes in and out until it is chosen; a capture kicks it.
void AddPawnAnimation(GameObject& picture) {
    auto& animator = picture.AddComponent<engine::ui::Animator>();
    animator.AddState("idle").duration = 0.15f;
    engine::ui::AnimatorState& grow = animator.AddState("highlight");
    grow.scale = {1.18f, 1.18f};
    grow.duration = 0.4f;
    grow.next = "highlight_back";
    engine::ui::AnimatorState& shrink = animator.AddState("highlight_back");
    shrink.scale = {0.96f, 0.96f};
    shrink.duration = 0.4f;
    shrink.next = "highlight";
    engine::ui::AnimatorState& punch = animator.AddState("punch");
    punch.scale = {1.45f, 1.45f};
    punch.rotation = -12;
    punch.duration = 0.1f;
    punch.hold = 0.08f;
    punch.next = "idle";
    for (const char* trigger : {"idle", "highlight", "punch"})
        animator.AddTriggerTransition(trigger, trigger);
}

// The ring round a movable pawn pulses while it is shown.
void AddRingPulse(GameObject& ring) {
    auto& animator = ring.AddComponent<engine::ui::Animator>();
    engine::ui::AnimatorState& out = animator.AddState("out");
    out.scale = {1.12f, 1.12f};
    out.alpha = 0.75f;
    out.duration = 0.4f;
    out.next = "in";
    engine::ui::AnimatorState& in = animator.AddState("in");
    in.duration = 0.4f;
    in.next = "out";
    animator.SetDefaultState("in");
}

// The badge over a captured pawn's yard pops up, overshoots and settles with a shake.
void AddCryAnimation(GameObject& badge) {
    auto& animator = badge.AddComponent<engine::ui::Animator>();
    animator.AddState("rest");
    engine::ui::AnimatorState& start = animator.AddState("start");
    start.scale = {0.2f, 0.2f};
    start.duration = 0;
    start.next = "pop";
    engine::ui::AnimatorState& pop = animator.AddState("pop");
    pop.scale = {1.35f, 1.35f};
    pop.rotation = -14;
    pop.duration = 0.18f;
    pop.next = "shake";
    engine::ui::AnimatorState& shake = animator.AddState("shake");
    shake.rotation = 10;
    shake.scale = {1.1f, 1.1f};
    shake.duration = 0.12f;
    shake.next = "rest";
    animator.AddTriggerTransition("start", "show");
}

GameObject& Child(GameObject& parent, const std::string& name, Vec3 worldPosition, Vec2 size) {
    GameObject& o = parent.AddChild(name);
    o.transform().SetPosition(worldPosition);
    o.transform().size = size;
    return o;
}

engine::ui::Image& AddPicture(GameObject& o, const std::string& sprite, bool withPictures) {
    engine::ui::Image& p = o.AddComponent<engine::ui::Image>();
    p.sprite = withPictures ? sprite : "";
    if (!withPictures) p.color = engine::Color::Clear();
    // Pictures let taps through to the pawns and buttons they belong to.
    p.raycastTarget = false;
    return p;
}

// A picture that only draws: left out of a tree built without pictures.
void Decor(GameObject& o, const std::string& sprite, bool withPictures) {
    if (!withPictures) return;
    engine::ui::Image& p = o.AddComponent<engine::ui::Image>();
    p.sprite = sprite;
    p.raycastTarget = false;
}

engine::ui::Text& AddLabel(GameObject& o, const std::string& text, float size = 26) {
    engine::ui::Text& l = o.AddComponent<engine::ui::Text>();
    l.text = text;
    l.style.size = size;
    return l;
}

// A button: its picture (which takes the taps and shows the pressed look) and its text.
void AddButton(GameObject& parent, const std::string& name, Vec3 at, Vec2 size,
               const std::string& sprite, const std::string& key, bool withPictures,
               std::function<void()> action) {
    GameObject& o = Child(parent, name, at, size);
    if (withPictures) o.AddComponent<engine::ui::Image>().sprite = sprite;
    o.AddComponent<engine::ui::Button>().onClick.AddListener(std::move(action));
    if (withPictures) {
        engine::ui::Text& label = AddLabel(Child(o, "Label", at, size), "", 28);
        label.style.bold = true;
        Localize(label, key);
    }
}

Waypoint& AddSquare(GameObject& parent, const std::string& name, Vec2 at,
                    rules::SquareNumbers numbers) {
    GameObject& o = Child(parent, name, Vec3(at), {40, 40});
    Waypoint& w = o.AddComponent<Waypoint>();
    w.index = numbers.index;
    w.worldPosition = numbers.worldPosition;
    return w;
}

// Preset chat texts in the string tables ("chat.text.0" on), after the ten pictures.
constexpr int kChatPresetTexts = 12;

// The chat bubble of the dice panel in `corner` (as BuildDicePanel numbers them), on the
// board side of the panel and no wider than it; `layer` is drawn over the board.
void BuildChatBubble(GameObject& layer, LudoDice& dice, int corner) {
    const Vec2 anchors[] = {{180, 1140}, {540, 140}, {180, 140}, {540, 1140}};
    const Vec3 at = Vec3(anchors[corner]) + Vec3(0, corner == 0 || corner == 3 ? -160 : 185, 0);
    GameObject& bubble = Child(layer, "Bubble" + std::to_string(corner + 1), at, {300, 90});
    AddPicture(bubble, "ui/chat_bubble.png", true);
    MessageUI& ui = bubble.AddComponent<MessageUI>();
    ui.emoji_message = &Child(bubble, "Emoji", at, {64, 64});
    ui.emoji1 = &AddPicture(*ui.emoji_message, "chat/emoji_00_grinning.png", true);
    ui.text_message = &Child(bubble, "Text", at, {270, 60});
    TextExt& text = ui.text_message->AddComponent<TextExt>();
    text.style.size = 24;
    text.style.color = engine::Color::Hex(0x3b2a1a);
    ui.textlabel1 = &text;
    for (const char* e : {"00_grinning", "01_joy", "02_heart_eyes", "03_cool", "04_wink",
                          "05_crying", "06_angry", "07_thumbs_up", "08_clap", "09_party"})
        ui.emojis.push_back(std::string("chat/emoji_") + e + ".png");
    for (int k = 0; k < kChatPresetTexts; ++k)
        ui.texts.push_back(Tr("chat.text." + std::to_string(k)));
    dice.messageUI = &ui;
}

// The dice panel of one corner; `corner` 0 bottom-left, 1 top-right, 2 top-left,
// 3 bottom-right, matching the yards of RED, YELLOW, BLUE and GREEN.
LudoDice& BuildDicePanel(GameObject& root, int corner, PawnColor color, bool withPictures) {
    const Vec2 anchors[] = {{180, 1140}, {540, 140}, {180, 140}, {540, 1140}};
    const Vec3 at(anchors[corner]);
    GameObject& anchor = Child(root, "Player" + std::to_string(corner + 1), at, {320, 180});
    GameObject& panel = Child(anchor, "Panel", at, {320, 160});
    Decor(panel, std::string("dice/panel_") + ColorName(color) + ".png", withPictures);

    // The panel picture (240 × 120, drawn at 320 × 160) has the photo's white frame centred
    // 80 units left of the middle and the dice's dark slot 75 units right of it.
    const Vec3 photoAt = at + Vec3(-80, 0, 0);
    const Vec3 diceAt = at + Vec3(75, 0, 0);
    GameObject& diceObject = Child(panel, "Dice", diceAt, {100, 100});
    LudoDice& dice = diceObject.AddComponent<LudoDice>();
    if (withPictures) {
        dice.diceImage = &AddPicture(diceObject, "dice/face_6.png", withPictures);
        dice.animator = &AddRollAnimation(diceObject);
    }

    // What only shows the turn to a person: left out of a tree built without pictures.
    if (withPictures) {
        GameObject& plate = Child(panel, "NamePlate", at + Vec3(-60, 92, 0), {200, 34});
        Decor(plate, "dice/name_plate.png", withPictures);
        GameObject& name = Child(plate, "Name", at + Vec3(-60, 92, 0), {190, 30});
        // Long names end in "..." on the plate.
        dice.playerName = &name.AddComponent<TextExt>();
        dice.playerName->style.size = 22;
        GameObject& photo = Child(panel, "Photo", photoAt, {100, 100});
        dice.playerPhoto = &AddPicture(photo, "avatars/avatar_00.png", withPictures);
        GameObject& timer = Child(panel, "Timer", photoAt, {140, 140});
        dice.timerImage = &AddPicture(timer, "dice/timer_ring.png", withPictures);
        dice.timerImage->fillMethod = engine::ui::Image::FillMethod::Radial;
        // The rolled values, on the lower edge of the dice's slot (the dice centres them).
        GameObject& values = Child(panel, "Values", diceAt + Vec3(0, 62, 0), {160, 40});
        for (int k = 0; k < 4; ++k) {
            GameObject& v =
                Child(values, "Value" + std::to_string(k),
                      diceAt + Vec3(38.0f * (static_cast<float>(k) - 1.5f), 62, 0), {34, 34});
            dice.displayNumberImages.push_back(&AddPicture(v, "dice/value_1.png", withPictures));
        }
        dice.arrow = &Child(panel, "Arrow", diceAt + Vec3(0, -92, 0), {50, 40});
        Decor(*dice.arrow, "dice/arrow.png", withPictures);
    }
    dice.boatUI = &Child(panel, "Bot", at + Vec3(140, 40, 0), {50, 50});
    Decor(*dice.boatUI, "dice/bot.png", withPictures);
    dice.boatUI->AddComponent<engine::ui::Button>();
    dice.waitUI = &Child(panel, "Wait", diceAt, {100, 100});
    Decor(*dice.waitUI, "dice/waiting.png", withPictures);
    dice.waitUI->SetActive(false);
    dice.redoGO = &Child(panel, "Redo", at + Vec3(150, -60, 0), {60, 60});
    Decor(*dice.redoGO, "dice/redo.png", withPictures);
    dice.redoGO->AddComponent<engine::ui::Button>().onClick.AddListener(
        [&dice] { dice.RedoRoll(); });
    GameObject& redoRing = Child(*dice.redoGO, "RedoTimer", at + Vec3(150, -60, 0), {70, 70});
    dice.redoTimerImage = &AddPicture(redoRing, "dice/redo_ring.png", withPictures);
    dice.redoTimerImage->fillMethod = engine::ui::Image::FillMethod::Radial;
    // A seat that finished or left shows its mark in the dice's slot, on its own panel.
    dice.lockImage = &Child(anchor, "Lock", diceAt, {104, 104});
    AddPicture(*dice.lockImage, dice.sprite_left, withPictures);
    dice.lockImage->SetActive(false);
    if (withPictures) {
        dice.btn_message = &Child(panel, "Message", at + Vec3(-150, -60, 0), {50, 50});
        dice.btn_message2 = &Child(panel, "Message2", at + Vec3(-150, 0, 0), {50, 50});
        dice.joinAudioButton = &Child(panel, "JoinAudio", at, {1, 1});
        dice.leaveAudioButton = &Child(panel, "LeaveAudio", at, {1, 1});
        GameObject& profile = Child(panel, "Profile", photoAt, {100, 100});
        profile.AddComponent<engine::ui::Button>().onClick.AddListener(
            [&dice] { dice.ShowProfile(); });
    }
    return dice;
}

}  // namespace

MatchScreen MatchScreen::Build(engine::World& world, const BoardLayout& layout, bool withPictures) {
    engine::World::DeferAwake batch(world);
    MatchScreen s;
    GameObject& root = world.CreateObject("Play");
    root.transform().size = {720, 1280};
    root.transform().SetPosition({360, 640, 0});
    s.root = &root;
    GameObject& background = Child(root, "Background", {360, 640, 0}, {720, 1280});
    Decor(background, "backgrounds/play.png", withPictures);

    // The dice panels come first: their set-up empties the name labels that the seats
    // then fill with the offline names.
    for (int i = 0; i < 4; ++i)
        s.dices[i] = &BuildDicePanel(root, i, kAuthoredColors[i], withPictures);

    const Vec2 boardCenter{layout.board.x + layout.board.w / 2,
                           layout.board.y + layout.board.h / 2};
    GameObject& boardObject =
        Child(root, "Board", Vec3(boardCenter), {layout.board.w, layout.board.h});
    Decor(boardObject, layout.picture, withPictures);
    s.boardObject = &boardObject;
    LudoBoard& board = boardObject.AddComponent<LudoBoard>();
    s.board = &board;
    GameObject& squares = Child(boardObject, "Squares", Vec3(boardCenter), {0, 0});
    for (int i = 0; i < rules::kTrackSquares; ++i) {
        board.worldWaypoints.push_back(&AddSquare(squares, "Track" + std::to_string(i),
                                                  layout.track[i], rules::TrackSquare(i)));
    }
    for (PawnColor color : rules::kAllColors) {
        auto& column = board.HomeWaypoints(color);
        auto& target = const_cast<std::vector<Waypoint*>&>(column);
        for (int k = 0; k < rules::kHomeColumnSquares; ++k) {
            target.push_back(
                &AddSquare(squares, std::string(ToString(color)) + "Home" + std::to_string(k),
                           layout.home[static_cast<int>(color)][k], rules::HomeSquare(color, k)));
        }
    }
    board.redStartPoint = board.worldWaypoints[rules::StartSquare(PawnColor::RED)];
    board.blueStartPoint = board.worldWaypoints[rules::StartSquare(PawnColor::BLUE)];
    board.yellowStartPoint = board.worldWaypoints[rules::StartSquare(PawnColor::YELLOW)];
    board.greenStartPoint = board.worldWaypoints[rules::StartSquare(PawnColor::GREEN)];
    for (int sq : rules::kSafeSquares) board.safePoints.push_back(board.worldWaypoints[sq]);
    // The squares only hold numbers and positions; a tree that draws nothing keeps them
    // out of the frame's walk over active objects.
    if (!withPictures) squares.SetActive(false);

    for (int i = 0; i < 4; ++i) {
        const PawnColor color = kAuthoredColors[i];
        const auto& yard = layout.yards[static_cast<int>(color)];
        const Vec2 yardCenter{(yard[0].x + yard[3].x) / 2, (yard[0].y + yard[3].y) / 2};
        GameObject& seatObject =
            Child(boardObject, std::string(ToString(color)) + "Seat", Vec3(yardCenter), {0, 0});
        Player& seat = seatObject.AddComponent<Player>();
        seat.playerID = std::to_string(i + 1);
        seat.myDice = s.dices[i];
        s.dices[i]->owner = &seat;
        if (withPictures) {
            std::vector<std::string>* tables[] = {&seat.RedTokensSprites, &seat.GreenTokensSprites,
                                                  &seat.BlueTokensSprites,
                                                  &seat.YellowTokensSprites};
            for (PawnColor c : rules::kAllColors)
                for (const char* set : kPawnSets)
                    tables[static_cast<int>(c)]->push_back(std::string("pawns/") + set + "/" +
                                                           ColorName(c) + ".png");
        }
        GameObject& effect = Child(seatObject, "WinEffect", Vec3(yardCenter), {200, 200});
        effect.AddComponent<OnDiceFinish>();
        effect.SetActive(false);
        seat.winEffect = &effect;
        for (int k = 0; k < 4; ++k) {
            GameObject& po =
                Child(seatObject, "Pawn" + std::to_string(k), Vec3(yard[k]), layout.pawnSize);
            Pawn& pawn = po.AddComponent<Pawn>();
            pawn.color = color;
            pawn.pawnNumber = static_cast<std::int16_t>(k + 1);
            pawn.owner = &seat;
            pawn.board = &board;
            GameObject& ring = Child(po, "Ring", Vec3(yard[k]), layout.ringSize);
            Decor(ring, "pawns/ring.png", withPictures);
            if (withPictures) AddRingPulse(ring);
            pawn.highlighter = &ring;
            if (withPictures) {
                GameObject& picture =
                    Child(po, "engine::ui::Image", Vec3(yard[k]), layout.pawnSize);
                Decor(picture, std::string("pawns/default/") + ColorName(color) + ".png",
                      withPictures);
                AddPawnAnimation(picture);
                pawn.pawn = &picture;
            }
            GameObject& panel = Child(po, "Values", Vec3(yard[k]) + Vec3(0, -70, 0), {10, 90});
            Decor(panel, "ui/balance_bar.png", withPictures);
            pawn.displayButtonsContainer = &panel;
            // Four buttons to start with; a pawn adds more when a seat holds more values.
            for (int b = 0; b < (withPictures ? 4 : 0); ++b) {
                pawn.displayButtons.push_back(&ValueButton::Create(panel, pawn));
            }
            seat.pawns[k] = &pawn;
        }
        s.seats[i] = &seat;
    }
    GameObject& holder = Child(boardObject, "PawnsHolder", Vec3(boardCenter), {0, 0});
    board.pawnsHolder = &holder;

    // Prize panel shown before play.
    GameObject& prize = Child(root, "PrizePanel", {360, 1032, 0}, {600, 44});
    GameObject* rows[3];
    engine::ui::Text* labels[3];
    const char* captions[] = {"waiting.first", "waiting.second", "waiting.third"};
    for (int r = 0; r < 3; ++r) {
        const float x = 160 + 200.0f * static_cast<float>(r);
        rows[r] = &Child(prize, "Winner" + std::to_string(r + 1), {x + 25, 1032, 0}, {90, 40});
        labels[r] = withPictures ? &AddLabel(*rows[r], "", 24) : nullptr;
        if (withPictures) {
            GameObject& caption = Child(*rows[r], "Caption", {x - 40, 1032, 0}, {60, 40});
            engine::ui::Text& place = AddLabel(caption, "", 20);
            place.color = engine::Color::Hex(0xffd54f);
            Localize(place, captions[r]);
            // In Arabic the places run from the right, each caption right of its amount.
            rows[r]->AddComponent<RtlMirror>();
        }
    }
    if (withPictures) prize.AddComponent<RtlMirror>();

    // Reaction badges.
    GameObject& cry = Child(root, "KillCry", {360, 640, 0}, {80, 80});
    Decor(cry, "ui/kill_cry.png", withPictures);
    if (withPictures) AddCryAnimation(cry);
    cry.AddComponent<KillCry>();
    GameObject& happy = Child(root, "KillHappy", {360, 640, 0}, {80, 80});
    Decor(happy, "ui/kill_happy.png", withPictures);
    happy.AddComponent<KillHappy>();

    // The seats' chat bubbles, over the board.
    if (withPictures) {
        GameObject& bubbles = Child(root, "ChatBubbles", {360, 640, 0}, {720, 1280});
        for (int i = 0; i < 4; ++i) BuildChatBubble(bubbles, *s.dices[i], i);
    }

    // Results screen, hidden until the end.
    GameObject& results = Child(root, "GameOver", {360, 640, 0}, {720, 1280});
    if (withPictures)
        results.AddComponent<engine::ui::Image>().color = engine::Color{0, 0, 0, 0.7f};
    GameOver& gameOver = results.AddComponent<GameOver>();
    // Each header is a banner with its text on the ribbon, in the chosen language.
    auto header = [&](const char* name, const char* picture, const char* key) {
        GameObject& banner = Child(results, name, {360, 300, 0}, {500, 160});
        Decor(banner, picture, withPictures);
        if (withPictures) {
            engine::ui::Text& title =
                AddLabel(Child(banner, "Title", {360, 330, 0}, {400, 50}), "", 34);
            title.style.bold = true;
            title.style.wrap = false;
            Localize(title, key);
        }
        return &banner;
    };
    gameOver.win = header("Win", "results/header_win.png", "results.win");
    gameOver.loose = header("Loose", "results/header_lose.png", "results.lose");
    gameOver.gameover = header("Over", "results/header_gameover.png", "results.game_over");
    gameOver.draw = header("Draw", "results/header_gameover.png", "results.draw_title");
    {
        GameObject& note = Child(results, "DrawNote", {360, 412, 0}, {620, 64});
        engine::ui::Text& text = AddLabel(note, "", 22);
        text.style.wrap = true;
        gameOver.drawNote = &text;
        note.SetActive(false);
    }
    GameObject& list = Child(results, "Rows", {360, 640, 0}, {600, 480});
    GameObject& table = Child(list, "Table", {360, 665, 0}, {640, 464});
    Decor(table, "results/table.png", withPictures);
    gameOver.table = &table;
    for (PawnColor color : rules::kAllColors) {
        const float y = 500 + 110.0f * static_cast<float>(static_cast<int>(color));
        GameObject& row =
            Child(list, std::string(ToString(color)) + "Row", {360, y, 0}, {600, 100});
        Decor(row, std::string("results/row_") + ColorName(color) + ".png", withPictures);
        ListItem& item = row.AddComponent<ListItem>();
        item.pawnColor = color;
        // The row picture has a coloured band at its left (the avatar's place) and a pale
        // disc beside it (the pawn's place); the texts share the white rest.
        item.displayImage =
            &AddPicture(Child(row, "Image", {118, y, 0}, {80, 80}), "", withPictures);
        item.pawnImage =
            &AddPicture(Child(row, "Pawn", {228, y - 1, 0}, {56, 56}),
                        std::string("pawns/default/") + ColorName(color) + ".png", withPictures);
        item.pawnImage->preserveAspect = true;
        const engine::Color ink = engine::Color::Hex(0x14173d);
        item.nameLabel = &Child(row, "Name", {358, y, 0}, {176, 40}).AddComponent<TextExt>();
        item.nameLabel->style.size = 24;
        item.nameLabel->color = ink;
        item.nameLabel->style.align = engine::TextStyle::Align::Left;
        item.nameLabel->style.wrap = false;
        item.rankLabel = &AddLabel(Child(row, "Rank", {506, y, 0}, {110, 40}), "", 20);
        item.rankLabel->color = ink;
        item.prizeLabel = &AddLabel(Child(row, "Prize", {604, y, 0}, {90, 40}), "", 24);
        item.prizeLabel->color = engine::Color::Hex(0xc77800);
        // In Arabic the row reads from the right: avatar, pawn, name, rank, prize.
        if (withPictures) row.AddComponent<RtlMirror>().flipPicture = true;
        gameOver.listItems.push_back(&item);
    }
    // The rows stack from the top in rank order, as a vertical list does.
    gameOver.firstRowY = 500;
    gameOver.rowSpacing = 110;
    // The three ways out in one row under the table, clear of the seats' panels below.
    AddButton(results, "Home", {160, 950, 0}, {200, 76}, "ui/button_primary.png", "results.home",
              withPictures, [&gameOver] { gameOver.Home(); });
    AddButton(results, "Retry", {360, 950, 0}, {200, 76}, "ui/button_secondary.png",
              "results.retry", withPictures, [&gameOver] { gameOver.Retry(); });
    AddButton(results, "Quit", {560, 950, 0}, {200, 76}, "ui/button_blue.png", "results.quit",
              withPictures, [&gameOver] { gameOver.Quit(); });
    results.SetActive(false);
    s.results = &gameOver;

    // Told when the room of an online match is lost; its button goes home as the results'
    // does (and tries the room service again).
    GameObject& lost = Child(root, "ConnectionLost", {360, 640, 0}, {720, 1280});
    if (withPictures) lost.AddComponent<engine::ui::Image>().color = engine::Color{0, 0, 0, 0.7f};
    {
        // The pause panel's card: a title on its band, the message, the button.
        const engine::Color ink = engine::Color::Hex(0x3b2a1a);
        GameObject& card = Child(lost, "Card", {360, 640, 0}, {560, 420});
        Decor(card, "ui/popup.png", withPictures);
        engine::ui::Text& title = AddLabel(Child(card, "Title", {360, 500, 0}, {480, 70}), "", 42);
        title.style.bold = true;
        title.color = ink;
        Localize(title, "match.connection_lost_title");
        engine::ui::Text& text = AddLabel(Child(card, "Text", {360, 615, 0}, {470, 110}), "", 28);
        text.style.wrap = true;
        text.color = ink;
        Localize(text, "online.connection_lost");
        AddButton(card, "Home", {360, 745, 0}, {200, 76}, "ui/button_primary.png", "results.home",
                  withPictures, [&gameOver] { gameOver.Home(); });
    }
    lost.SetActive(false);

    GameObject& advert = Child(root, "AdvertLoading", {360, 640, 0}, {720, 1280});
    if (withPictures) advert.AddComponent<engine::ui::Image>().color = engine::Color{0, 0, 0, 0.5f};
    advert.SetActive(false);

    // The controllers come last, so their set-up finds every seat and panel ready.
    GameObject& controller = Child(root, "Match", {360, 640, 0}, {0, 0});
    PlayersManager& manager = controller.AddComponent<PlayersManager>();
    for (int i = 0; i < 4; ++i) {
        manager.allPlayers.push_back(s.seats[i]);
        manager.dices.push_back(s.dices[i]);
    }
    manager.boardTransform = &boardObject;
    s.manager = &manager;
    TempScript& flow = controller.AddComponent<TempScript>();
    flow.gameOver = &results;
    flow.winner1UI = rows[0];
    flow.winner2UI = rows[1];
    flow.winner3UI = rows[2];
    flow.winner1Label = labels[0];
    flow.winner2Label = labels[1];
    flow.winner3Label = labels[2];
    flow.advertLoading = &advert;
    flow.connectionLost = &lost;
    // The music channel: lowered while the match plays, muted by the local panel's voice
    // chat in online and fake-online matches.
    if (withPictures) {
        flow.audioMixer = "bgm";
        for (LudoDice* d : s.dices) d->bgmAudioMixer = "bgm";
    }
    s.flow = &flow;
    return s;
}

}  // namespace game
