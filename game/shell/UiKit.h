#pragma once

// Small helpers the authored screens are built with: placed objects with a picture, a text
// or a button that clicks. Every button made here plays the click sound when tapped.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Math.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace game::kit {

// A text from the string tables: its key and the arguments of its placeholders. Made with
// Tx(); the helpers below that take one bind their label to it, so it follows the language.
struct Localized {
    std::string key;
    std::vector<std::string> args;
};
inline Localized Tx(std::string key, std::vector<std::string> args = {}) {
    return {std::move(key), std::move(args)};
}

// A child placed with its centre at `center` (canvas units) and the given size.
engine::GameObject& Node(engine::GameObject& parent, const std::string& name, engine::Vec2 center,
                         engine::Vec2 size);
// A top-level object of the scene covering the whole canvas.
engine::GameObject& Screen(engine::World& world, const std::string& name);

engine::ui::Image& AddImage(engine::GameObject& o, const std::string& sprite,
                            engine::Color tint = engine::Color::White());
engine::ui::Text& AddText(engine::GameObject& o, const std::string& text, float size,
                          engine::Color color = engine::Color::White(), bool bold = false);

// A picture child.
engine::ui::Image& Picture(engine::GameObject& parent, const std::string& name,
                           const std::string& sprite, engine::Vec2 center, engine::Vec2 size,
                           engine::Color tint = engine::Color::White());
// A text child.
engine::ui::Text& Label(engine::GameObject& parent, const std::string& name,
                        const std::string& text, engine::Vec2 center, engine::Vec2 size,
                        float fontSize, engine::Color color = engine::Color::White(),
                        bool bold = false);
engine::ui::Text& Label(engine::GameObject& parent, const std::string& name, const Localized& text,
                        engine::Vec2 center, engine::Vec2 size, float fontSize,
                        engine::Color color = engine::Color::White(), bool bold = false);
// A one-line label for a player's name: a name too long for its box ends in "...".
engine::ui::Text& NameLabel(engine::GameObject& parent, const std::string& name,
                            const std::string& text, engine::Vec2 center, engine::Vec2 size,
                            float fontSize, engine::Color color = engine::Color::White(),
                            bool bold = false);
// A button child with a picture and an optional caption ("Label" child); `onClick` runs
// after the click sound.
engine::ui::Button& MakeButton(engine::GameObject& parent, const std::string& name,
                               const std::string& sprite, engine::Vec2 center, engine::Vec2 size,
                               const std::string& caption, std::function<void()> onClick,
                               float fontSize = 30);
engine::ui::Button& MakeButton(engine::GameObject& parent, const std::string& name,
                               const std::string& sprite, engine::Vec2 center, engine::Vec2 size,
                               const Localized& caption, std::function<void()> onClick,
                               float fontSize = 30);

// The dimmed backdrop and framed card of a pop-up panel, returned as the card.
engine::GameObject& PopupCard(engine::GameObject& panel, engine::Vec2 center, engine::Vec2 size,
                              const std::string& title);
engine::GameObject& PopupCard(engine::GameObject& panel, engine::Vec2 center, engine::Vec2 size,
                              const Localized& title);

// Colours of the game's look.
inline constexpr engine::Color kInk = engine::Color::Hex(0x3b2a1a);
inline constexpr engine::Color kGold = engine::Color::Hex(0xffd54f);
inline constexpr engine::Color kCream = engine::Color::Hex(0xfff8e7);
inline constexpr engine::Color kWarn = engine::Color::Hex(0xe53935);

// A short message on a dark bar that hides itself after `seconds` (3.5 unless told): the
// confirmation of a copy or a share, or an error that needs no answer. Its place is set
// where it is made, clear of the toolbars.
class Toast : public engine::Component {
 public:
    static constexpr float kSeconds = 3.5f;
    engine::ui::Text* label = nullptr;

    void Show(const std::string& message, float seconds = kSeconds);
    // Shows the text of a string-table key in the chosen language.
    void ShowKey(const std::string& key, float seconds = kSeconds);

 protected:
    void Awake() override;
};

Toast& MakeToast(engine::GameObject& parent, engine::Vec2 center);

}  // namespace game::kit
