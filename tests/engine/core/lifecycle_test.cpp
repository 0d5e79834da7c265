/*
 * Pins down when components are awoken, enabled, started, updated and destroyed, and how objects
 * are found and reparented. Recorder components write their callbacks to a journal while TestWorld
 * steps whole frames, so an expected journal fixes both the calls and their order. Tests clear the
 * journal after setup to look at later events alone.
 */
#include <gtest/gtest.h>

#include "Recorder.h"
#include "engine/core/WeakRef.h"
#include "engine/testing/TestWorld.h"

using engine::testing::TestWorld;
using Journal = std::vector<std::string>;

TEST(Lifecycle, HandlersRunInOrderAcrossFramesAndActivationChanges) {
    Journal j;  // outlives the world, whose teardown still reports
    TestWorld t;
    auto& obj = t.world().CreateObject("A");
    obj.AddComponent<Recorder>(j, "a");
    // Awake and OnEnable run inside AddComponent, before any frame; Start waits for the first
    // frame and comes just ahead of the first Update.
    EXPECT_EQ(j, (Journal{"a.Awake", "a.OnEnable"}));

    t.Frames(2);
    EXPECT_EQ(j, (Journal{"a.Awake", "a.OnEnable", "a.Start", "a.Update", "a.Update"}));

    j.clear();
    obj.SetActive(false);
    // This frame leaves no entry, since an inactive object gets no Update.
    t.Frames(1);
    obj.SetActive(true);
    t.Frames(1);
    // Start runs once in a component's life; re-activation only re-enables.
    EXPECT_EQ(j, (Journal{"a.OnDisable", "a.OnEnable", "a.Update"}));
}

TEST(Lifecycle, ParentActivationReachesOnlyChildrenActiveThemselves) {
    Journal j;  // outlives the world, whose teardown still reports
    TestWorld t;
    auto& parent = t.world().CreateObject("P");
    auto& on = parent.AddChild("On");
    auto& off = parent.AddChild("Off");
    off.SetActive(false);
    on.AddComponent<Recorder>(j, "on");
    off.AddComponent<Recorder>(j, "off");
    EXPECT_EQ(j, (Journal{"on.Awake", "on.OnEnable"}));  // inactive: not even awoken

    j.clear();
    // Switching the parent off changes the child's state in the hierarchy but not its own flag,
    // which is how the child knows to come back with the parent.
    parent.SetActive(false);
    EXPECT_FALSE(on.activeInHierarchy());
    EXPECT_TRUE(on.activeSelf());
    parent.SetActive(true);
    off.SetActive(true);
    // "Off" is missing from the parent's round trip and is awoken only once its own flag is set.
    EXPECT_EQ(j, (Journal{"on.OnDisable", "on.OnEnable", "off.Awake", "off.OnEnable"}));
}

TEST(Lifecycle, DisabledComponentGetsNoStartOrUpdateUntilEnabled) {
    Journal j;  // outlives the world, whose teardown still reports
    TestWorld t;
    auto& rec = t.world().CreateObject("A").AddComponent<Recorder>(j, "a");
    // AddComponent has already awoken and enabled the component, so disabling it adds an
    // OnDisable. Start is postponed, not lost: it runs in the first enabled frame.
    rec.SetEnabled(false);
    t.Frames(2);
    EXPECT_EQ(j, (Journal{"a.Awake", "a.OnEnable", "a.OnDisable"}));
    j.clear();
    rec.SetEnabled(true);
    t.Frames(1);
    EXPECT_EQ(j, (Journal{"a.OnEnable", "a.Start", "a.Update"}));
}

TEST(Lifecycle, DeferredBatchWiresBeforeAwake) {
    struct Needy : engine::Component {
        engine::GameObject* target = nullptr;
        bool sawTarget = false;
        void Awake() override { sawTarget = target != nullptr; }
    };
    TestWorld t;
    Needy* needy = nullptr;
    {
        // Holds Awake back until the end of this block. Without it Awake would run inside
        // AddComponent, before target is set, and see null.
        engine::World::DeferAwake batch(t.world());
        needy = &t.world().CreateObject("N").AddComponent<Needy>();
        needy->target = &t.world().CreateObject("T");
    }
    EXPECT_TRUE(needy->sawTarget);
}

