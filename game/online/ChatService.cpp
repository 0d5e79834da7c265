/*
 * Drives the chat panel: it tracks the typed text, passes a preset index or that text to the
 * online controller, and hides. OnDisable resets the text, the button and both pages, so sending
 * has to come before Hide.
 */
#include "game/online/ChatService.h"

#include <algorithm>
#include <cctype>

#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "game/online/MultiplayerController.h"

namespace game {

void ChatService::SendMessage(int index) {
    MultiplayerController::Instance().SendChatMessage(index);
    Hide();
}

void ChatService::SendChatMessage() {
    MultiplayerController::Instance().SendChatMessage(message);
    Hide();
}

void ChatService::OnValueChanged(const std::string& str) {
    message = str;
    // Empty text counts as blank too, since all_of is true for an empty range. The unsigned char
    // parameter keeps non-ASCII bytes from reaching isspace as negative values.
    const bool blank =
        std::all_of(str.begin(), str.end(), [](unsigned char c) { return std::isspace(c) != 0; });
    if (sendButton != nullptr) sendButton->SetInteractable(!blank);
}

void ChatService::Open() {
    gameObject().SetActive(true);
    if (menu1 != nullptr) menu1->SetActive(true);
    if (menu2 != nullptr) menu2->SetActive(true);
}

void ChatService::Hide() {
    gameObject().SetActive(false);
}

void ChatService::OnDisable() {
    message.clear();
    if (sendButton != nullptr) sendButton->SetInteractable(false);
    if (inputField != nullptr) inputField->SetText("");
    if (menu1 != nullptr) menu1->SetActive(false);
    if (menu2 != nullptr) menu2->SetActive(false);
}

}  // namespace game
