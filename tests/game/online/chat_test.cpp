// Quick chat on the match screen: the seat's bubble (pictures, preset texts, padded typed
// text, the 5 s hide that a new message restarts) and the chat panel's send rules, through
// the online controller's local echo in a match against made-up opponents.

#include <gtest/gtest.h>

#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "game/match/LudoDice.h"
#include "game/match/MessageUI.h"
#include "game/match/Player.h"
#include "game/match/PlayersManager.h"
#include "game/online/ChatService.h"
#include "game/online/MultiplayerController.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game {
namespace {

using testing::ShellTestWorld;

class Chat : public ::testing::Test {
 protected:
    void SetUp() override {
        PlayersManager::gameType = GameType::FakeMultiplayer;
        PlayersManager::isMultiplayer = false;
        PlayersManager::vsComputer = true;
        PlayersManager::numberOfPlayers = 2;
        PlayersManager::entryFee = 0;
        w_.tw().LoadScene("play");
        // The made-up opponent arrives, the board shows and the seats are handed over.
        ASSERT_TRUE(w_.tw().RunUntil(
            [] { return MultiplayerController::Instance().updateListener() != nullptr; }, 10));
        PlayersManager* m = PlayersManager::defaultManager();
        ASSERT_NE(m, nullptr);
        local_ = m->me();
        ASSERT_NE(local_, nullptr);
        bubble_ = local_->myDice->messageUI;
        ASSERT_NE(bubble_, nullptr);
    }
    bool BubbleShown() const { return bubble_->gameObject().activeSelf(); }
    std::string BubbleText() const { return bubble_->textlabel1->text; }

    ShellTestWorld w_;
    Player* local_ = nullptr;
    MessageUI* bubble_ = nullptr;
};

TEST_F(Chat, TheSendersBubbleShowsEachKindAndHidesFiveSecondsAfterTheLast) {
    EXPECT_FALSE(BubbleShown());
    MultiplayerController& online = MultiplayerController::Instance();
    online.SendChatMessage(std::string("hi"));
    EXPECT_TRUE(BubbleShown()) << "no room: the local echo still shows it";
    EXPECT_EQ(BubbleText(), "    hi    ");
    EXPECT_TRUE(bubble_->text_message->activeSelf());
    EXPECT_FALSE(bubble_->emoji_message->activeSelf());

    w_.tw().Seconds(4);
    online.SendChatMessage(3);  // a picture restarts the 5 s
    EXPECT_TRUE(bubble_->emoji_message->activeSelf());
    EXPECT_FALSE(bubble_->text_message->activeSelf());
    EXPECT_EQ(bubble_->emoji1->sprite, "chat/emoji_03_cool.png");
    w_.tw().Seconds(4);
    EXPECT_TRUE(BubbleShown());
    online.SendChatMessage(11);  // the second preset text
    EXPECT_EQ(BubbleText(), "Good luck!");
    w_.tw().Seconds(5.1f);
    EXPECT_FALSE(BubbleShown());

    // Indices past the lists show nothing; typed text loses its control characters.
    local_->ShowMessage(99);
    local_->ShowMessage(-1);
    EXPECT_FALSE(BubbleShown());
    local_->ShowMessage(std::string("a\x1b[2Jb"));
    EXPECT_EQ(BubbleText(), "  a[2Jb  ");
}

TEST_F(Chat, ThePanelSendsOnlyRealTextAndForgetsItWhenHidden) {
    engine::GameObject* layer = w_.world().FindIncludingInactive("Chat");
    ASSERT_NE(layer, nullptr);
    ASSERT_FALSE(layer->activeSelf());
    // The seat's chat button opens the panel.
    local_->myDice->btn_message->GetComponent<engine::ui::Button>()->onClick.Invoke();
    ChatService* chat = layer->GetComponent<ChatService>();
    ASSERT_TRUE(layer->activeSelf());
    chat->inputField->SetText("   ");
    EXPECT_FALSE(chat->sendButton->interactable());
    chat->inputField->SetText("gg");
    EXPECT_TRUE(chat->sendButton->interactable());
    chat->SendChatMessage();
    EXPECT_FALSE(chat->gameObject().activeSelf());
    EXPECT_EQ(BubbleText(), "    gg    ");
    EXPECT_EQ(chat->message, "");
    EXPECT_EQ(chat->inputField->text(), "");
    EXPECT_FALSE(chat->sendButton->interactable());

    chat->Open();
    chat->SendMessage(0);
    EXPECT_FALSE(chat->gameObject().activeSelf());
    EXPECT_EQ(bubble_->emoji1->sprite, "chat/emoji_00_grinning.png");
}

}  // namespace
}  // namespace game
