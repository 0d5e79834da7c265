#pragma once

// A seat's chat bubble: one message at a time, a picture for presets 0 to 9, a preset text
// from 10 on, or typed text (padded to the middle when short); it hides 5 s after the last
// message. The text layout is sized to the bubble, so a message never spills out of its
// seat panel: a long one is cut by its label.

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace engine::ui {
class Image;
class Text;
}  // namespace engine::ui

namespace game {

class MessageUI : public engine::Component {
 public:
    static constexpr float kShowSeconds = 5;

    engine::ui::Text* textlabel1 = nullptr;
    engine::ui::Text* textLabel2 = nullptr;
    engine::ui::Image* emoji1 = nullptr;
    engine::ui::Image* emoji2 = nullptr;
    std::vector<std::string> emojis;  // preset pictures 0 to 9
    std::vector<std::string> texts;   // preset texts from index 10
    engine::GameObject* emoji_message = nullptr;
    engine::GameObject* text_message = nullptr;

    void ShowMessage(int messageIndex);
    void ShowMessage(const std::string& message);

 protected:
    void Start() override;

 private:
    void Begin();
    void ShowText(const std::string& text);
    void Hide();
};

}  // namespace game
