/*
 * Covers scene changes, pointer taps and the back key. Scene loads and their effects are watched
 * through a journal shared by the registered scenes, whereas the pointer tests keep a local one.
 * Taps run through overlapping squares to show which object blocks the pointer and which one
 * handles it. The back key tests register handlers on components and note which of them took the
 * key.
 */
#include <gtest/gtest.h>

#include "Recorder.h"
#include "engine/testing/TestWorld.h"

using engine::testing::TestWorld;
using Journal = std::vector<std::string>;

namespace {

// At namespace scope because the scene builders stay in the process-wide registry after a test
// ends, so they must not refer to a test's local. Worlds also write here during teardown, so a
// test that reads it clears it first.
Journal gJournal;

void RegisterScenes() {
    auto& reg = engine::SceneRegistry::Instance();
    reg.Register("first", [](engine::World& w) {
        w.CreateObject("Board").AddComponent<Recorder>(gJournal, "board");
        auto& keeper = w.CreateObject("Keeper");
        keeper.AddComponent<Recorder>(gJournal, "keeper");
        // Only the keeper is exempt from the teardown that a scene load brings; the board goes
        // with its scene.
        w.DontDestroyOnLoad(keeper);
    });
    reg.Register("second", [](engine::World& w) {
        w.CreateObject("Menu").AddComponent<Recorder>(gJournal, "menu");
    });
}

// Lives in the scene it replaces, so it reports through a flag outside itself.
struct SceneSwitcher : engine::Component {
    explicit SceneSwitcher(bool& seen) : seenAfterRequest(seen) {}
    bool& seenAfterRequest;
    void Update() override {
        if (world().sceneName() != "first") return;
        world().LoadScene("second");
        // LoadScene only files a request, so the old scene can still be found until the frame
        // ends.
        seenAfterRequest = world().Find("Board") != nullptr;
    }
};

}  // namespace

TEST(Scenes, LoadReplacesTheSceneAtFrameEndAndKeepsSurvivors) {
    RegisterScenes();
    gJournal.clear();
    TestWorld t;
    t.LoadScene("first");
    EXPECT_EQ(t.world().sceneName(), "first");
    // Both objects of the batch are wired before any Awake.
    EXPECT_EQ(gJournal,
              (Journal{"board.Awake", "board.OnEnable", "keeper.Awake", "keeper.OnEnable"}));

    bool seenAfterRequest = false;
    t.world().CreateObject("S").AddComponent<SceneSwitcher>(seenAfterRequest);
    t.Frames(1);
    EXPECT_TRUE(seenAfterRequest);
    // An object added by hand after the load belongs to the current scene as well and is destroyed
    // with it.
    EXPECT_EQ(t.Find("S"), nullptr);
    EXPECT_EQ(t.world().sceneName(), "second");
    EXPECT_EQ(t.Find("Board"), nullptr);
    EXPECT_NE(t.Find("Keeper"), nullptr);
    EXPECT_NE(t.Find("Menu"), nullptr);
    // The swap happens at the very end of the frame, so no time has passed in the new scene yet.
    EXPECT_NEAR(t.clock().timeSinceLevelLoad(), 0.0, 1e-9);

    t.Frames(1);
    // The survivor keeps its started state; the new scene's object starts fresh.
    EXPECT_EQ(std::count(gJournal.begin(), gJournal.end(), "keeper.Start"), 1);
    // "Menu" was created at the end of the previous frame, so its Start comes only in this one.
    EXPECT_EQ(std::count(gJournal.begin(), gJournal.end(), "menu.Start"), 1);
    EXPECT_EQ(std::count(gJournal.begin(), gJournal.end(), "board.OnDestroy"), 1);
}

TEST(Scenes, UnknownSceneKeepsTheCurrentOneAndSaysSo) {
    RegisterScenes();
    TestWorld t;
    t.LoadScene("second");
    // The request itself does not fail; the name is looked up when the frame ends, and the log
    // then names it.
    t.world().LoadScene("nowhere");
    t.Frames(1);
    EXPECT_EQ(t.world().sceneName(), "second");
    EXPECT_TRUE(t.logs().Contains("nowhere"));
}

namespace {

// Stops the pointer without handling it, and also serves as a plain component to hang back
// handlers on.
struct Blocker : engine::Component {
    bool BlocksPointer() const override { return true; }
};

// The position is the centre of the square, relative to the parent if there is one: a size of 60
// at 100 spans 70 to 130.
engine::GameObject& Square(engine::World& w, engine::GameObject* parent, const char* name,
                           engine::Vec2 at, engine::Vec2 size) {
    auto& o = parent ? parent->AddChild(name) : w.CreateObject(name);
    o.transform().localPosition = at;
    o.transform().size = size;
    return o;
}

}  // namespace

