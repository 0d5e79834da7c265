/*
 * Checks that the coin and gem labels in a world show the bank's balances from the start and
 * follow each change. The bank is static, so the fixture lends it a store for one test and takes
 * it back afterwards. A label that is destroyed must also leave the bank's list of listeners.
 */
#include "game/economy/BalanceDisplays.h"

#include <gtest/gtest.h>

#include "engine/prefs/Prefs.h"
#include "engine/testing/TestWorld.h"
#include "engine/ui/Text.h"

namespace game {
namespace {

class BalanceDisplays : public ::testing::Test {
 protected:
    void SetUp() override { CoinsAndGemsBank::SetStore(&store_); }
    void TearDown() override { CoinsAndGemsBank::SetStore(nullptr); }

    template <typename Display>
    engine::ui::Text& AddDisplay(const std::string& name) {
        // Holds back Awake until the function returns, so that the display wakes with its
        // coinsLabel already set.
        engine::World::DeferAwake batch(tw_.world());
        engine::GameObject& o = tw_.world().CreateObject(name);
        auto& label = o.AddComponent<engine::ui::Text>();
        o.AddComponent<Display>().coinsLabel = &label;
        return label;
    }

    engine::Prefs store_{""};
    engine::testing::TestWorld tw_;
};

TEST_F(BalanceDisplays, ShowTheBalancesAndFollowEveryChange) {
    engine::ui::Text& coins = AddDisplay<CoinsDisplay>("Coins");
    engine::ui::Text& gems = AddDisplay<GemsDisplay>("Gems");
    EXPECT_EQ(coins.text, "1000");
    EXPECT_EQ(gems.text, "10");
    // 1000 - 1200 gives -200: the balance has no floor at zero.
    CoinsAndGemsBank::RemoveCoins(1200);
    EXPECT_EQ(coins.text, "-200");
    CoinsAndGemsBank::AddGems(5);
    EXPECT_EQ(gems.text, "15");
}

TEST_F(BalanceDisplays, ADestroyedLabelIsNoLongerRefreshed) {
    engine::ui::Text& kept = AddDisplay<CoinsDisplay>("Kept");
    AddDisplay<CoinsDisplay>("Gone");
    ASSERT_EQ(CoinsAndGemsBank::onCoinsUpdated.size(), 2u);
    tw_.world().Destroy(*tw_.world().Find("Gone"));
    // The destroyed object's listener is gone once this frame has run.
    tw_.Frames(1);
    EXPECT_EQ(CoinsAndGemsBank::onCoinsUpdated.size(), 1u);
    CoinsAndGemsBank::AddCoins(1);  // would touch freed memory if the label had stayed
    EXPECT_EQ(kept.text, "1001");
}

}  // namespace
}  // namespace game
