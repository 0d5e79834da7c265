// The board-theme and pawn-set shops: what the dialog offers, what confirming charges and
// stores, and that a purchase reaches the disk whole.

#include "game/economy/Shops.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/prefs/Prefs.h"
#include "engine/testing/TestWorld.h"
#include "engine/ui/Text.h"
#include "game/economy/CoinsAndGemsBank.h"
#include "game/online/MultiplayerController.h"

namespace game {
namespace {

// Remembers what the disk held each time a property was published.
class RecordingRoom : public MultiplayerController {
 public:
    // Must name the same file the shared preferences were opened on, or the disk readings would
    // mean nothing.
    std::filesystem::path prefsFile;
    struct Publication {
        int tokenType;
        bool ownedInMemory;
        int gemsOnDisk;
        bool ownedOnDisk;
    };
    std::vector<Publication> publications;
    void SetLocalPlayerProperty(const std::string& key, int value) override {
        // The base class still stores the property, so a test can read the published values back
        // afterwards.
        MultiplayerController::SetLocalPlayerProperty(key, value);
        // A second Prefs object on the same file reads what has been written out, not what the
        // shared instance holds in memory.
        engine::Prefs disk(prefsFile);
        // Ownership is looked up for whichever set memory names as chosen at the moment of
        // publishing.
        const int index = engine::Prefs::Instance().GetInt("Token");
        const std::string owned = catalogue::OwnedKey("Token", index);
        publications.push_back({value, engine::Prefs::Instance().GetInt(owned) == 1,
                                disk.GetInt("gems", -1), disk.GetInt(owned) == 1});
    }
};

template <typename Shop>
struct ShopObjects {
    // These pointers own nothing; the objects belong to the fixture's world and live as long as it
    // does.
    Shop* shop = nullptr;
    engine::GameObject* panel = nullptr;
    engine::GameObject* dialog = nullptr;
    engine::GameObject* error = nullptr;
    std::vector<engine::GameObject*> ticks, popUps;
};

class Shops : public ::testing::Test {
 protected:
    void SetUp() override {
        // The directory carries the test's name, so tests running side by side do not share a
        // preferences file.
        dir_ = std::filesystem::temp_directory_path() /
               ("quorlan-shops-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted earlier run may have left, so each test starts from a fresh
        // install.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        engine::Prefs::Open(dir_ / "prefs.json");
        room_.prefsFile = dir_ / "prefs.json";
        MultiplayerController::SetInstance(&room_);
    }
    void TearDown() override {
        // The instance points at a member of this fixture, so it is cleared before the fixture
        // goes. The preferences are then closed before their directory is deleted.
        MultiplayerController::SetInstance(nullptr);
        engine::Prefs::Close();
        std::filesystem::remove_all(dir_);
    }

    template <typename Shop>
    ShopObjects<Shop> Build(std::vector<int> prices) {
        // The batch lasts until the function returns, so the shop awakes with its lists, prices
        // and dialogs in place.
        engine::World::DeferAwake batch(tw_.world());
        ShopObjects<Shop> o;
        engine::GameObject& panel = tw_.world().CreateObject("ShopPanel");
        engine::GameObject& dialog = panel.AddChild("Confirmation");
        o.panel = &panel;
        o.shop = &panel.AddComponent<Shop>();
        o.shop->shopPanel = o.panel;
        o.dialog = &dialog;
        o.shop->ConfirmationDialogue = o.dialog;
        o.shop->PriceTag = &dialog.AddChild("Price").AddComponent<engine::ui::Text>();
        o.error = &o.panel->AddChild("Error");
        o.shop->ErrorDialogue = o.error;
        // Ticks and previews are added in entry order, so a position in either list is the entry's
        // number.
        for (int i = 0; i < CatalogueShop::kEntries; ++i) {
            o.ticks.push_back(&o.panel->AddChild("Tick" + std::to_string(i)));
            o.popUps.push_back(&o.dialog->AddChild("Preview" + std::to_string(i)));
        }
        o.dialog->SetActive(false);
        o.error->SetActive(false);
        // The two shops name their fields differently. With if constexpr only the matching branch
        // is compiled for each Shop; a plain if would not build.
        if constexpr (std::is_same_v<Shop, ThemeSelection>) {
            o.shop->ThemeTicks = o.ticks;
            o.shop->ThemePopUps = o.popUps;
            o.shop->ThemePrices = prices;
        } else {
            o.shop->TokenTicks = o.ticks;
            o.shop->TokenPopUps = o.popUps;
            o.shop->TokenPrices = prices;
        }
        return o;
    }
    static int Ticked(const std::vector<engine::GameObject*>& ticks) {
        // Gives the index of the one active object, -1 when none is active and -2 when several
        // are. With 0 and 3 active, shown goes from -1 to 0 to -2, so a doubled tick never passes
        // for a valid entry.
        int shown = -1;
        for (std::size_t i = 0; i < ticks.size(); ++i)
            if (ticks[i]->activeSelf()) shown = shown == -1 ? static_cast<int>(i) : -2;
        return shown;
    }
    engine::Prefs& prefs() { return engine::Prefs::Instance(); }

    std::filesystem::path dir_;
    RecordingRoom room_;
    engine::testing::TestWorld tw_;
};

// The position is the entry number, and entry 0 is the free default. Themes are priced in coins,
// pawn sets in gems.
const std::vector<int> kThemePrices = {0, 300, 1000, 2000, 3000, 4000, 5000};
const std::vector<int> kTokenPrices = {0, 3, 6, 9, 12, 15, 18};

TEST_F(Shops, FreshInstallTicksTheDefaultsAndOffersThemFree) {
    auto themes = Build<ThemeSelection>(kThemePrices);
    auto tokens = Build<TokenSelection>(kTokenPrices);
    tw_.Frames(1);
    EXPECT_EQ(Ticked(themes.ticks), 0);
    EXPECT_EQ(Ticked(tokens.ticks), 0);
    themes.shop->DefaultTheme();
    EXPECT_TRUE(themes.dialog->activeSelf());
    // A price of zero is shown as a word, not as the number 0.
    EXPECT_EQ(themes.shop->PriceTag->text, "Free");
    EXPECT_EQ(Ticked(themes.popUps), 0);
    tokens.shop->EggTokens();
    EXPECT_EQ(tokens.shop->PriceTag->text, "18");
    // The egg set is the last entry, number 6, and its price of 18 is shown although a new player
    // has only 10 gems.
    EXPECT_EQ(Ticked(tokens.popUps), 6);
}

TEST_F(Shops, StoredChoicesThatAreNoEntryShowTheDefault) {
    auto themes = Build<ThemeSelection>(kThemePrices);
    auto tokens = Build<TokenSelection>(kTokenPrices);
    struct Case {
        const char* key;
        int value;
    };
    // Entries run from 0 to 6, so these two values lie just beyond either end of what the lists
    // can be indexed with.
    for (Case c : {Case{"Theme", 9}, Case{"Token", -1}}) {
        prefs().SetInt(c.key, c.value);
        tw_.Frames(1);
        EXPECT_EQ(catalogue::StoredChoice(c.key), 0) << c.key;
    }
    EXPECT_EQ(Ticked(themes.ticks), 0);
    EXPECT_EQ(Ticked(tokens.ticks), 0);
    // A number stored as text is not converted: the choice falls back to entry 0, not to 3.
    prefs().SetString("Theme", "3");
    EXPECT_EQ(catalogue::StoredChoice("Theme"), 0);
}

TEST_F(Shops, BuyingAThemeChargesOnceAndUsingItAgainIsFree) {
    auto themes = Build<ThemeSelection>(kThemePrices);
    tw_.Frames(1);
    themes.shop->Theme02();
    EXPECT_EQ(themes.shop->PriceTag->text, "1000");
    themes.shop->ThemePurchased();
    // The price equals the starting balance of 1000, so having exactly enough is enough.
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 0);
    EXPECT_EQ(prefs().GetInt("Theme"), 2);
    EXPECT_EQ(prefs().GetInt("Theme02Bought"), 1);
    // A successful purchase closes both the dialog and the panel, which is why the tests
    // reactivate the panel before choosing again.
    EXPECT_FALSE(themes.panel->activeSelf());
    EXPECT_FALSE(themes.dialog->activeSelf());
    themes.panel->SetActive(true);
    tw_.Frames(1);
    EXPECT_EQ(Ticked(themes.ticks), 2);

