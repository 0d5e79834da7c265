/*
 * Builds the contents of three pop-up panels in code: free coins with the prize wheel, the theme
 * and pawn shop, and the rating panel. Each builder creates objects under the given panel and
 * card, adds the components that hold the behaviour, then hands those components pointers to the
 * labels, buttons and overlays they control. Positions are in one 720 by 1280 screen space with y
 * growing downwards, not relative to the parent. Button callbacks keep references to components
 * and objects, so these must live as long as the buttons. Creation order matters too, since later
 * siblings are drawn over earlier ones.
 */
#include "game/scenes/economy_panels.h"

#include <string>
#include <vector>

#include "engine/ui/Animator.h"
#include "game/economy/BalanceDisplays.h"
#include "game/economy/CoinFlights.h"
#include "game/economy/Links.h"
#include "game/economy/Rewards.h"
#include "game/economy/Shops.h"
#include "game/shell/GameSettings.h"
#include "game/shell/Localization.h"
#include "game/shell/LocalizedLabel.h"
#include "game/shell/Presentation.h"
#include "game/shell/RtlMirror.h"
#include "game/shell/UiKit.h"

namespace game::scenes {

namespace {

using engine::Color;
using engine::GameObject;
using engine::Vec2;
namespace ui = engine::ui;

// The six board themes and pawn sets for sale, by catalogue entry 1 to 6.
const char* const kThemeKeys[] = {"wood", "night", "candy", "ocean", "desert", "jungle"};
// Unlike the themes, this list includes the default, so a set's index is its catalogue entry,
// while theme entry i is kThemeKeys[i - 1]. The order ties together prices, name keys and picture
// folders; moving a name here without its price would sell it at another entry's price.
const char* const kPawnSets[] = {"default",  "cartoon", "moon", "dessert",
                                 "football", "crown",   "egg"};

// Takes a translation key, with args for its placeholders. Text that is not translated, such as a
// bare number, goes to kit::Label directly.
ui::Text& TextLabel(GameObject& parent, const std::string& name, const std::string& key, Vec2 at,
                    Vec2 size, float fontSize, Color color, bool bold,
                    std::vector<std::string> args = {}) {
    return kit::Label(parent, name, kit::Tx(key, std::move(args)), at, size, fontSize, color, bold);
}

// The caption is a translation key as well. A null onClick is for a button driven by another
// component, as the wheel's is by HoldButton.
ui::Button& TextButton(GameObject& parent, const std::string& name, const std::string& sprite,
                       Vec2 at, Vec2 size, const std::string& key, std::function<void()> onClick,
                       float fontSize = 30) {
    return kit::MakeButton(parent, name, sprite, at, size, kit::Tx(key), std::move(onClick),
                           fontSize);
}

// A countdown pill laid over a row's button while the reward waits.
GameObject& Countdown(GameObject& row, Vec2 at, ui::Text*& label) {
    GameObject& timer = kit::Node(row, "Timer", at, {184, 80});
    kit::AddImage(timer, "", Color::Hex(0x2a1a4d));
    TextLabel(timer, "Caption", "free.next_in", {at.x, at.y - 16}, {180, 30}, 20, kit::kGold,
              false);
    label = &kit::Label(timer, "Time", "", {at.x, at.y + 14}, {180, 36}, 28, Color::White(), true);
    timer.SetActive(false);
    return timer;
}

// One reward row: its picture, title and amount, and its button on the right.
GameObject& RewardRow(GameObject& parent, const std::string& name, float y, const std::string& icon,
                      const std::string& titleKey, const std::string& amountKey,
                      std::vector<std::string> args) {
    GameObject& row = kit::Node(parent, name, {360, y}, {540, 118});
    kit::AddImage(row, "ui/row.png");
    // The hourly row passes no icon, because it puts its animated box in this place.
    if (!icon.empty()) kit::Picture(row, "Icon", icon, {150, y}, {92, 92});
    TextLabel(row, "Title", titleKey, {295, y - 20}, {210, 40}, 28, kit::kInk, true).style.align =
        engine::TextStyle::Align::Left;
    TextLabel(row, "Amount", amountKey, {295, y + 20}, {210, 34}, 22, Color::Hex(0x5d4a3a), false,
              std::move(args))
        .style.align = engine::TextStyle::Align::Left;
    // Picture on the right and button on the left in Arabic.
    row.AddComponent<RtlMirror>();
    return row;
}

// Builds the spinning wheel as an overlay across the whole screen and links it to the daily row.
// The spinner gets the card as well, just as Daily does.
void BuildWheel(GameObject& panel, GameObject& card, Daily& daily) {
    GameObject& overlay = kit::Node(panel, "SpinnerWheel", {360, 640}, {720, 1280});
    kit::AddImage(overlay, "", Color{0.05f, 0.02f, 0.12f, 0.82f});
    auto& spinner = overlay.AddComponent<SpinnerWheel>();
    // Set before the loop below, which makes one sector for each prize in this list.
    spinner.coins = GameSettings::Instance().wheelPrizes;
    spinner.freeCoins = &card;
    TextLabel(overlay, "Title", "wheel.title", {360, 210}, {600, 80}, 54, kit::kGold, true);
    GameObject& wheel = kit::Node(overlay, "Wheel", {360, 620}, {560, 560});
    kit::AddImage(wheel, "ui/wheel.png").raycastTarget = false;
    // Sector k sits k × 30 degrees clockwise from the top of the picture, so turning the
    // wheel k sectors counter-clockwise brings it under the pointer.
    for (std::size_t k = 0; k < spinner.coins.size(); ++k) {
        // Prize 3, for example, sits at 90 degrees, a quarter turn from the top. Twelve prizes
        // fill the circle; a thirteenth would land at 360 degrees, on top of prize 0.
        const float angle = 30.0f * static_cast<float>(k);
        // A tiny node at the wheel's centre serves as the pivot. The prize is placed 142 above it
        // (620 - 478), so turning the node carries the label round the circle and tilts it to
        // match its sector.
        GameObject& spoke = kit::Node(wheel, "Sector" + std::to_string(k), {360, 620}, {1, 1});
        kit::Label(spoke, "Prize", std::to_string(spinner.coins[k]), {360, 478}, {110, 40}, 30,
                   Color::White(), true);
        spoke.transform().localRotation = angle;  // after placing the prize, which turns with it
    }
    spinner.wheel = &wheel;
    kit::Picture(overlay, "Pointer", "ui/wheel_pointer.png", {360, 330}, {64, 84});
    auto& spin = TextButton(overlay, "Spin", "ui/button_primary.png", {360, 1010}, {300, 96},
                            "wheel.hold", nullptr, 34);
    // The spin depends on how the button is held, so press and release are reported separately and
    // the button has no click action of its own.
    auto& hold = spin.gameObject().AddComponent<HoldButton>();
    hold.onPress.AddListener([&spinner] { spinner.Pressed(); });
    hold.onRelease.AddListener([&spinner] { spinner.Released(); });
    spinner.spinButton = &spin;
    GameObject& banner = kit::Node(overlay, "Prize", {360, 910}, {460, 70});
    kit::AddImage(banner, "", Color{0.1f, 0.05f, 0.25f, 0.9f});
    spinner.prizeText =
        &kit::Label(banner, "Text", "", {360, 910}, {440, 60}, 34, kit::kGold, true);
    spinner.prizeBanner = &banner;
    kit::MakeButton(overlay, "Close", "ui/button_close.png", {650, 210}, {60, 60}, "",
                    [&spinner] { spinner.Close(); });
    // Daily receives the overlay, which starts hidden.
    daily.spinnerWheel = &overlay;
    overlay.SetActive(false);
}

}  // namespace

// Adds the free coins component to the panel and builds four reward rows, 130 apart, under a
// balance bar. The daily and hourly rows carry their own components; the two advertisement rows
// report to the one on the panel.
void BuildFreeCoinsPanel(GameObject& panel, GameObject& card) {
    const GameSettings& settings = GameSettings::Instance();
    auto& free = panel.AddComponent<FreeCoins>();

    // The flights of the hourly gift and the wheel fall from the top of the screen.
    GameObject& showerObject = kit::Node(panel, "ScreenCoinShower", {360, -60}, {10, 10});
    showerObject.transform().localRotation = 180;
    showerObject.AddComponent<ScreenCoinShower>();

    GameObject& content = kit::Node(card, "Content", {360, 640}, {600, 840});
    // The balance the rewards go to, inside the panel so it stays in sight.
    GameObject& balance = kit::Node(content, "Balance", {360, 425}, {220, 56});
    kit::AddImage(balance, "ui/balance_bar.png");
    kit::Picture(balance, "Icon", "ui/coin.png", {275, 425}, {48, 48});
    auto& amount =
        kit::Label(balance, "Amount", "", {375, 425}, {140, 46}, 28, Color::White(), true);
    // The display component gets the label to write the balance into; the label starts without
    // text.
    balance.AddComponent<CoinsDisplay>().coinsLabel = &amount;

    // Daily spin.
    GameObject& dailyRow =
        RewardRow(content, "Daily", 525, "ui/wheel.png", "free.daily", "wheel.hold", {});
    auto& daily = dailyRow.AddComponent<Daily>();
    daily.freeCoins = &card;
    TextButton(
        dailyRow, "Collect", "ui/button_primary.png", {535, 525}, {170, 72}, "home.spin",
        [&daily] { daily.Collect(); }, 28);
    // Same centre as the Collect button, so that the pill hides it.
    daily.timer = &Countdown(dailyRow, {535, 525}, daily.textLabel);

    // Hourly gift, with its prize box opening every few seconds.
    GameObject& hourlyRow = RewardRow(content, "Hourly", 655, "", "free.hourly",
                                      "free.hourly_amount", {FormatNumber(settings.hourlyCoins)});
    GameObject& box = kit::Node(hourlyRow, "PrizeBox", {150, 650}, {100, 100});
    kit::AddImage(box, "ui/prize_box_closed.png").raycastTarget = false;
    // Two states share one picture object. The open one is drawn 8 percent larger, so the 100 unit
    // box grows to 108.
    auto& boxAnim = box.AddComponent<ui::Animator>();
    boxAnim.AddState("closed").frames = {"ui/prize_box_closed.png"};
    ui::AnimatorState& open = boxAnim.AddState("open");
    open.frames = {"ui/prize_box_open.png"};
    open.scale = {1.08f, 1.08f};
    boxAnim.AddBoolTransition("open", "Open", true, "closed");
    boxAnim.AddBoolTransition("closed", "Close", true, "open");
    auto& prizeBox = box.AddComponent<PrizeBox>();
    prizeBox.Anim = &boxAnim;
    GameObject& stars = kit::Picture(hourlyRow, "Stars", "ui/burst.png", {150, 650}, {150, 150},
                                     Color{1, 0.95f, 0.6f, 0.7f})
                            .gameObject();
    stars.AddComponent<CircleAnim>().Speed = 40;
    // The burst is created after the box but belongs behind it, so it moves to the front of the
    // sibling order. At 150 units it shows all round the 100 unit box.
    stars.SetAsFirstSibling();
    prizeBox.Stars = &stars;
    auto& hourly = hourlyRow.AddComponent<Hourly>();
    // The amount text above reads the same setting, so the row announces the value Hourly is
    // given.
    hourly.coins = settings.hourlyCoins;
    TextButton(
        hourlyRow, "Collect", "ui/button_primary.png", {535, 655}, {170, 72}, "free.collect",
        [&hourly] { hourly.Collect(); }, 28);
    hourly.timer = &Countdown(hourlyRow, {535, 655}, hourly.textLabel);

    // The two advertisement buttons.
    GameObject& videoRow =
        RewardRow(content, "Video", 785, "ui/coins_stack.png", "free.watch_ad",
                  "free.watch_ad_amount", {FormatNumber(settings.rewardedAdCoins)});
    // The amount on show comes from the settings; the number in the handler's name has no part in
    // the text. The component also keeps the button itself.
    free.AdButton = &TextButton(
        videoRow, "Watch", "ui/button_blue.png", {535, 785}, {170, 72}, "free.collect",
        [&free] { free.OnClickFreeCoins_500Coins(); }, 28);
    GameObject& quickRow =
        RewardRow(content, "QuickVideo", 915, "ui/coin.png", "free.quick_ad",
                  "free.watch_ad_amount", {FormatNumber(settings.interstitialAdCoins)});
    free.freeCoinsButton = &TextButton(
        quickRow, "Watch", "ui/button_blue.png", {535, 915}, {170, 72}, "free.collect",
        [&free] { free.OnClickFreeCoins_100Coins(); }, 28);

    // Comes after the daily row because it fills in that row's component, and last so that the
    // overlay is a later child of the panel than those added above.
    BuildWheel(panel, card, daily);
}

// Builds both shops on one card, with one grid visible at a time. The price lists in the settings
// must reach every catalogue entry after the first, since the grid reads them by index without a
// check.
void BuildShopPanel(GameObject& panel, GameObject& card, std::function<void()> onClosed) {
    const GameSettings& settings = GameSettings::Instance();
    GameObject& themes = kit::Node(card, "Themes", {360, 700}, {640, 820});
    GameObject& pawns = kit::Node(card, "Pawns", {360, 700}, {640, 820});
    auto& themeShop = themes.AddComponent<ThemeSelection>();
    auto& tokenShop = pawns.AddComponent<TokenSelection>();
    themeShop.ThemePrices = settings.themePrices;
    tokenShop.TokenPrices = settings.tokenPrices;

    // Tabs.
    auto tab = [&](const char* name, float x, const char* key, GameObject& show, GameObject& hide) {
        // show and hide refer to the scene objects passed in, so the callback holds on to those
        // objects and not to anything local to this helper.
        TextButton(
            card, name, "ui/button_secondary.png", {x, 270}, {270, 64}, key,
            [&show, &hide] {
                show.SetActive(true);
                hide.SetActive(false);
            },
            26);
    };
    tab("ThemesTab", 215, "shop.themes", themes, pawns);
    tab("PawnsTab", 505, "shop.pawns", pawns, themes);
    // Tabs, grids and dialog rows read from the right in Arabic.
    card.AddComponent<RtlMirror>();

    // The catalogue grids: three columns, the seventh entry alone in the middle.
    auto cellAt = [](int i) {
        const int row = i / 3;
        const int column = i % 3;
        // Entry 4 is row 1, column 1, at (360, 680). Entry 6 starts row 2 and would fall at x 160,
        // but is moved to 360, giving (360, 930). Cells of 184 by 236 on a pitch of 200 by 250
        // leave gaps of 16 and 14.
        const float x = i == 6 ? 360.0f : 160.0f + 200.0f * static_cast<float>(column);
        return Vec2{x, 430.0f + 250.0f * static_cast<float>(row)};
    };
    // Draws the four pawns of a set in a square: red and green above, yellow and blue below. At
    // size 230 each centre is 62.1 from the middle and each picture 110.4 wide, which leaves 13.8
    // between neighbours.
    auto pawnPreview = [](GameObject& parent, int set, Vec2 at, float size) {
        const char* colours[] = {"red", "green", "yellow", "blue"};
        for (int c = 0; c < 4; ++c) {
            const Vec2 p{at.x + (c % 2 == 0 ? -0.27f : 0.27f) * size,
                         at.y + (c < 2 ? -0.27f : 0.27f) * size};
            kit::Picture(parent, std::string("Pawn") + colours[c],
                         std::string("pawns/") + kPawnSets[set] + "/" + colours[c] + ".png", p,
                         {size * 0.48f, size * 0.48f});
        }
    };
    // What differs between the two shops, so that one loop can build both. tokens chooses pawn
    // pictures and gems over boards and coins.
    struct Shop {
        GameObject* grid;
        CatalogueShop* shop;
        bool tokens;
    };
    for (Shop s : {Shop{&themes, &themeShop, false}, Shop{&pawns, &tokenShop, true}}) {
        // Both lists are filled in entry order, so that index i means the same entry in the
        // previews, the ticks and the prices.
        std::vector<GameObject*> ticks, popUps;
        const std::vector<int>& prices = s.tokens ? settings.tokenPrices : settings.themePrices;

        // The confirmation and not-enough dialogs, over the whole panel.
        GameObject& confirm = kit::Node(*s.grid, "Confirmation", {360, 640}, {720, 1280});
        GameObject& dialogCard = kit::PopupCard(confirm, {360, 640}, {500, 600}, "");
        TextLabel(dialogCard, "Question", s.tokens ? "shop.buy_token" : "shop.buy_theme",
                  {360, 420}, {440, 60}, 32, kit::kInk, true);
        // One preview for each entry, all stacked in the same spot and hidden, so that the shop
        // can show the one being bought. The name arrays above must cover kEntries.
        for (int i = 0; i < CatalogueShop::kEntries; ++i) {
            GameObject& preview =
                kit::Node(dialogCard, "Preview" + std::to_string(i), {360, 610}, {250, 250});
            if (s.tokens) {
                pawnPreview(preview, i, {360, 610}, 230);
            } else {
                // The default board has its own path outside the themes folder. Entry 3 gives
                // themes/candy/board.png.
                kit::Picture(preview, "Board",
                             i == 0 ? std::string("board/board.png")
                                    : std::string("themes/") + kThemeKeys[i - 1] + "/board.png",
                             {360, 610}, {250, 250});
            }
            preview.SetActive(false);
            popUps.push_back(&preview);
        }
        kit::Picture(dialogCard, "Currency", s.tokens ? "ui/gem.png" : "ui/coin.png", {290, 770},
                     {44, 44});
        // Left without text here, because one dialog serves all entries and the price depends on
        // the one selected.
        s.shop->PriceTag =
            &kit::Label(dialogCard, "Price", "", {380, 770}, {200, 50}, 34, kit::kInk, true);
        // Callbacks copy this pointer and do not capture s, which is a loop variable gone long
        // before a tap.
        CatalogueShop* shop = s.shop;
        // The shop is told first, then the dialog is hidden here.
        TextButton(dialogCard, "Cancel", "ui/button_secondary.png", {250, 860}, {190, 76},
                   "shop.cancel", [shop, &confirm] {
                       shop->CloseButton();
                       confirm.SetActive(false);
                   });
        // Only calls the shop; closing the dialog or showing the error is not done in this
        // callback.
        TextButton(dialogCard, "Confirm", "ui/button_primary.png", {470, 860}, {190, 76},
                   "shop.confirm", [shop] { shop->Confirm(); });
        dialogCard.AddComponent<RtlMirror>();
        confirm.SetActive(false);
        s.shop->ConfirmationDialogue = &confirm;

        GameObject& error = kit::Node(*s.grid, "Error", {360, 640}, {720, 1280});
        GameObject& errorCard = kit::PopupCard(error, {360, 640}, {460, 300}, "");
        TextLabel(errorCard, "Text", s.tokens ? "shop.not_enough_gems" : "shop.not_enough_coins",
                  {360, 600}, {400, 60}, 30, kit::kWarn, true);
        TextButton(errorCard, "OK", "ui/button_primary.png", {360, 700}, {180, 70}, "shop.ok",
                   [&error] { error.SetActive(false); });
        error.SetActive(false);
        s.shop->ErrorDialogue = &error;

        for (int i = 0; i < CatalogueShop::kEntries; ++i) {
            const Vec2 at = cellAt(i);
            // The whole cell is the button. Its index is captured by value, as i changes with each
            // pass.
            auto& cell = kit::MakeButton(*s.grid, "Entry" + std::to_string(i), "ui/row.png", at,
                                         {184, 236}, "", [shop, i] { shop->Select(i); });
            GameObject& o = cell.gameObject();
            if (s.tokens) {
                pawnPreview(o, i, {at.x, at.y - 30}, 130);
            } else {
                kit::Picture(o, "Board",
                             i == 0 ? std::string("board/board.png")
                                    : std::string("themes/") + kThemeKeys[i - 1] + "/board.png",
                             {at.x, at.y - 30}, {140, 140});
            }
            // Both lists have a default entry: pawns get pawnset.default from the array, while
            // themes need the special case, as the array starts at entry 1.
            const std::string nameKey = s.tokens
                                            ? std::string("pawnset.") + kPawnSets[i]
                                            : (i == 0 ? std::string("theme.default")
                                                      : std::string("theme.") + kThemeKeys[i - 1]);
            TextLabel(o, "Name", nameKey, {at.x, at.y + 58}, {170, 34}, 24, kit::kInk, true);
            // The price, or nothing for the free default.
            if (i > 0) {
                kit::Picture(o, "Currency", s.tokens ? "ui/gem.png" : "ui/coin.png",
                             {at.x - 40, at.y + 94}, {30, 30});
                kit::Label(o, "Price", std::to_string(prices[static_cast<std::size_t>(i)]),
                           {at.x + 14, at.y + 94}, {100, 32}, 24, Color::Hex(0x5d4a3a), true);
            } else {
                // Entry 0 shows the word for free without a currency picture, and its price is not
                // read for the grid.
                TextLabel(o, "Price", "shop.free", {at.x, at.y + 94}, {150, 32}, 24,
                          Color::Hex(0x2e7d32), true);
            }
            ticks.push_back(
                &kit::Picture(o, "Tick", "ui/tick.png", {at.x + 66, at.y - 92}, {44, 44})
                     .gameObject());
        }
        s.grid->AddComponent<RtlMirror>();
        // The dialogs go over the grid.
        confirm.SetAsLastSibling();
        // Raised after the confirmation, so the error lies on top if both are open.
        error.SetAsLastSibling();
        s.shop->shopPanel = &panel;
        // The lists are fields of the two concrete shops, not reached through the shared base
        // pointer, hence the branch. They are handed over only now that both are complete.
        if (s.tokens) {
            tokenShop.TokenPopUps = popUps;
            tokenShop.TokenTicks = ticks;
        } else {
            themeShop.ThemePopUps = popUps;
            themeShop.ThemeTicks = ticks;
        }
        // Copied, not moved, because both shops need the callback.
        s.shop->onClosed = onClosed;
    }
    // The shop starts on the themes tab; the tab buttons switch from there.
    pawns.SetActive(false);
}

// Builds the rating panel: an animated hearts picture, five stars to tap and two buttons that both
// hide the panel.
void BuildRateUsPanel(GameObject& panel, GameObject& card) {
    auto& stars = panel.AddComponent<StarScript>();
    GameObject& hearts = kit::Node(card, "Hearts", {360, 525}, {100, 100});
    auto& heartsPicture = kit::AddImage(hearts, "ui/hearts_0.png");
    heartsPicture.raycastTarget = false;
    // The image starts on frame 0 and the component gets all eight frames; at 12 a second one pass
    // takes about two thirds of a second.
    auto& heartsAnimation = hearts.AddComponent<HeartsAnimation>();
    heartsAnimation.image = &heartsPicture;
    for (int f = 0; f < 8; ++f)
        heartsAnimation.sprites.push_back("ui/hearts_" + std::to_string(f) + ".png");
    heartsAnimation.FPS = 12;
    // Stars stand at x 200 to 520, centred on 360. The loop counts from 0 but ratings from 1, so
    // the third star, s = 2, sets 3.
    for (int s = 0; s < 5; ++s) {
        auto& star = kit::MakeButton(card, "Star" + std::to_string(s), stars.starOff,
                                     {200.0f + 80.0f * static_cast<float>(s), 700}, {64, 64}, "",
                                     [&stars, s] { stars.SetStars(s + 1); });
        // Kept in order from left to right, so that the position in the list matches the star's
        // rating less one.
        stars.buttons.push_back(star.gameObject().GetComponent<ui::Image>());
    }
    // Must follow the loop: the stars were all created with the unlit picture, and this applies
    // the starting rating to the finished list.
    stars.SetStars(stars.currentStars);
    TextButton(card, "Later", "ui/button_secondary.png", {245, 820}, {200, 76}, "rate.later",
               [&panel] { panel.SetActive(false); });
    // The rating is submitted before the panel is hidden; the Later button hides it without
    // submitting.
    TextButton(card, "Rate", "ui/button_primary.png", {475, 820}, {200, 76}, "rate.submit",
               [&stars, &panel] {
                   stars.Rate();
                   panel.SetActive(false);
               });
}

}  // namespace game::scenes
