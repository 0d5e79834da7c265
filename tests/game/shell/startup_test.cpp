// The start-up screen from launch to "home", the loading overlay and the small
// presentation components.

#include <gtest/gtest.h>

#include <set>

#include "engine/ui/Text.h"
#include "game/shell/GameSettings.h"
#include "game/shell/Presentation.h"
#include "game/shell/SceneLoader.h"
#include "game/shell/Startup.h"
#include "tests/game/shell/ShellTestWorld.h"

namespace game {
namespace {

using testing::ShellTestWorld;

bool Shown(ShellTestWorld& w, const char* path) {
    return w.tw().Find(path) != nullptr;
}

TEST(Startup, FirstRunShowsOnlyThePrivacyPageUntilAccepted) {
    ShellTestWorld w;
    w.tw().LoadScene("startup");
    // Much longer than the nine seconds loading takes, so waiting alone must not lead past the
    // page.
    w.tw().Seconds(20);
    EXPECT_TRUE(Shown(w, "Startup/PrivacyScreen"));
    EXPECT_FALSE(Shown(w, "Startup/LoadingScreen"));
    EXPECT_EQ(w.world().sceneName(), "startup");

    // Reading the policy decides nothing: the page must still be there for the tap on Accept
    // below.
    ASSERT_TRUE(w.tw().Tap("Startup/PrivacyScreen/Card/Read"));
    EXPECT_EQ(w.platform->openedUrls,
              std::vector<std::string>{GameSettings::Instance().privacyPolicyUrl});

    ASSERT_TRUE(w.tw().Tap("Startup/PrivacyScreen/Card/Accept"));
    EXPECT_EQ(w.prefs().GetInt("NewUser", 0), 1);
    EXPECT_FALSE(Shown(w, "Startup/PrivacyScreen"));
    EXPECT_TRUE(Shown(w, "Startup/LoadingScreen"));
    // 8 s for the splash advertisement, then 1 s under it.
    w.tw().Seconds(8.9f);
    // The two checks close in on the nine-second mark from 8.9 and 9.1 seconds. The time counts
    // from the acceptance, since twenty seconds had already passed on the privacy page.
    EXPECT_EQ(w.world().sceneName(), "startup");
    w.tw().Seconds(0.2f);
    EXPECT_EQ(w.world().sceneName(), "home");
}

TEST(Startup, RejectingQuitsAndAsksAgainNextTime) {
    ShellTestWorld w;
    w.tw().LoadScene("startup");
    w.tw().Frames(1);
    ASSERT_TRUE(w.tw().Tap("Startup/PrivacyScreen/Card/Reject"));
    EXPECT_EQ(w.platform->quitCount, 1);
    // A refusal is not stored, so the next launch finds no answer and asks again.
    EXPECT_FALSE(w.prefs().HasKey("NewUser"));
}

TEST(Startup, LaterRunsGoStraightToLoadingAndHomeAfterNineSeconds) {
    ShellTestWorld w;
    // Stored before the scene is loaded, because the screen picks its first page from this value.
    w.prefs().SetInt("NewUser", 1);
    w.tw().LoadScene("startup");
    w.tw().Frames(1);
    EXPECT_FALSE(Shown(w, "Startup/PrivacyScreen"));
    EXPECT_TRUE(Shown(w, "Startup/LoadingScreen"));
    EXPECT_FALSE(Shown(w, "Startup/LoadingScreen/BlackImage"));
    w.tw().Seconds(8.9f);
    EXPECT_EQ(w.world().sceneName(), "startup");
    w.tw().Seconds(0.2f);
    EXPECT_EQ(w.world().sceneName(), "home");
    EXPECT_EQ(SceneLoader::CurrentSceneName(), "home");
    // No advertisement was ready in this run, and the wait is nine seconds all the same. The text
    // must match the log message letter for letter.
    EXPECT_TRUE(w.tw().logs().Contains("Splash Intersttial not ready"));
}

TEST(Startup, AnyOtherStoredValueCountsAsNotAccepted) {
    ShellTestWorld w;
    // Only exactly 1 means accepted, so a check for "not zero" would wrongly skip the page.
    w.prefs().SetInt("NewUser", 2);
    w.tw().LoadScene("startup");
    w.tw().Frames(1);
    EXPECT_TRUE(Shown(w, "Startup/PrivacyScreen"));
}

TEST(Presentation, LoadingTextCyclesOnceASecondAndLeavesOtherTextsAlone) {
    ShellTestWorld w;
    engine::GameObject& o = w.world().CreateObject("Text");
    auto& label = o.AddComponent<engine::ui::Text>("Loading");
    o.AddComponent<LoadingText>();
    engine::GameObject& other = w.world().CreateObject("Other");
    // The component recognises the text it may animate, and this one has to come through five
    // seconds unchanged.
    auto& still = other.AddComponent<engine::ui::Text>("Please wait");
    other.AddComponent<LoadingText>();
    std::vector<std::string> seen;
    // Lets the components start before the seconds are counted.
    w.tw().Frames(1);
    // The cycle has four texts, so a fifth second is needed to see it begin again.
    for (int s = 0; s < 5; ++s) {
        w.tw().Seconds(1);
        seen.push_back(label.text);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Loading.", "Loading..", "Loading...", "Loading",
                                              "Loading."}));
    EXPECT_EQ(still.text, "Please wait");
}