    themes.shop->DefaultTheme();
    themes.shop->ThemePurchased();
    EXPECT_EQ(prefs().GetInt("Theme"), 0);
    themes.panel->SetActive(true);
    themes.shop->Theme02();
    // An owned theme offers its use in place of a price. With the balance at 0 a second charge
    // could not succeed, so the change of theme below shows that none was tried.
    EXPECT_EQ(themes.shop->PriceTag->text, "Use Theme");
    themes.shop->ThemePurchased();
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 0);
    EXPECT_EQ(prefs().GetInt("Theme"), 2);
}

TEST_F(Shops, NotEnoughCoinsKeepsTheDialogAndItsEntry) {
    auto themes = Build<ThemeSelection>(kThemePrices);
    // The balance is then 500, as checked below: too little for Theme02 at 1000 but enough for
    // Theme01 at 300.
    CoinsAndGemsBank::AddCoinsReward(500);
    tw_.Frames(1);
    themes.shop->Theme02();
    themes.shop->ThemePurchased();
    EXPECT_TRUE(themes.error->activeSelf());
    EXPECT_TRUE(themes.dialog->activeSelf());
    // The refused entry stays pending, so the dialog still stands for Theme02.
    EXPECT_TRUE(themes.shop->Pending(2));
    EXPECT_EQ(prefs().GetInt("Theme"), 0);
    EXPECT_FALSE(prefs().HasKey("Theme02Bought"));
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 500);