TEST(Pointer, TapGoesToTheTopmostActiveTargetAndBubblesToItsHandler) {
    Journal j;  // outlives the world, whose teardown still reports
    TestWorld t;
    auto& w = t.world();
    auto& below = Square(w, nullptr, "Below", {100, 100}, {100, 100});
    auto& rb = below.AddComponent<Recorder>(j, "below");
    rb.pointer = true;
    // Created after "Below", so it lies on top where the two overlap.
    auto& button = Square(w, nullptr, "Button", {100, 100}, {60, 60});
    auto& rbtn = button.AddComponent<Recorder>(j, "button");
    rbtn.pointer = true;
    // A label drawn over the button blocks the ray but has no handler: the button gets it.
    auto& label = Square(w, &button, "Label", {0, 0}, {40, 40});
    label.AddComponent<Blocker>();
    j.clear();

    t.TapAt({100, 100});
    EXPECT_EQ(j, (Journal{"button.OnPress", "button.OnRelease", "button.OnTap"}));

    j.clear();
    // The button ends at 130 and the square below at 150, so 140 misses the first and hits the
    // second.
    t.TapAt({140, 140});  // outside the button, inside the square below
    EXPECT_EQ(j, (Journal{"below.OnPress", "below.OnRelease", "below.OnTap"}));

    j.clear();
    button.SetActive(false);
    t.TapAt({100, 100});
    EXPECT_EQ(j, (Journal{"button.OnDisable", "below.OnPress", "below.OnRelease", "below.OnTap"}));
}

TEST(Pointer, ReleaseOutsideThePressedTargetIsNoTap) {
    Journal j;  // outlives the world, whose teardown still reports
    TestWorld t;
    auto& o = Square(t.world(), nullptr, "B", {50, 50}, {20, 20});
    o.AddComponent<Recorder>(j, "b").pointer = true;
    j.clear();
    t.world().PointerDown({50, 50});
    // The pressed target hears of the release even though the pointer is far outside its 40 to 60
    // span; only the tap is withheld.
    t.world().PointerUp({300, 300});
    EXPECT_EQ(j, (Journal{"b.OnPress", "b.OnRelease"}));
}

TEST(Pointer, ModalBlockerStopsTapsToWhatIsBelow) {
    Journal j;  // outlives the world, whose teardown still reports
    TestWorld t;
    auto& o = Square(t.world(), nullptr, "B", {50, 50}, {20, 20});
    o.AddComponent<Recorder>(j, "b").pointer = true;
    // Centred at (360, 640), it covers x from 0 to 720 and y from 0 to 1280, including the square
    // under test.
    auto& modal = Square(t.world(), nullptr, "Modal", {360, 640}, {720, 1280});
    modal.AddComponent<Blocker>();
    j.clear();
    t.TapAt({50, 50});
    // The blocker has no handler and no parent to pass the tap to, so the tap is dropped instead
    // of falling through.
    EXPECT_TRUE(j.empty());
    modal.SetActive(false);
    t.TapAt({50, 50});
    EXPECT_EQ(j.back(), "b.OnTap");
}

TEST(BackKey, NewestActiveHandlerTakesItFirst) {
    TestWorld t;
    std::vector<std::string> got;
    auto& a = t.world().CreateObject("A").AddComponent<Blocker>();
    auto& bObj = t.world().CreateObject("B");
    auto& b = bObj.AddComponent<Blocker>();
    // The component ties the handler to an object, whose active state decides whether it is asked.
    // Returning true means the key is taken and no further handler runs.
    t.world().AddBackHandler(a, [&] {
        got.push_back("a");
        return true;
    });
    t.world().AddBackHandler(b, [&] {
        got.push_back("b");
        return true;
    });
    t.world().Back();
    // With B inactive the second press falls to the older handler of A.
    bObj.SetActive(false);
    t.world().Back();
    EXPECT_EQ(got, (std::vector<std::string>{"b", "a"}));
}

// A screen's handler, though added after a panel's, acts only when no panel took the key.
TEST(BackKey, PanelsTakeItBeforeTheScreen) {
    TestWorld t;
    std::vector<std::string> got;
    auto& panelObj = t.world().CreateObject("Panel");
    auto& panel = panelObj.AddComponent<Blocker>();
    auto& screen = t.world().CreateObject("Screen").AddComponent<Blocker>();
    t.world().AddBackHandler(panel, [&] {
        got.push_back("panel");
        // The panel closes itself on the first press, which leaves the second to the screen.
        panelObj.SetActive(false);
        return true;
    });
    t.world().AddBackHandler(
        screen,
        [&] {
            got.push_back("screen");
            return true;
        },
        engine::World::BackOrder::Screen);
    t.world().Back();
    t.world().Back();
    EXPECT_EQ(got, (std::vector<std::string>{"panel", "screen"}));
}
