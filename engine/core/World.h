#pragma once

// The world: the object tree of the current scene plus the objects that survive scene
// changes, the clock, scheduled calls and routines, the random source and the main-thread
// dispatcher. One frame:
//   1. the clock advances; queued main-thread work runs
//   2. Start for components that have not started
//   3. Update
//   4. scheduled calls that are due, then routines whose wait is over
//   5. LateUpdate
//   6. drawing (when a painter is given)
//   7. end-of-frame routines, then objects marked for destruction are destroyed, then a
//      requested scene replaces the current one

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Clock.h"
#include "engine/core/Dispatcher.h"
#include "engine/core/GameObject.h"
#include "engine/core/Random.h"

namespace engine {

class World;
using SceneBuilder = std::function<void(World&)>;

// Named scene builders, registered once at start-up by the game.
class SceneRegistry {
 public:
    static SceneRegistry& Instance();
    void Register(const std::string& name, SceneBuilder builder);
    const SceneBuilder* Find(const std::string& name) const;
    std::vector<std::string> Names() const;

 private:
    std::map<std::string, SceneBuilder> builders_;
};

class World {
 public:
    explicit World(std::uint64_t seed = std::random_device{}());
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The world the game code runs in; set by whoever owns the running world.
    static World* Current();
    static void SetCurrent(World* world);

    Clock& clock() { return clock_; }
    const Clock& clock() const { return clock_; }
    Random& random() { return random_; }
    Dispatcher& dispatcher() { return dispatcher_; }

    // --- objects
    // Creates a top-level object of the current scene, last in drawing order.
    GameObject& CreateObject(std::string name);
    // Marks an object to be destroyed at the end of the frame.
    void Destroy(GameObject& object);
    void Destroy(Component& component);
    // Destroys at once: OnDisable and OnDestroy run now; memory is freed at frame end.
    void DestroyImmediate(GameObject& object);
    // Keeps a top-level object (and its children) alive across scene changes.
    void DontDestroyOnLoad(GameObject& object);
    // Finds an active object by name anywhere, or by path from a top-level object when
    // the text contains "/".
    GameObject* Find(std::string_view nameOrPath) const;
    GameObject* FindIncludingInactive(std::string_view nameOrPath) const;
    template <typename T>
    T* FindObjectOfType() const {
        if (T* t = sceneRoot_->GetComponentInChildren<T>(false)) return t;
        return persistentRoot_->GetComponentInChildren<T>(false);
    }
    // Top-level objects in drawing order: the scene's, then the surviving ones.
    std::vector<GameObject*> Roots() const;

    // While a DeferAwake lives, new components wait for Awake/OnEnable until it ends, so
    // that the code building a group of objects can wire them first. Scene builders run
    // inside one.
    class DeferAwake {
     public:
        explicit DeferAwake(World& world);
        ~DeferAwake();
        DeferAwake(const DeferAwake&) = delete;
        DeferAwake& operator=(const DeferAwake&) = delete;

     private:
        World& world_;
    };

    // --- scenes
    // Replaces the current scene at the end of the frame.
    void LoadScene(const std::string& name);
    // Builds a scene now, replacing the current one (used at start-up and by tests).
    void LoadSceneNow(const std::string& name);
    const std::string& sceneName() const { return sceneName_; }
    // How many scenes this world has loaded.
    std::uint64_t sceneLoads() const { return sceneLoads_; }

    // --- frames
    // Runs one frame of `realSeconds`; draws through `painter` when given.
    void Tick(float realSeconds, Painter* painter = nullptr);
    // Draws the active tree in drawing order.
    void Draw(Painter& painter);
    // Earliest scaled time at which a scheduled call or timed routine is due, or a negative
    // value when something waits for a frame or a condition (nothing to skip over).
    double NextDueTime() const;

    // --- pointer input, in canvas units
    void PointerDown(Vec2 canvasPoint);
    void PointerUp(Vec2 canvasPoint);
    // A press and release at the same point.
    void Tap(Vec2 canvasPoint);
    // The topmost object under the point that takes pointer events, or null.
    GameObject* HitTest(Vec2 canvasPoint) const;
    // Back key (Escape on desktop); handlers are called newest first until one returns true,
    // those of panels before those of whole screens, so an open panel closes before the
    // screen acts on the key. A handler whose owner is not active and enabled is skipped.
    using BackHandler = std::function<bool()>;
    enum class BackOrder { Panel, Screen };
    void AddBackHandler(Component& owner, BackHandler handler, BackOrder order = BackOrder::Panel);
    void Back();

 private:
    friend class Component;
    friend class GameObject;

    struct Scheduled {
        Component* owner;
        std::weak_ptr<void> ownerToken;
        std::string name;
        double due;
        float repeat;  // < 0: once
        std::function<void()> call;
        std::uint64_t id;
    };
    struct BackEntry {
        std::weak_ptr<void> token;
        Component* owner;
        BackHandler handler;
        BackOrder order;
    };

    void AwakenTree(GameObject& object);
    void AwakenComponent(Component& c);
    void Activate(GameObject& object);    // object now active in hierarchy
    void Deactivate(GameObject& object);  // object no longer active in hierarchy
    void EnableComponent(Component& c);
    void DisableComponent(Component& c);
    void KillComponent(Component& c);
    void KillObject(GameObject& object);
    void StopRoutinesOf(Component& c);
    void RunStarts();
    void RunScheduled();
    void RunRoutines(bool endOfFrame);
    void ResumeRoutine(const std::shared_ptr<detail::RoutineState>& state);
    void FinishFrame();
    void ReplaceScene(const std::string& name);
    void CollectActive(GameObject& object, std::vector<Component*>& out) const;
    GameObject* HitTestIn(GameObject& object, Vec2 p) const;
    void DrawObject(GameObject& object, Painter& painter);
    RoutineHandle StartRoutineFor(Component& owner, Routine routine);

    Clock clock_;
    Random random_;
    Dispatcher dispatcher_;
    std::unique_ptr<GameObject> sceneRoot_;
    std::unique_ptr<GameObject> persistentRoot_;
    std::vector<std::unique_ptr<GameObject>> graveyard_;
    std::vector<std::unique_ptr<Component>> componentGraveyard_;
    std::vector<GameObject*> pendingDestroy_;
    std::vector<Component*> pendingDestroyComponents_;
    std::vector<Component*> pendingAwake_;
    int deferDepth_ = 0;
    std::vector<Scheduled> scheduled_;
    std::uint64_t nextScheduledId_ = 1;
    std::vector<std::shared_ptr<detail::RoutineState>> routines_;
    std::string sceneName_;
    std::uint64_t sceneLoads_ = 0;
    std::string pendingScene_;
    bool hasPendingScene_ = false;
    GameObject* pressed_ = nullptr;
    std::weak_ptr<void> pressedToken_;
    std::vector<BackEntry> backHandlers_;
};

}  // namespace engine
