#pragma once

// The quick-chat panel of the local seat: two preset pages (the ten pictures, then the
// preset texts) and a line for typed text. Sending goes through the online controller,
// which also shows the message on the player's own seat at once; the panel then hides.

#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

namespace engine::ui {
class Button;
class InputField;
}  // namespace engine::ui

namespace game {

class ChatService : public engine::Component {
 public:
    engine::GameObject* menu1 = nullptr;
    engine::GameObject* menu2 = nullptr;
    engine::ui::InputField* inputField = nullptr;
    engine::ui::Button* sendButton = nullptr;
    std::string message;

    void SendMessage(int index);
    void SendChatMessage();
    void OnValueChanged(const std::string& str);
    void Open();
    void Hide();

 protected:
    void OnDisable() override;
};

}  // namespace game
