/*
 * Both ShowMessage overloads first call Begin, which blanks the bubble, shows it and restarts its
 * countdown, and then fill either the picture part or the text part. Typed text passes through the
 * chat cleaning and padding helpers first.
 */
#include "game/match/MessageUI.h"

#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "game/online/MatchMessages.h"

namespace game {

namespace {
void Show(engine::GameObject* o, bool shown) {
    if (o != nullptr) o->SetActive(shown);
}
}  // namespace

void MessageUI::Start() {
    Hide();
}

void MessageUI::Hide() {
    gameObject().SetActive(false);
}

void MessageUI::Begin() {
    // Drops the earlier message's countdown, which would otherwise hide the new message too soon.
    CancelInvoke("Hide");
    Show(emoji_message, false);
    Show(text_message, false);
    gameObject().SetActive(true);
    Invoke("Hide", kShowSeconds, [this] { Hide(); });
}

void MessageUI::ShowText(const std::string& text) {
    for (engine::ui::Text* label : {textlabel1, textLabel2})
        if (label != nullptr) label->text = text;
    Show(text_message, true);
}

void MessageUI::ShowMessage(int messageIndex) {
    if (messageIndex < 0) return;
    const auto index = static_cast<std::size_t>(messageIndex);
    if (messageIndex <= 9) {
        if (index >= emojis.size()) return;
        Begin();
        for (engine::ui::Image* picture : {emoji1, emoji2})
            if (picture != nullptr) picture->sprite = emojis[index];
        Show(emoji_message, true);
        return;
    }
    // Index 12 shows texts[2]; an index past the list returns before Begin, so the bubble keeps
    // its present message and countdown.
    if (index - 10 >= texts.size()) return;
    Begin();
    ShowText(texts[index - 10]);
}

void MessageUI::ShowMessage(const std::string& message) {
    Begin();
    ShowText(PadChatText(CleanChatText(message)));
}

}  // namespace game