TEST(Presentation, SpinnersTurnTheirWayAndRotateRightChangesPace) {
    ShellTestWorld w;
    auto& clockwise = w.world().CreateObject("A").AddComponent<LoadingAnim>();
    clockwise.Speed = 90;
    auto& counter = w.world().CreateObject("B").AddComponent<CircleAnim>();
    counter.Speed = 90;
    auto& wander = w.world().CreateObject("C").AddComponent<RotateRight>();
    w.tw().Frames(1);
    w.tw().Seconds(1);
    // At 90 degrees a second the angle is near 90 after one second. The limit of 80 leaves room
    // for a few frames more or less, and the sign tells the two directions apart.
    EXPECT_GT(clockwise.transform().localRotation, 80.0f);
    EXPECT_LT(counter.transform().localRotation, -80.0f);
    std::set<float> speeds;
    // The pace is random, so the test checks only its range and that more than five different
    // values turn up. The seed is printed so that a failing run can be repeated.
    for (int s = 0; s < 30; ++s) {
        w.tw().Seconds(1);
        EXPECT_GE(wander.Speed, -100.0f);
        EXPECT_LE(wander.Speed, 99.0f);
        EXPECT_GE(wander.waitTime, 1.0f);
        EXPECT_LE(wander.waitTime, 4.0f);
        speeds.insert(wander.Speed);
    }
    EXPECT_GT(speeds.size(), 5u) << "seed " << w.tw().seed();

    // Turning in steps: the angle changes only every step, keeps the smooth turn's pace, and
    // both spinners step in the same frames.
    auto& stepped = w.world().CreateObject("D").AddComponent<CircleAnim>();
    // Twelve degrees a second in steps of a twentieth of a second makes 0.6 degrees a step, and
    // twenty steps in the sixty frames below.
    stepped.Speed = 12;
    stepped.stepSeconds = 1.0f / 20;  // three frames of 60
    auto& steppedWander = w.world().CreateObject("E").AddComponent<RotateRight>();
    steppedWander.stepSeconds = 1.0f / 20;
    w.tw().Frames(1);
    const float start = stepped.transform().localRotation;
    int steps = 0;
    for (int f = 0; f < 60; ++f) {
        const float before = stepped.transform().localRotation;
        const float wanderBefore = steppedWander.transform().localRotation;
        w.tw().Frames(1);
        const bool turned = stepped.transform().localRotation != before;
        steps += turned ? 1 : 0;
        // Checked one way only: in a frame where the first spinner stands still, the other must
        // stand still as well.
        if (!turned) {
            EXPECT_EQ(steppedWander.transform().localRotation, wanderBefore) << "frame " << f;
        }
    }
    EXPECT_EQ(steps, 20);
    // Twelve degrees in the second, less what the step still to come will show.
    EXPECT_NEAR(stepped.transform().localRotation - start, -12.0f, 12.0f / 20);
}

