// In Arabic every text shown on the main screens and their panels comes from the Arabic
// string table: no label shows an English word apart from names, the game's name and the
// language button that names English.

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "engine/ui/Text.h"
#include "tests/game/setup/ScreenTour.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game {
namespace {

using testing::ShellTestWorld;

// Latin words of three letters or more in `text`, except the ones every language shows.
std::vector<std::string> LatinWords(const std::string& text) {
    static const std::set<std::string> kept = {"Quorlan", "English", "ID"};
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        if (word.size() >= 3 && !kept.count(word)) words.push_back(word);
        word.clear();
    };
    for (char c : text) {
        if (std::isalpha(static_cast<unsigned char>(c)) != 0)
            word += c;
        else
            flush();
    }
    flush();
    return words;
}

class ArabicScreens : public ::testing::Test {
 protected:
    void SetUp() override { ShellTestWorld::language = "ar"; }
    void TearDown() override { ShellTestWorld::language = "en"; }

    // Every shown text that still reads in English, with its object's path. Players' names
    // (on labels named for them) are names in any language.
    static std::vector<std::string> EnglishOnScreen(ShellTestWorld& w) {
        std::vector<std::string> found;
        for (engine::GameObject* root : w.world().Roots()) {
            if (!root->activeInHierarchy()) continue;
            for (auto* text : root->GetComponentsInChildren<engine::ui::Text>()) {
                if (text->text.empty()) continue;
                if (text->gameObject().name().find("Name") != std::string::npos) continue;
                for (const std::string& word : LatinWords(text->text))
                    found.push_back(text->gameObject().Path() + ": \"" + text->text + "\" (" +
                                    word + ")");
            }
        }
        return found;
    }
};

TEST_F(ArabicScreens, HomeAndEveryPanelReadInArabic) {
    ShellTestWorld w;
    w.tw().LoadScene("home");
    w.tw().Frames(2);
    EXPECT_EQ(EnglishOnScreen(w), std::vector<std::string>{});
    const char* panels[] = {"Home/TopBar/Settings",     "Home/BottomBar/Exit",
                            "Home/BottomBar/RateUs",    "Home/BottomBar/MoreGames",
                            "Home/BottomBar/FreeCoins", "Home/TopBar/Shop"};
    for (const char* button : panels) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(w.tw().Tap(button));
        w.tw().Seconds(0.8f);
        EXPECT_EQ(EnglishOnScreen(w), std::vector<std::string>{});
        w.world().Back();
        w.tw().Seconds(0.6f);
    }
    for (const char* mode : {"TwoPlayers", "VsComputer", "Offline", "PrivateGame"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(w.tw().Tap(std::string("Home/Modes/") + mode));
        w.tw().Seconds(0.8f);
        EXPECT_EQ(EnglishOnScreen(w), std::vector<std::string>{});
        w.world().Back();
        w.tw().Seconds(0.6f);
    }
}

TEST_F(ArabicScreens, StartUpAndTheWayToTheResultsReadInArabic) {
    {
        ShellTestWorld w;
        w.tw().LoadScene("startup");
        w.tw().Frames(2);
        EXPECT_EQ(EnglishOnScreen(w), std::vector<std::string>{});
    }
    testing::TourScreens([](ShellTestWorld& w, const std::string& screen) {
        SCOPED_TRACE(screen);
        EXPECT_EQ(EnglishOnScreen(w), std::vector<std::string>{});
    });
}

}  // namespace
}  // namespace game
