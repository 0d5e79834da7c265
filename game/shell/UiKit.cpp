/*
 * Builds screens in code from placed child objects, each helper resting on simpler ones: Node
 * places an object, AddImage and AddText dress it, and the rest combine these. Positions are
 * canvas coordinates at every depth, not offsets from the parent, so a child centred on its parent
 * is given the parent's own centre. The overloads that take a Localized build the plain version
 * with an empty text, then bind a label to the string-table key.
 */
#include "game/shell/UiKit.h"

#include "engine/core/World.h"
#include "game/shell/Localization.h"
#include "game/shell/LocalizedLabel.h"
#include "game/shell/SoundToggles.h"
#include "game/shell/TextExt.h"

namespace game::kit {

using engine::Color;
using engine::GameObject;
using engine::Vec2;

GameObject& Node(GameObject& parent, const std::string& name, Vec2 center, Vec2 size) {
    GameObject& o = parent.AddChild(name);
    o.transform().SetPosition(center);
    o.transform().size = size;
    return o;
}

GameObject& Screen(engine::World& world, const std::string& name) {
    GameObject& o = world.CreateObject(name);
    // The centre of the 720 by 1280 canvas.
    o.transform().SetPosition(Vec2{360, 640});
    o.transform().size = {720, 1280};
    return o;
}

engine::ui::Image& AddImage(GameObject& o, const std::string& sprite, Color tint) {
    auto& img = o.AddComponent<engine::ui::Image>(sprite, tint);
    return img;
}

engine::ui::Text& AddText(GameObject& o, const std::string& text, float size, Color color,
                          bool bold) {
    engine::TextStyle style;
    style.size = size;
    style.color = color;
    style.bold = bold;
    return o.AddComponent<engine::ui::Text>(text, style);
}

engine::ui::Image& Picture(GameObject& parent, const std::string& name, const std::string& sprite,
                           Vec2 center, Vec2 size, Color tint) {
    GameObject& o = Node(parent, name, center, size);
    auto& img = AddImage(o, sprite, tint);
    // Pictures are decoration, so they must not take taps meant for a button they overlap.
    img.raycastTarget = false;
    return img;
}

engine::ui::Text& Label(GameObject& parent, const std::string& name, const std::string& text,
                        Vec2 center, Vec2 size, float fontSize, Color color, bool bold) {
    GameObject& o = Node(parent, name, center, size);
    return AddText(o, text, fontSize, color, bold);
}

engine::ui::Text& NameLabel(GameObject& parent, const std::string& name, const std::string& text,
                            Vec2 center, Vec2 size, float fontSize, Color color, bool bold) {
    GameObject& o = Node(parent, name, center, size);
    engine::TextStyle style;
    style.size = fontSize;
    style.color = color;
    style.bold = bold;
    // TextExt in place of the plain Text is the one difference from Label; it does the shortening
    // when drawn.
    return o.AddComponent<TextExt>(text, style);
}

engine::ui::Button& MakeButton(GameObject& parent, const std::string& name,
                               const std::string& sprite, Vec2 center, Vec2 size,
                               const std::string& caption, std::function<void()> onClick,
                               float fontSize) {
    GameObject& o = Node(parent, name, center, size);
    AddImage(o, sprite);
    auto& sound = o.AddComponent<ButtonSound>();
    auto& button = o.AddComponent<engine::ui::Button>();
    // The sound component sits on the same object as the button, so the captured reference stays
    // good for as long as that object keeps both. It is registered ahead of `onClick` to put the
    // click first.
    button.onClick.AddListener([&sound] { sound.OnClick(); });
    if (onClick) button.onClick.AddListener(std::move(onClick));
    if (!caption.empty()) {
        // The caption box leaves 12 units free on each side: a button 200 wide gives its caption
        // 176.
        Label(o, "Label", caption, center, {size.x - 24, size.y}, fontSize, Color::White(), true);
    }
    return button;
}

GameObject& PopupCard(GameObject& panel, Vec2 center, Vec2 size, const std::string& title) {
    // The shade covers the whole canvas whatever the card's size, and is added before the card so
    // that the card lies over it.
    GameObject& shade = Node(panel, "Shade", {360, 640}, {720, 1280});
    AddImage(shade, "", Color{0, 0, 0, 0.6f});  // catches taps meant for the screen below
    GameObject& card = Node(panel, "Card", center, size);
    AddImage(card, "ui/popup.png");
    if (!title.empty()) {
        // The title's centre lies 70 units inside the card's edge: for a card centred at y 640 and
        // 600 high, 640 - 300 + 70 = 410.
        Label(card, "Title", title, {center.x, center.y - size.y / 2 + 70}, {size.x - 80, 70}, 42,
              kInk, true);
    }
    return card;
}

engine::ui::Text& Label(GameObject& parent, const std::string& name, const Localized& text,
                        Vec2 center, Vec2 size, float fontSize, Color color, bool bold) {
    engine::ui::Text& label =
        Label(parent, name, std::string(), center, size, fontSize, color, bold);
    // The label starts empty and gets its words here, from the key and its arguments.
    Localize(label, text.key, text.args);
    return label;
}

engine::ui::Button& MakeButton(GameObject& parent, const std::string& name,
                               const std::string& sprite, Vec2 center, Vec2 size,
                               const Localized& caption, std::function<void()> onClick,
                               float fontSize) {
    // The empty caption keeps the plain overload from adding a "Label" child of its own; otherwise
    // the button would carry two.
    engine::ui::Button& button =
        MakeButton(parent, name, sprite, center, size, std::string(), std::move(onClick), fontSize);
    Label(button.gameObject(), "Label", caption, center, {size.x - 24, size.y}, fontSize,
          Color::White(), true);
    return button;
}

GameObject& PopupCard(GameObject& panel, Vec2 center, Vec2 size, const Localized& title) {
    // An empty title likewise skips the plain overload's "Title" child, and the one bound to the
    // key takes the same place and size.
    GameObject& card = PopupCard(panel, center, size, std::string());
    Label(card, "Title", title, {center.x, center.y - size.y / 2 + 70}, {size.x - 80, 70}, 42, kInk,
          true);
    return card;
}

void Toast::Awake() {
    gameObject().SetActive(false);
}

void Toast::Show(const std::string& message, float seconds) {
    if (label != nullptr) ShowText(*label, message);
    gameObject().SetActive(true);
    // Moves the toast over siblings added after it, such as a panel opened since.
    gameObject().SetAsLastSibling();
    Invoke("Hide", seconds, [this] { gameObject().SetActive(false); });
}

void Toast::ShowKey(const std::string& key, float seconds) {
    // The key is turned into words at this moment, and Show receives a plain string.
    Show(Tr(key), seconds);
}

Toast& MakeToast(GameObject& parent, Vec2 center) {
    GameObject& o = Node(parent, "Toast", center, {560, 72});
    // The bar's picture lets taps through, so it does not block controls beneath it while the
    // message shows.
    AddImage(o, "ui/balance_bar.png").raycastTarget = false;
    auto& toast = o.AddComponent<Toast>();
    toast.label = &Label(o, "Message", std::string(), center, {520, 64}, 26, Color::White(), true);
    return toast;
}

}  // namespace game::kit