    // The back key closes the error, then the confirmation, forgetting its entry.
    tw_.world().Back();
    EXPECT_FALSE(themes.error->activeSelf());
    EXPECT_TRUE(themes.dialog->activeSelf());
    tw_.world().Back();
    EXPECT_FALSE(themes.dialog->activeSelf());
    EXPECT_FALSE(themes.shop->Pending(2));

    // After closing, a fresh choice of Theme01 is the only one that counts.
    themes.shop->CloseButton();
    themes.shop->Theme01();
    themes.shop->ThemePurchased();
    // 500 - 300 = 200: only Theme01 was charged, and nothing remains of the refused Theme02.
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 200);
    EXPECT_EQ(prefs().GetInt("Theme"), 1);
    EXPECT_FALSE(prefs().HasKey("Theme02Bought"));

    // Confirming with nothing chosen does nothing.
    themes.panel->SetActive(true);
    themes.shop->ThemePurchased();
    EXPECT_TRUE(themes.panel->activeSelf());
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 200);
}

TEST_F(Shops, TheLowestPendingEntryIsTheOneBought) {
    auto themes = Build<ThemeSelection>(kThemePrices);
    tw_.Frames(1);
    // Choosing one entry does not withdraw an earlier one, so both are pending here. The higher is
    // chosen first, so the result cannot come from simply taking the first choice.
    themes.shop->Theme03();
    themes.shop->Theme01();
    themes.shop->ThemePurchased();
    EXPECT_EQ(prefs().GetInt("Theme"), 1);
    EXPECT_EQ(CoinsAndGemsBank::GetCoins(), 700);
    EXPECT_FALSE(prefs().HasKey("Theme03Bought"));
    // Confirming clears every pending entry, including the one not bought; otherwise Theme03 would
    // be waiting at the next confirmation.
    EXPECT_FALSE(themes.shop->Pending(1));
    EXPECT_FALSE(themes.shop->Pending(3));
}

TEST_F(Shops, APawnSetIsPublishedBeforeItIsOwnedAndReachesTheDiskWhole) {
    auto tokens = Build<TokenSelection>(kTokenPrices);
    tw_.Frames(1);
    ASSERT_EQ(CoinsAndGemsBank::GetGems(), 10);
    tokens.shop->MoonTokens();
    tokens.shop->TokenPurchased();
    // A purchase publishes exactly once; the recorded entry is a snapshot from the middle of it.
    ASSERT_EQ(room_.publications.size(), 1u);
    const auto& p = room_.publications[0];
    EXPECT_EQ(p.tokenType, 2);
    EXPECT_FALSE(p.ownedInMemory);
    // Mid-purchase the disk holds neither the charge nor the set.
    EXPECT_EQ(p.gemsOnDisk, 10);
    EXPECT_FALSE(p.ownedOnDisk);
    EXPECT_EQ(tokens.shop->customProperties.at("TokenType"), 2);

    // Opened afresh after the purchase, the file holds all three changes together: 10 - 6 = 4
    // gems, the ownership and the choice.
    engine::Prefs disk(dir_ / "prefs.json");
    EXPECT_EQ(disk.GetInt("gems"), 4);
    EXPECT_EQ(disk.GetInt("Token02Bought"), 1);
    EXPECT_EQ(disk.GetInt("Token"), 2);
    EXPECT_TRUE(tw_.logs().Contains("Token Selected: 2"));

    // The default is published too, and not enough gems publishes nothing.
    tokens.panel->SetActive(true);
    tokens.shop->DefaultToken();
    tokens.shop->TokenPurchased();
    EXPECT_EQ(room_.LocalPlayerProperties().at("TokenType"), 0);
    tokens.panel->SetActive(true);
    tokens.shop->EggTokens();
    tokens.shop->TokenPurchased();
    EXPECT_TRUE(tokens.error->activeSelf());
    // Two publications in all, the moon set and the default. The egg set at 18 gems is refused
    // with 4 left before anything is published or charged.
    EXPECT_EQ(room_.publications.size(), 2u);
    EXPECT_EQ(CoinsAndGemsBank::GetGems(), 4);
}

}  // namespace
}  // namespace game