TEST(Lifecycle, DestroyTakesEffectAtEndOfFrameAndClearsReferences) {
    struct Killer : engine::Component {
        engine::GameObject* victim = nullptr;
        bool victimStillThere = false;
        void Update() override {
            if (!victim) return;
            world().Destroy(*victim);
            victimStillThere = world().Find("Victim") != nullptr;
            // Cleared because the object is gone after this frame; another Update would otherwise
            // pass a dangling reference to Destroy.
            victim = nullptr;
        }
    };
    Journal j;  // outlives the world, whose teardown still reports
    TestWorld t;
    auto& victim = t.world().CreateObject("Victim");
    victim.AddComponent<Recorder>(j, "v");
    victim.AddChild("Child").AddComponent<Recorder>(j, "c");
    engine::WeakRef<engine::GameObject> ref(&victim);
    auto& killer = t.world().CreateObject("Killer").AddComponent<Killer>();
    killer.victim = &victim;
    j.clear();

    // The journal shows the whole subtree disabled first and then destroyed, parent before child
    // in both passes.
    t.Frames(1);
    EXPECT_TRUE(killer.victimStillThere);
    EXPECT_EQ(t.world().Find("Victim"), nullptr);
    // The weak reference empties itself, while the plain reference victim dangles from here on.
    EXPECT_FALSE(ref);
    // Start and Update of this frame ran before the destruction at its end.
    EXPECT_EQ(j, (Journal{"v.Start", "c.Start", "v.Update", "c.Update", "v.OnDisable",
                          "c.OnDisable", "v.OnDestroy", "c.OnDestroy"}));
}

TEST(Lifecycle, FindByNameAndPathAndDrawingOrder) {
    TestWorld t;
    auto& canvas = t.world().CreateObject("Canvas");
    auto& a = canvas.AddChild("A");
    auto& b = canvas.AddChild("B");
    a.AddChild("Leaf");
    // A path with slashes names each level, while a bare name is found at any depth.
    EXPECT_EQ(t.Find("Canvas/A/Leaf"), a.child(0));
    EXPECT_EQ(t.Find("Leaf"), a.child(0));
    EXPECT_EQ(t.Find("Canvas/Missing"), nullptr);
    EXPECT_EQ(a.child(0)->Path(), "Canvas/A/Leaf");

    // The children go from A, B to B, A.
    a.SetAsLastSibling();
    EXPECT_EQ(canvas.child(0), &b);
    EXPECT_EQ(canvas.child(1), &a);
    a.SetActive(false);
    // Leaf is active itself, but its inactive parent hides it from Find.
    EXPECT_EQ(t.Find("Leaf"), nullptr);
    EXPECT_NE(t.world().FindIncludingInactive("Leaf"), nullptr);
}

TEST(Lifecycle, ReparentingKeepsWorldPosition) {
    TestWorld t;
    auto& p = t.world().CreateObject("P");
    p.transform().localPosition = {100, 200};
    p.transform().localScale = {2, 2, 1};
    auto& c = t.world().CreateObject("C");
    c.transform().localPosition = {300, 400};
    c.SetParent(&p);
    EXPECT_EQ(c.transform().position(), (engine::Vec3{300, 400}));
    // The parent's offset and scale are taken out: (300 - 100) / 2 = 100 and (400 - 200) / 2 =
    // 100.
    EXPECT_EQ(c.transform().localPosition, (engine::Vec3{100, 100}));
    EXPECT_EQ(c.parent(), &p);
    c.SetParent(nullptr);
    EXPECT_EQ(c.parent(), nullptr);
    EXPECT_EQ(c.transform().position(), (engine::Vec3{300, 400}));
}
