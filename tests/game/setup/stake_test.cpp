// The stake panel: stakes and their labels, the balance rule, modes without stakes, the
// room code of a friend's room, the mode carousel, and the launch of the match screen.

#include <gtest/gtest.h>

#include <optional>

#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "game/account/UserLoginController.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/setup/Tips.h"
#include "game/shell/Localization.h"
#include "game/shell/SceneLoader.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game {
namespace {

using testing::FakeRoomService;
using testing::ShellTestWorld;

// Fixture that drives the panel by taps on the home screen. bid is null until Open has run, and
// Amount and OkEnabled use it unchecked, so a test calls Open first.
class StakePanel : public ::testing::Test {
 protected:
    // The balance is saved before home loads, so the panel opens with it. bid is fetched again on
    // each call, which lets one test open several modes in turn. A failed ASSERT here leaves only
    // this helper, not the calling test.
    void Open(const char* modeButton, int coins = 1000) {
        w.prefs().SetInt("coins", coins);
        w.tw().LoadScene("home");
        w.tw().Frames(1);
        ASSERT_TRUE(w.tw().Tap(std::string("Home/Modes/") + modeButton));
        w.tw().Seconds(0.6f);
        bid = BidAmount::Instance();
        ASSERT_NE(bid, nullptr);
    }
    std::string Amount() const { return bid->amountLabel->text; }
    // An empty string stands for a label that Find did not see, so callers can compare texts
    // without a null check.
    std::string Warning() {
        engine::GameObject* e = w.tw().Find("Home/StakePanel/ErrorLabel");
        return e == nullptr ? "" : e->GetComponentInChildren<engine::ui::Text>()->text;
    }
    bool OkEnabled() const { return bid->btnOK->interactable(); }