TEST(Presentation, BackKeyHidesThePanelAndShowsItsTargetInTheSameFrame) {
    ShellTestWorld w;
    engine::GameObject& menu = w.world().CreateObject("Menu");
    // Starts hidden, so that only the back key can have shown it.
    menu.SetActive(false);
    engine::GameObject& panel = w.world().CreateObject("Panel");
    panel.AddComponent<BackScript>().targetMenu = &menu;
    w.tw().Frames(1);
    // No frame runs between the key and the checks, so both changes must happen within this call.
    w.world().Back();
    EXPECT_FALSE(panel.activeSelf());
    EXPECT_TRUE(menu.activeSelf());
}

TEST(Presentation, HidePanellUndoesAPause) {
    ShellTestWorld w;
    w.world().clock().SetTimeScale(0);
    engine::GameObject& panel = w.world().CreateObject("Pause");
    auto& hide = panel.AddComponent<HidePanell>();
    w.tw().Frames(1);
    // The panel's mere presence sets time running again. This is checked before Hide is called, so
    // Hide cannot be what did it.
    EXPECT_FLOAT_EQ(w.world().clock().timeScale(), 1.0f);
    hide.Hide();
    EXPECT_FALSE(panel.activeSelf());
}

TEST(SceneLoader, OverlayGoesOnTopAndLeavesWithTheOldScreen) {
    ShellTestWorld w;
    w.tw().LoadScene("home");
    w.tw().Frames(1);
    // Puts up the overlay and records the target, but does not change the screen: "home" stays
    // current until LoadInBackground is called.
    SceneLoader::LoadScene("play", true);
    EXPECT_EQ(SceneLoader::sceneToLoad, "play");
    EXPECT_TRUE(SceneLoader::showad);
    // Taken after the overlay was added. Roots are drawn in this order, so what comes later lies
    // on top.
    const auto roots = w.world().Roots();
    // Without an overlay the loop below would never reach its check and would pass for nothing.
    ASSERT_NE(w.tw().Find("SceneLoader"), nullptr);
    // Drawn above every object of the screen (only objects that survive come later).
    bool afterOverlay = false;
    for (engine::GameObject* r : roots) {
        if (r->name() == "SceneLoader") {
            afterOverlay = true;
        } else if (afterOverlay) {
            // Objects that outlive a screen change may come after the overlay, but nothing
            // belonging to the screen may, or it would show through.
            EXPECT_TRUE(r->persistent()) << r->name();
        }
    }
    EXPECT_EQ(SceneLoader::CurrentSceneName(), "home");
    SceneLoader::LoadInBackground("play");
    w.tw().Frames(2);
    EXPECT_EQ(SceneLoader::CurrentSceneName(), "play");
    EXPECT_EQ(w.tw().Find("SceneLoader"), nullptr);
}

TEST(SceneLoader, AnUnknownScreenLeavesTheCurrentOneUsable) {
    ShellTestWorld w;
    w.tw().LoadScene("home");
    w.tw().Frames(1);
    SceneLoader::LoadScene("nowhere", false);
    SceneLoader::LoadInBackground("nowhere");
    // Gives the failed switch the same two frames a successful one gets in the test above, by
    // which time the overlay has to be gone.
    w.tw().Frames(2);
    EXPECT_EQ(w.world().sceneName(), "home");
    EXPECT_EQ(w.tw().Find("SceneLoader"), nullptr);
    EXPECT_TRUE(w.tw().logs().Contains("no screen named \"nowhere\""));
    // A button of the old screen must still answer, which shows that the failed load left nothing
    // in its way.
    EXPECT_TRUE(w.tw().Tap("Home/Modes/VsComputer"));
}

}  // namespace
}  // namespace game
