/*
 * Tests the static bank of coins and gems over a real store file, with a sender that records what
 * would go to the backend. A change is saved first, then told to the listeners, then sent, and the
 * tests look at each of these stages. They also cover the start balances, the ends of the int
 * range and labels bound to a balance. Last comes the notification list itself, whose handlers may
 * change it while it is being raised.
 */
#include "game/economy/CoinsAndGemsBank.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/prefs/Prefs.h"

namespace game {
namespace {

// Notes the balance as it stands at the moment of the call, so a test sees both the order of the
// sends and the value each would carry.
struct RecordingSender : BalanceSender {
    std::vector<std::string> calls;
    void UpdateCoins() override {
        calls.push_back("coins " + std::to_string(CoinsAndGemsBank::GetCoins()));
    }
    void UpdateGems() override {
        calls.push_back("gems " + std::to_string(CoinsAndGemsBank::GetGems()));
    }
};

// A bank over a store file in a fresh folder, so that saving can be checked by reloading.
class BankTest : public ::testing::Test {
 protected:
    void SetUp() override {
        // A folder of its own, so that runs side by side never share the file.
        std::string folder =
            (std::filesystem::temp_directory_path() / "quorlan-bank-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so the path is copied to dir_ only
        // afterwards.
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        dir_ = folder;
        store_ = std::make_unique<engine::Prefs>(file());
        CoinsAndGemsBank::SetStore(store_.get());
        CoinsAndGemsBank::SetSender(&sender_);
    }
    void TearDown() override {
        // The bank is static and would otherwise keep pointing at a store and a sender that die
        // with this fixture.
        CoinsAndGemsBank::SetStore(nullptr);
        CoinsAndGemsBank::SetSender(nullptr);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path file() const { return dir_ / "prefs.json"; }
    // What a fresh process would read from disk.
    std::optional<int> OnDisk(const std::string& key) const {
        // Opens the file a second time, so a balance held only in store_ does not show. A missing
        // key gives nullopt, which keeps "never saved" apart from a saved 0.
        engine::Prefs reread(file());
        if (!reread.HasKey(key)) return std::nullopt;
        return reread.GetInt(key);
    }

    std::filesystem::path dir_;
    std::unique_ptr<engine::Prefs> store_;
    RecordingSender sender_;
};

TEST_F(BankTest, FreshInstallWritesStartBalancesAndSavesAtOnce) {
    EXPECT_FALSE(OnDisk("coins"));
    // The first read is what writes the start balance; gems stay unsaved until they are read
    // themselves.
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1000);
    EXPECT_EQ(OnDisk("coins"), 1000);
    EXPECT_FALSE(OnDisk("gems"));
    EXPECT_EQ(CoinsAndGemsBank::GetGems(), 10);
    EXPECT_EQ(OnDisk("gems"), 10);
    EXPECT_TRUE(sender_.calls.empty());  // reading is no change
}

TEST_F(BankTest, ChangesSaveThenNotifyThenSend) {
    std::vector<std::string> order;
    const auto token = CoinsAndGemsBank::onCoinsUpdated.Add([&] {
        // The store already holds the new balance, on disk too.
        order.push_back("notified " + std::to_string(CoinsAndGemsBank::GetCoins()) + " disk " +
                        std::to_string(OnDisk("coins").value_or(-1)));
        // The backend is asked only after the listeners were told.
        EXPECT_EQ(sender_.calls.size(), order.size() - 1);
    });
    CoinsAndGemsBank::AddCoins(0);  // no change in value, still a full update
    CoinsAndGemsBank::AddCoins(250);
    // The handler refers to this test's locals while the list is static, so it has to go before
    // the test ends.
    CoinsAndGemsBank::onCoinsUpdated.Remove(token);
    EXPECT_EQ(order,
              (std::vector<std::string>{"notified 1000 disk 1000", "notified 1250 disk 1250"}));
    EXPECT_EQ(sender_.calls, (std::vector<std::string>{"coins 1000", "coins 1250"}));
}

TEST_F(BankTest, OperationTable) {
    struct Case {
        const char* what;
        // Plain function pointers suffice because the bank's operations are static.
        void (*op)(int);
        int argument;
        int coinsAfter;
        int gemsAfter;
        const char* sent;
    };
    const Case cases[] = {
        {"AddCoins adds", CoinsAndGemsBank::AddCoins, 50, 1050, 10, "coins 1050"},
        {"RemoveCoins has no lower bound", CoinsAndGemsBank::RemoveCoins, 1300, -300, 10,
         "coins -300"},
        {"AddCoinsReward replaces", CoinsAndGemsBank::AddCoinsReward, 250, 250, 10, "coins 250"},
        {"AddGems adds", CoinsAndGemsBank::AddGems, 2, 1000, 12, "gems 12"},
        {"RemoveGems", CoinsAndGemsBank::RemoveGems, 1, 1000, 9, "gems 9"},
        {"AddHeartsReward replaces", CoinsAndGemsBank::AddHeartsReward, 3, 1000, 3, "gems 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty store makes each row start from 1000 coins and 10 gems, whatever the row before
        // it did.
        store_->DeleteAll();
        sender_.calls.clear();
        c.op(c.argument);
        EXPECT_EQ(CoinsAndGemsBank::GetCoins(), c.coinsAfter);
        EXPECT_EQ(CoinsAndGemsBank::GetGems(), c.gemsAfter);
        // Exactly one send for each operation, and only for the balance it changed.
        EXPECT_EQ(sender_.calls, std::vector<std::string>{c.sent});
    }
}

TEST_F(BankTest, SumsStopAtTheEndsOfTheRange) {
    CoinsAndGemsBank::AddCoinsReward(std::numeric_limits<int>::max() - 5);
    // The sum would be 95 above the largest int; it stops there and does not wrap.
    CoinsAndGemsBank::AddCoins(100);
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), std::numeric_limits<int>::max());
    CoinsAndGemsBank::AddCoinsReward(std::numeric_limits<int>::min() + 1);
    // The smallest int has no positive counterpart in int, so removing it cannot be done by
    // negating it first. The exact result is (min + 1) - min = 1.
    CoinsAndGemsBank::RemoveCoins(std::numeric_limits<int>::min());
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 1);
}

TEST_F(BankTest, LabelsShowMinusSignAndStopRefreshingWhenDestroyed) {
    std::string first;
    std::string second;
    // Held by pointer so that it can be destroyed in mid-test while the second binding lives on.
    // Binding writes the text at once, before any change.
    auto a = std::make_unique<BalanceLabelBinding>(BalanceLabelBinding::Balance::Coins,
                                                   [&](const std::string& t) { first = t; });
    BalanceLabelBinding b(BalanceLabelBinding::Balance::Coins,
                          [&](const std::string& t) { second = t; });
    EXPECT_EQ(first, "1000");
    CoinsAndGemsBank::AddCoinsReward(200);
    CoinsAndGemsBank::RemoveCoins(300);
    EXPECT_EQ(first, "-100");
    EXPECT_EQ(second, "-100");
    a.reset();
    first = "gone";
    // -100 + 1250 = 1150 reaches only the second label; the first keeps the marker set above.
    CoinsAndGemsBank::AddCoins(1250);
    EXPECT_EQ(first, "gone");
    EXPECT_EQ(second, "1150");
    EXPECT_EQ(CoinsAndGemsBank::onCoinsUpdated.size(), 1u);

    std::string gems;
    BalanceLabelBinding g(BalanceLabelBinding::Balance::Gems,
                          [&](const std::string& t) { gems = t; });
    // A change of coins leaves the gems label as it is.
    CoinsAndGemsBank::AddCoins(1);
    EXPECT_EQ(gems, "10");
    CoinsAndGemsBank::RemoveGems(1);
    EXPECT_EQ(gems, "9");
}

TEST(Notification, HandlersMayRemoveThemselvesAndOthersWhileRaised) {
    Notification n;
    std::vector<int> calls;
    // Declared ahead of the first handler, which captures it by reference and reads it only when
    // raised, after it has been assigned.
    Notification::Token second = 0;
    Notification::Token first = n.Add([&] {
        calls.push_back(1);
        n.Remove(first);
        n.Remove(second);
        n.Add([&] { calls.push_back(3); });
    });
    second = n.Add([&] { calls.push_back(2); });
    // The first handler removes the second before its turn, so that one never runs. The handler
    // added during this round waits for the next, which therefore appends only 3.
    n.Raise();
    EXPECT_EQ(calls, std::vector<int>{1});
    n.Raise();
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace game