    ShellTestWorld w;
    BidAmount* bid = nullptr;
};

TEST_F(StakePanel, StakesWrapBothWaysAndEveryOpeningStartsAtTheFirst) {
    Open("TwoPlayers", 100000000);
    EXPECT_EQ(Amount(), "2 K");
    // The panel already shows 2 K, so the first tap gives 5 K; the eighth goes past 10 M and wraps
    // to 2 K.
    const char* labels[] = {"5 K", "10 K", "50 K", "250 K", "1 M", "5 M", "10 M", "2 K"};
    for (const char* label : labels) {
        ASSERT_TRUE(w.tw().Tap("Home/StakePanel/Plus"));
        EXPECT_EQ(Amount(), label);
    }
    // One step back from the first stake wraps to the last. Two seats pay the fee, so the prize is
    // 2 x 10 M = 20 M.
    ASSERT_TRUE(w.tw().Tap("Home/StakePanel/Minus"));
    EXPECT_EQ(Amount(), "10 M");
    EXPECT_EQ(bid->prizeLabel->text, "20 M");

    // Reopens the panel without reloading home, while 10 M is still selected: the opening itself
    // has to go back to the first stake.
    ASSERT_TRUE(w.tw().Tap("Home/StakePanel/Close"));
    ASSERT_TRUE(w.tw().Tap("Home/Modes/TwoPlayers"));
    w.tw().Seconds(0.6f);
    EXPECT_EQ(Amount(), "2 K");
}

TEST_F(StakePanel, BalanceMustCoverTheStake) {
    struct Case {
        int coins;
        bool warned;
    };
    // The two sides of the limit at the first stake of 2000: 1500 is too little, and a balance
    // equal to the stake is enough.
    for (Case c : {Case{1500, true}, Case{2000, false}}) {
        w.prefs().SetInt("coins", c.coins);
        Open("TwoPlayers", c.coins);
        EXPECT_EQ(Amount(), "2 K");
        EXPECT_EQ(w.tw().Find("Home/StakePanel/ErrorLabel") != nullptr, c.warned) << c.coins;
        if (c.warned) {
            EXPECT_EQ(Warning(), "You have less coins than selected bid amount");
        }
        EXPECT_EQ(OkEnabled(), !c.warned) << c.coins;
        // Only OK is blocked by a low balance; the stake can still be changed.
        EXPECT_TRUE(bid->btnPlus->interactable());
    }
}

TEST_F(StakePanel, ComputerAndOfflineGamesHaveNoStake) {
    for (const char* mode : {"VsComputer", "Offline"}) {
        Open(mode, 0);
        EXPECT_EQ(Amount(), "0") << mode;
        EXPECT_EQ(Warning(), "Cant Select Coins In This Mode") << mode;
        // With no stake to pay, 0 coins are enough. The label is only a notice here and does not
        // block OK, unlike the low-balance warning.
        EXPECT_TRUE(OkEnabled()) << mode;
        EXPECT_FALSE(bid->btnPlus->interactable());
        EXPECT_FALSE(bid->btnMinus->interactable());
        EXPECT_EQ(w.tw().Find("Home/StakePanel/OfflineUI") != nullptr,
                  std::string(mode) == "Offline");
    }
}

// Pass and play: the seat's default name is a placeholder that typing replaces; a field
// left empty plays under the default name.
TEST_F(StakePanel, OfflineNameFieldsStartEmptyAndTypingReplacesThePlaceholder) {
    Open("Offline", 0);
    auto* field =
        w.tw().Find("Home/StakePanel/OfflineUI/Name1")->GetComponent<engine::ui::InputField>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(field->placeholder->activeSelf());
    // The name reaches PlayersManager as the text changes, with no confirm step, and text outside
    // ASCII must arrive whole.
    field->InsertText("محمد");
    EXPECT_EQ(field->text(), "محمد");
    EXPECT_EQ(PlayersManager::name_player1, "محمد");
    EXPECT_FALSE(field->placeholder->activeSelf());
    // Clearing the field also counts as a change: the default name must come back instead of the
    // typed one or an empty one.
    field->SetText("");
    EXPECT_EQ(PlayersManager::name_player1, "Player1");
}

TEST_F(StakePanel, AJoiningCodeEndingIn5SelectsOneMillion) {
    FakeRoomService service;
    service.connected = service.ready = true;
    MultiplayerController::SetInstance(&service);
    // One coin short of the 1 M stake, so the first attempt must select the stake, show the coins
    // error and leave the game type as it was.
    Open("PrivateGame", 999999);
    ASSERT_NE(w.tw().Find("Home/StakePanel/JoinRoomUI"), nullptr);
    // The last digit is the stake's index counted from 0: 2 K, 5 K, 10 K, 50 K, 250 K, then 1 M at
    // 5. The digits before it do not affect the stake.
    bid->SetPrivateRoomName("1234565");
    bid->JoinPrivateGame();
    EXPECT_EQ(Amount(), "1 M");
    EXPECT_NE(w.tw().Find("Home/StakePanel/CoinsError"), nullptr);
    EXPECT_EQ(PlayersManager::gameType, GameType::CreatePrivateMultiplayer);

    // The balance changes while the panel stays open, so the second attempt passes only if joining
    // reads the coins again. Exactly 1000000 is enough.
    w.prefs().SetInt("coins", 1000000);
    bid->JoinPrivateGame();
    EXPECT_EQ(PlayersManager::gameType, GameType::JoinPrivateMultiplayer);
    EXPECT_EQ(PlayersManager::entryFee, 1000000);
    EXPECT_EQ(PlayersManager::bidIndex, 5);
    EXPECT_EQ(PlayersManager::numberOfPlayers, 4);
    EXPECT_NE(w.tw().Find("SceneLoader"), nullptr);
}

TEST_F(StakePanel, RoomCodesThatNameNoStakeAreRefusedOnThePanel) {
    // A balance above every stake, so that a refusal can only come from the code.
    Open("PrivateGame", 100000000);
    // Each code fails at its end: nothing there, a letter, the digit 8 just past the last stake
    // index 7, and a space that must not be trimmed to reach the 5.
    for (const char* code : {"", "123456x", "1234568", "12345 "}) {
        bid->SetPrivateRoomName(code);
        bid->JoinPrivateGame();
        engine::GameObject* error = w.tw().Find("Home/StakePanel/RoomCodeError");
        ASSERT_NE(error, nullptr) << '"' << code << '"';
        EXPECT_EQ(error->GetComponentInChildren<engine::ui::Text>()->text,
                  Tr(BidAmount::kBadRoomCode));
        EXPECT_EQ(PlayersManager::gameType, GameType::CreatePrivateMultiplayer);
        EXPECT_NE(w.tw().Find("Home/StakePanel"), nullptr);
        EXPECT_EQ(w.tw().Find("SceneLoader"), nullptr);
    }
}

TEST_F(StakePanel, OnlineStartWithoutAReadyConnectionShowsTheNetworkError) {
    FakeRoomService service;
    // The fake is neither connected nor ready. It is installed before Open because home already
    // asks for a connection when it starts.
    MultiplayerController::SetInstance(&service);
    Open("TwoPlayers", 5000);
    // Counted before the tap, since only the one login request that OK adds matters.
    const int logins = UserLoginController::Instance().guestLoginRequests();
    ASSERT_TRUE(w.tw().Tap("Home/StakePanel/OK"));
    EXPECT_NE(w.tw().Find("Home/StakePanel/NetworkError"), nullptr);
    EXPECT_EQ(UserLoginController::Instance().guestLoginRequests(), logins + 1)
        << "a player without a registration registers again";
    EXPECT_EQ(service.leaveRequests(), 1);
    EXPECT_GE(service.connectRequests(), 2);  // home's start and the retry
    // Longer than the 1.5 s a launch takes, so still being on home shows that none was started.
    // The fee of the chosen stake is set all the same.
    w.tw().Seconds(2);
    EXPECT_EQ(w.world().sceneName(), "home");
    EXPECT_EQ(PlayersManager::entryFee, 2000);

    // The controller knows why: this account went online elsewhere. Next time it does not.
    auto shown = [&] {
        return w.tw()
            .Find("Home/StakePanel/NetworkError")
            ->GetComponentInChildren<engine::ui::Text>()
            ->text;
    };
    service.notReadyKey = "online.signed_in_elsewhere";
    ASSERT_TRUE(w.tw().Tap("Home/StakePanel/OK"));
    EXPECT_EQ(shown(), Tr("online.signed_in_elsewhere"));
    // Without a reason key the panel must return to its general text and not keep the earlier
    // reason.
    service.notReadyKey.clear();
    ASSERT_TRUE(w.tw().Tap("Home/StakePanel/OK"));
    EXPECT_EQ(shown(), Tr("stake.no_server"));
}

TEST_F(StakePanel, ContinueLoadsPlayAfterOneAndAHalfSeconds) {
    Open("VsComputer", 50);
    ASSERT_TRUE(w.tw().Tap("Home/StakePanel/OK"));
    EXPECT_EQ(PlayersManager::entryFee, 0);
    EXPECT_FALSE(PlayersManager::isMultiplayer);
    EXPECT_TRUE(PlayersManager::vsComputer);
    EXPECT_NE(w.tw().Find("SceneLoader"), nullptr);
    EXPECT_FALSE(SceneLoader::showad);
    // The checks at 1.4 s and 1.6 s enclose the 1.5 s delay; the loader object is there from the
    // tap on, while home stays the scene.
    w.tw().Seconds(1.4f);
    EXPECT_EQ(w.world().sceneName(), "home");
    w.tw().Seconds(0.2f);
    EXPECT_EQ(w.world().sceneName(), "play");
}

TEST_F(StakePanel, CarouselLoopsAndTipsFollowTheMode) {
    Open("TwoPlayers");
    EXPECT_TRUE(BidAmount::ClassicMode);
    EXPECT_NE(w.tw().Find("Home/StakePanel/Tip0"), nullptr);
    // The modes run Classic, Master, Quick, with tips 0, 1 and 2. Left from Classic therefore
    // wraps to Quick, and Right from Quick wraps back to Classic.
    ASSERT_TRUE(w.tw().Tap("Home/StakePanel/ModeLeft"));
    EXPECT_TRUE(BidAmount::QuickMode);
    // The mode is kept both in the BidAmount flags and in gameMode, so a step has to clear the old
    // flag as well as set the new one.
    EXPECT_FALSE(BidAmount::ClassicMode);
    EXPECT_EQ(PlayersManager::gameMode, GameMode::Quick);
    EXPECT_NE(w.tw().Find("Home/StakePanel/Modes/Quick"), nullptr);
    EXPECT_NE(w.tw().Find("Home/StakePanel/Tip2"), nullptr);
    EXPECT_EQ(w.tw().Find("Home/StakePanel/Tip0"), nullptr);
    ASSERT_TRUE(w.tw().Tap("Home/StakePanel/ModeRight"));
    EXPECT_EQ(PlayersManager::gameMode, GameMode::Classic);
    ASSERT_TRUE(w.tw().Tap("Home/StakePanel/ModeRight"));
    EXPECT_EQ(PlayersManager::gameMode, GameMode::Master);
    EXPECT_NE(w.tw().Find("Home/StakePanel/Tip1"), nullptr);
    EXPECT_TRUE(w.tw().logs().Contains("gameMode set to: Master"));
}

TEST(StakeRules, NumberOfPlayersFromText) {
    // Text other than 2, 3 or 4 falls back to two players, the empty text included.
    const std::pair<const char*, int> cases[] = {{"2", 2}, {"3", 3}, {"4", 4}, {"5", 2}, {"", 2}};
    for (auto [text, players] : cases) {
        BidAmount::SetNumberOfPlayers(text);
        EXPECT_EQ(PlayersManager::numberOfPlayers, players) << text;
    }
}

TEST(StakeRules, OfflineNamesAndCount) {
    ShellTestWorld w;
    PlayerNames names;
    names.SetThreePlayers(true);
    EXPECT_EQ(PlayersManager::numberOfPlayers, 3);
    // A false value means the choice was switched off; it must leave the count of 3 alone.
    names.SetFourPlayers(false);
    EXPECT_EQ(PlayersManager::numberOfPlayers, 3);
    names.SetPlayer3Name("Lea");
    EXPECT_EQ(PlayersManager::name_player3, "Lea");
    names.SetPlayer3Name("");
    EXPECT_EQ(PlayersManager::name_player3, "Player3");
}

TEST(StakeRules, ModeLabelFollowsTheRoomOnlineAndThePanelOffline) {
    ShellTestWorld w;
    BidAmount::MasterMode = true;
    EXPECT_EQ(ShownModeIndex(), 1);
    // MasterMode stays set here, so the result 2 shows that an online match reads gameMode and
    // ignores the panel's flags.
    PlayersManager::isMultiplayer = true;
    PlayersManager::gameMode = GameMode::Quick;
    EXPECT_EQ(ShownModeIndex(), 2);
    // Now gameMode is still Quick, and the 0 shows that offline only the panel's flags count.
    PlayersManager::isMultiplayer = false;
    BidAmount::MasterMode = false;
    EXPECT_EQ(ShownModeIndex(), 0);
}

TEST(StakeRules, LocalGamesNeedTheirFee) {
    ShellTestWorld w;
    for (int coins : {49, 50}) {
        w.prefs().SetInt("coins", coins);
        // Holds back Awake until wiring.reset(), so that LocalGames wakes with its button and
        // error text already set. The optional lets the hold end before the frame runs.
        std::optional<engine::World::DeferAwake> wiring(w.world());
        engine::GameObject& o = w.world().CreateObject("LocalGames");
        auto& local = o.AddComponent<LocalGames>();
        auto& button = o.AddChild("Two").AddComponent<engine::ui::Button>();
        local.btn_2players = &button;
        local.errorText = &o.AddChild("Error");
        wiring.reset();
        w.tw().Frames(1);
        EXPECT_EQ(button.interactable(), coins >= 50);
        EXPECT_EQ(local.errorText->activeSelf(), coins < 50);
        // Removes this round's object before the next balance is tried.
        w.world().DestroyImmediate(o);
    }
    LocalGames local;
    local.VsComputer();
    EXPECT_EQ(PlayersManager::name_player1, "YOU");
    // Twice the local fee of 50.
    EXPECT_EQ(PlayersManager::prize, 100);
    EXPECT_TRUE(PlayersManager::vsComputer);
}

}  // namespace
}  // namespace game
