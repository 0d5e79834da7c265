/*
 * Runs the object tree frame by frame and takes it apart again without pulling memory from under
 * running handlers. Components move through flags (awoken, enabled, started, dead) that make each
 * callback run at most once per change of state. Destroyed objects and components are marked dead,
 * lose their life token and wait in graveyards, so raw pointers in a list being walked still point
 * at something. Routines and scheduled calls stay in lists of their own and are dropped in passes
 * after their owner is gone.
 */
#include "engine/core/World.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "engine/log/Log.h"

namespace engine {

// Static, so shared by all worlds; ResumeRoutine writes them again from its own clock before it
// resumes a routine.
double detail::RoutineClockHook::scaledNow = 0;
double detail::RoutineClockHook::realNow = 0;
std::int64_t detail::RoutineClockHook::frame = 0;

namespace {
World* gCurrentWorld = nullptr;

// Frame steps are floats summed into a double clock, so "due at 0.3 s after three frames of
// 0.1 s" must not miss by a rounding error and slip a whole frame.
constexpr double kTimeEpsilon = 1e-5;

// Parents come before children. The filter applies to children only: the starting object is
// visited even when it is inactive itself.
template <typename F>
void ForEachInSubtree(GameObject& object, bool onlyActiveSelf, F&& f) {
    f(object);
    // Children may be added or moved by the callback; walk a copy of the list.
    std::vector<GameObject*> kids;
    kids.reserve(object.children().size());
    for (auto& c : object.children()) kids.push_back(c.get());
    for (GameObject* c : kids)
        if (!onlyActiveSelf || c->activeSelf()) ForEachInSubtree(*c, onlyActiveSelf, f);
}
}  // namespace

// --- SceneRegistry

SceneRegistry& SceneRegistry::Instance() {
    static SceneRegistry registry;
    return registry;
}

// Registering a name a second time replaces its builder.
void SceneRegistry::Register(const std::string& name, SceneBuilder builder) {
    builders_[name] = std::move(builder);
}

// The pointer leads into the map, whose entries stay put while other names are added.
const SceneBuilder* SceneRegistry::Find(const std::string& name) const {
    auto it = builders_.find(name);
    return it == builders_.end() ? nullptr : &it->second;
}

std::vector<std::string> SceneRegistry::Names() const {
    std::vector<std::string> names;
    for (auto& [name, builder] : builders_) names.push_back(name);
    return names;
}

// --- World

World::World(std::uint64_t seed)
    : random_(seed),
      sceneRoot_(std::make_unique<GameObject>(*this, "<scene>")),
      persistentRoot_(std::make_unique<GameObject>(*this, "<persistent>")) {
    // The flag keeps DestroyImmediate and hit testing from treating a root as an ordinary object.
    sceneRoot_->hiddenRoot_ = true;
    persistentRoot_->hiddenRoot_ = true;
    persistentRoot_->persistent_ = true;
    gCurrentWorld = this;
}

World::~World() {
    for (auto* root : {sceneRoot_.get(), persistentRoot_.get()}) {
        // DestroyImmediate detaches the object from children_, so the loop needs its own list.
        std::vector<GameObject*> tops;
        for (auto& c : root->children_) tops.push_back(c.get());
        for (GameObject* t : tops) DestroyImmediate(*t);
    }
    // Routine handles may still share a state after the world is gone, so it is marked stopped and
    // its root cleared along with the coroutine frame.
    for (auto& s : routines_) {
        s->stopped = true;
        if (s->root) s->root.destroy();
        s->root = {};
    }
    routines_.clear();
    scheduled_.clear();
    if (gCurrentWorld == this) gCurrentWorld = nullptr;
}

World* World::Current() {
    return gCurrentWorld;
}
void World::SetCurrent(World* world) {
    gCurrentWorld = world;
}

GameObject& World::CreateObject(std::string name) {
    return sceneRoot_->AddChild(std::move(name));
}

void World::Destroy(GameObject& object) {
    if (object.dead_) return;
    if (std::find(pendingDestroy_.begin(), pendingDestroy_.end(), &object) == pendingDestroy_.end())
        pendingDestroy_.push_back(&object);
}

void World::Destroy(Component& component) {
    if (component.dead_) return;
    auto& list = pendingDestroyComponents_;
    if (std::find(list.begin(), list.end(), &component) == list.end()) list.push_back(&component);
}

// Works in passes: OnDisable for the active part of the subtree, then OnDestroy for its
// components, then the objects themselves are marked dead. An OnDestroy handler therefore still
// finds the objects around it not yet marked. Ownership of the whole subtree ends up in the
// graveyard, which keeps the memory until it is cleared.
void World::DestroyImmediate(GameObject& object) {
    if (object.dead_ || object.hiddenRoot_) return;
    if (object.activeInHierarchy()) Deactivate(object);
    ForEachInSubtree(object, false, [this](GameObject& o) {
        for (auto& c : o.components_) {
            if (c->dead_) continue;
            StopRoutinesOf(*c);
            // OnDestroy pairs with Awake: a component that was never woken gets neither.
            if (c->awoken_) c->OnDestroy();
            c->dead_ = true;
            // Expiry of this token is what WeakRef, scheduled calls and back handlers test.
            c->lifeToken_.reset();
        }
    });
    ForEachInSubtree(object, false, [](GameObject& o) {
        o.dead_ = true;
        o.activeInHierarchy_ = false;
        o.lifeToken_.reset();
    });
    graveyard_.push_back(object.DetachFromParent());
}

void World::KillComponent(Component& c) {
    if (c.dead_) return;
    DisableComponent(c);
    StopRoutinesOf(c);
    if (c.awoken_) c.OnDestroy();
    c.dead_ = true;
    c.lifeToken_.reset();
    auto& list = c.gameObject_->components_;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &c; });
    if (it != list.end()) {
        // Moved out before the erase, which would otherwise free the component right here.
        componentGraveyard_.push_back(std::move(*it));
        list.erase(it);
    }
}

void World::DontDestroyOnLoad(GameObject& object) {
    if (object.dead_ || object.persistent_) return;
    if (object.parent()) {
        log::Warn("only top-level objects survive scene changes; moving '{}' to the top",
                  object.name());
    }
    ForEachInSubtree(object, false, [](GameObject& o) { o.persistent_ = true; });
    object.SetParent(persistentRoot_.get(), true);
}

GameObject* World::Find(std::string_view nameOrPath) const {
    const bool isPath = nameOrPath.find('/') != std::string_view::npos;
    // The scene is searched first, so its object wins over a surviving one of the same name.
    for (auto* root : {sceneRoot_.get(), persistentRoot_.get()}) {
        if (isPath) {
            if (auto* o = root->Find(nameOrPath); o && o->activeInHierarchy()) return o;
            continue;
        }
        GameObject* found = nullptr;
        ForEachInSubtree(*root, true, [&](GameObject& o) {
            // The walk cannot be cut short, so the test on found keeps the first match, parents
            // before children. The root is left out so that its own name never matches.
            if (!found && &o != root && o.name() == nameOrPath && !o.dead_) found = &o;
        });
        if (found) return found;
    }
    return nullptr;
}

GameObject* World::FindIncludingInactive(std::string_view nameOrPath) const {
    const bool isPath = nameOrPath.find('/') != std::string_view::npos;
    for (auto* root : {sceneRoot_.get(), persistentRoot_.get()}) {
        if (isPath) {
            if (auto* o = root->Find(nameOrPath)) return o;
            continue;
        }
        if (auto* o = root->FindDeep(nameOrPath)) return o;
    }
    return nullptr;
}

std::vector<GameObject*> World::Roots() const {
    std::vector<GameObject*> out;
    for (auto* root : {sceneRoot_.get(), persistentRoot_.get()})
        for (auto& c : root->children_) out.push_back(c.get());
    return out;
}

World::DeferAwake::DeferAwake(World& world) : world_(world) {
    ++world_.deferDepth_;
}

World::DeferAwake::~DeferAwake() {
    // Only the outermost batch wakes anything: with two nested, the inner one takes the depth from
    // 2 to 1 and returns, the outer one from 1 to 0 and runs the pass.
    if (--world_.deferDepth_ > 0) return;
    // Components added while waking others join the same pass.
    for (std::size_t i = 0; i < world_.pendingAwake_.size(); ++i) {
        Component* c = world_.pendingAwake_[i];
        // A component on an inactive object stays unwoken here; Activate wakes it when the object
        // becomes active.
        if (c->dead_ || c->awoken_ || !c->gameObject_->activeInHierarchy()) continue;
        world_.AwakenComponent(*c);
        // Awake may have disabled the component, destroyed it or deactivated its object, so all
        // three are checked again.
        if (c->enabled_ && !c->dead_ && c->gameObject_->activeInHierarchy())
            world_.EnableComponent(*c);
    }
    world_.pendingAwake_.clear();
}

void World::AwakenComponent(Component& c) {
    if (c.awoken_ || c.dead_) return;
    // Set before the call, so that an Awake which leads back here does not run twice.
    c.awoken_ = true;
    c.Awake();
}

void World::EnableComponent(Component& c) {
    // enabledCalled_ pairs OnEnable with OnDisable: several paths may ask for either, yet a
    // repeated request does nothing until the opposite one has run.
    if (c.enabledCalled_ || !c.awoken_ || c.dead_) return;
    c.enabledCalled_ = true;
    c.OnEnable();
}

void World::DisableComponent(Component& c) {
    if (!c.enabledCalled_) return;
    c.enabledCalled_ = false;
    c.OnDisable();
}

void World::Activate(GameObject& object) {
    ForEachInSubtree(object, true, [this](GameObject& o) {
        if (!o.activeInHierarchy()) return;  // changed by a handler meanwhile
        // Walked by index because a handler may add components and make the vector reallocate; the
        // component itself is held by pointer and does not move.
        for (std::size_t i = 0; i < o.components_.size(); ++i) {
            Component& c = *o.components_[i];
            if (c.dead_) continue;
            if (!c.awoken_) {
                if (deferDepth_ > 0) continue;  // woken when the batch ends
                AwakenComponent(c);
            }
            // Asked again because Awake may have switched the object off.
            if (c.enabled_ && o.activeInHierarchy()) EnableComponent(c);
        }
    });
}

void World::Deactivate(GameObject& object) {
    ForEachInSubtree(object, true, [this](GameObject& o) {
        for (std::size_t i = 0; i < o.components_.size(); ++i) {
            Component& c = *o.components_[i];
            DisableComponent(c);
            // This ends the routines for good; Activate does not start them again.
            StopRoutinesOf(c);
        }
    });
}

// Only sets the flag. A routine may be stopping its own owner, and its frame must not be destroyed
// while it executes, so RunRoutines frees it later.
void World::StopRoutinesOf(Component& c) {
    for (auto& s : routines_)
        if (s->owner == &c) s->stopped = true;
}

// Runs the routine at once up to its first wait, before the caller gets the handle. An invalid
// routine or an inactive owner gives an empty handle.
RoutineHandle World::StartRoutineFor(Component& owner, Routine routine) {
    if (!routine.valid()) return {};
    if (owner.dead_ || !owner.gameObject_->activeInHierarchy()) {
        log::Warn("routine not started: object '{}' is inactive", owner.gameObject_->name());
        return {};
    }
    auto state = std::make_shared<detail::RoutineState>();
    auto handle = routine.Release();
    handle.promise().state = state;
    state->root = handle;
    state->current = handle;
    state->owner = &owner;
    // Listed before the first resume, so that StopRoutinesOf can reach the routine even during its
    // first step.
    routines_.push_back(state);
    ResumeRoutine(state);
    return RoutineHandle(state);
}

void World::ResumeRoutine(const std::shared_ptr<detail::RoutineState>& state) {
    // A coroutine that is already running must not be resumed, hence the check on executing.
    if (state->stopped || state->finished || state->executing) return;
    detail::RoutineClockHook::scaledNow = clock_.time();
    detail::RoutineClockHook::realNow = clock_.unscaledTime();
    detail::RoutineClockHook::frame = clock_.frameCount();
    // The old wait is cleared so that the routine can set a new one; if it sets none, RunRoutines
    // treats it as a wait for the next frame.
    state->kind = detail::WaitKind::None;
    state->predicate = nullptr;
    state->executing = true;
    state->current.resume();
    state->executing = false;
}

void World::RunRoutines(bool endOfFrame) {
    const auto frame = clock_.frameCount();
    const auto batch = routines_;  // routines started meanwhile wait for the next pass
    for (const auto& s : batch) {
        // Checked for each entry because a routine resumed earlier in this batch may have stopped
        // this one.
        if (s->stopped || s->finished || s->executing) continue;
        bool ready = false;
        switch (s->kind) {
            case detail::WaitKind::EndOfFrame:
                ready = endOfFrame;
                break;
            case detail::WaitKind::NextFrame:
            case detail::WaitKind::None:
                // A wait set on frame 10 is over on frame 11 at the earliest, however often this
                // runs in frame 10.
                ready = !endOfFrame && frame > s->setOnFrame;
                break;
            case detail::WaitKind::ScaledUntil:
                // With until at 0.3 and the clock at 0.299995, the tolerance brings the sum to
                // 0.300005 and the routine runs in this frame.
                ready = !endOfFrame && frame > s->setOnFrame &&
                        clock_.time() + kTimeEpsilon >= s->until;
                break;
            case detail::WaitKind::RealUntil:
                ready = !endOfFrame && frame > s->setOnFrame &&
                        clock_.unscaledTime() + kTimeEpsilon >= s->until;
                break;
            case detail::WaitKind::Until:
                ready = !endOfFrame && frame > s->setOnFrame && (!s->predicate || s->predicate());
                break;
        }
        if (ready) ResumeRoutine(s);
    }
    // Free the frames of routines that ended; none of them is executing now.
    std::erase_if(routines_, [](const auto& s) {
        if (!(s->stopped || s->finished) || s->executing) return false;
        if (s->root) s->root.destroy();
        s->root = {};
        // Handles that still share the state see a stopped routine as finished too.
        s->finished = true;
        return true;
    });
}

void World::RunScheduled() {
    const double now = clock_.time();
    struct Due {
        // The id is kept rather than a pointer or index, since the calls below may change
        // scheduled_; each entry is looked up again before it runs.
        double due;
        std::uint64_t id;
    };
    std::vector<Due> due;
    for (auto& s : scheduled_)
        if (s.call && !s.ownerToken.expired() && s.due <= now + kTimeEpsilon)
            due.push_back({s.due, s.id});
    std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
        // Entries due at the same time run in order of id, which makes the order definite although
        // std::sort is not stable.
        return a.due != b.due ? a.due < b.due : a.id < b.id;
    });
    for (const Due& d : due) {
        auto it = std::find_if(scheduled_.begin(), scheduled_.end(),
                               [&](const Scheduled& s) { return s.id == d.id; });
        if (it == scheduled_.end() || !it->call || it->ownerToken.expired()) continue;
        // A copy, because the call may schedule more and so move or free the entry it came from.
        // The iterator is not used after the call for the same reason.
        std::function<void()> call = it->call;
        if (it->repeat >= 0) {
            // Due at 1.0 with a repeat of 0.5: at time 1.2 the next run is at 1.5. At time 3.2
            // that would already be past, so it becomes 3.7 and the missed runs are dropped. The
            // floor keeps a repeat of 0 moving forward.
            it->due += std::max(it->repeat, 1e-4f);
            if (it->due <= now + kTimeEpsilon) it->due = now + std::max(it->repeat, 1e-4f);
        } else {
            it->call = nullptr;
        }
        call();
    }
    std::erase_if(scheduled_, [](const Scheduled& s) { return !s.call || s.ownerToken.expired(); });
}

void World::CollectActive(GameObject& object, std::vector<Component*>& out) const {
    if (!object.activeSelf_ || object.dead_) return;
    for (auto& c : object.components_)
        if (c->enabled_ && !c->dead_) out.push_back(c.get());
    for (auto& ch : object.children_) CollectActive(*ch, out);
}

void World::Tick(float realSeconds, Painter* painter) {
    World* previous = gCurrentWorld;
    gCurrentWorld = this;
    clock_.Advance(realSeconds);
    detail::RoutineClockHook::scaledNow = clock_.time();
    detail::RoutineClockHook::realNow = clock_.unscaledTime();
    detail::RoutineClockHook::frame = clock_.frameCount();

    dispatcher_.RunPending();

    std::vector<Component*> active;
    active.reserve(256);
    CollectActive(*sceneRoot_, active);
    CollectActive(*persistentRoot_, active);
    // All Starts run before the first Update. The state is checked again at each component because
    // an earlier handler may have disabled or destroyed it.
    for (Component* c : active)
        if (!c->started_ && c->awoken_ && c->isActiveAndEnabled()) {
            c->started_ = true;
            c->Start();
        }
    for (Component* c : active)
        if (c->started_ && c->isActiveAndEnabled()) c->Update();

    RunScheduled();
    RunRoutines(false);

    // Collected afresh, since updates, calls and routines may have changed the tree. Components
    // that appeared since then have not started, so they get no LateUpdate yet.
    active.clear();
    CollectActive(*sceneRoot_, active);
    CollectActive(*persistentRoot_, active);
    for (Component* c : active)
        if (c->started_ && c->isActiveAndEnabled()) c->LateUpdate();

    if (painter) Draw(*painter);
    RunRoutines(true);
    FinishFrame();
    // Puts back the world that was current before the frame; if there was none, this one stays
    // current.
    if (previous && previous != this) gCurrentWorld = previous;
}

void World::Draw(Painter& painter) {
    DrawObject(*sceneRoot_, painter);
    DrawObject(*persistentRoot_, painter);
}

// Parents draw before children and siblings in list order, so later ones lie on top. HitTestIn
// walks the opposite way and has to stay in step with this.
void World::DrawObject(GameObject& object, Painter& painter) {
    if (!object.activeSelf_ || object.dead_) return;
    for (auto& c : object.components_)
        if (c->enabled_ && c->awoken_ && !c->dead_) c->Draw(painter);
    for (auto& ch : object.children_) DrawObject(*ch, painter);
}

void World::FinishFrame() {
    // The list is taken out first, so that objects marked by handlers during the loop collect in
    // an empty one for the next frame.
    auto objects = std::move(pendingDestroy_);
    pendingDestroy_.clear();
    for (GameObject* o : objects) {
        // An object destroyed with a parent earlier in this list is already dead; its memory
        // lives in the graveyard until the end of this function, so the check is safe.
        if (!o->dead_) DestroyImmediate(*o);
    }
    auto comps = std::move(pendingDestroyComponents_);
    pendingDestroyComponents_.clear();
    for (Component* c : comps) KillComponent(*c);

    if (hasPendingScene_) {
        // Cleared before the builder runs, so that a LoadScene call made by the builder is kept
        // for the next frame.
        hasPendingScene_ = false;
        ReplaceScene(pendingScene_);
    }
    RunRoutines(true);  // frees frames of routines stopped by the destruction above
    graveyard_.clear();
    componentGraveyard_.clear();
    std::erase_if(scheduled_, [](const Scheduled& s) { return !s.call || s.ownerToken.expired(); });
}

// The last request in a frame wins.
void World::LoadScene(const std::string& name) {
    pendingScene_ = name;
    hasPendingScene_ = true;
}

// Frees the old scene's objects before returning, so plain pointers to them must not be used
// afterwards.
void World::LoadSceneNow(const std::string& name) {
    ReplaceScene(name);
    graveyard_.clear();
    componentGraveyard_.clear();
}

// An unknown name is reported before anything is destroyed, leaving the current scene whole.
// Objects under the persistent root are not touched.
void World::ReplaceScene(const std::string& name) {
    const SceneBuilder* builder = SceneRegistry::Instance().Find(name);
    if (!builder) {
        log::Error("no scene named '{}'; staying on '{}'", name, sceneName_);
        return;
    }
    std::vector<GameObject*> tops;
    for (auto& c : sceneRoot_->children_) tops.push_back(c.get());
    for (GameObject* t : tops) DestroyImmediate(*t);
    sceneName_ = name;
    ++sceneLoads_;
    clock_.MarkLevelLoad();
    // Lives until the function ends, so components wake after the builder has finished, with the
    // new scene name and load count in place.
    DeferAwake batch(*this);
    (*builder)(*this);
}

double World::NextDueTime() const {
    // Stays infinite when nothing is waiting at all.
    double next = std::numeric_limits<double>::infinity();
    for (const auto& s : routines_) {
        if (s->stopped || s->finished) continue;
        switch (s->kind) {
            case detail::WaitKind::ScaledUntil:
                next = std::min(next, s->until);
                break;
            case detail::WaitKind::RealUntil:
                // Turns a real-time wait into scaled time, counting one for one: at scaled 10 and
                // real 12, a wait until real 15 gives 13.
                next = std::min(next, clock_.time() + (s->until - clock_.unscaledTime()));
                break;
            default:
                return -1;
        }
    }
    for (const auto& s : scheduled_)
        if (s.call && !s.ownerToken.expired()) next = std::min(next, s.due);
    return next;
}

GameObject* World::HitTestIn(GameObject& object, Vec2 p) const {
    if (!object.activeSelf_ || object.dead_) return nullptr;
    // Last child first, and children before their parent, so the object drawn on top is hit first.
    for (auto it = object.children_.rbegin(); it != object.children_.rend(); ++it)
        if (GameObject* hit = HitTestIn(**it, p)) return hit;
    if (object.hiddenRoot_) return nullptr;
    for (auto& c : object.components_)
        if (c->isActiveAndEnabled() && c->BlocksPointer() && object.transform_.Contains(p))
            return &object;
    return nullptr;
}

GameObject* World::HitTest(Vec2 canvasPoint) const {
    // Surviving objects are drawn after the scene, so they are tried first.
    GameObject* hit = HitTestIn(*persistentRoot_, canvasPoint);
    if (!hit) hit = HitTestIn(*sceneRoot_, canvasPoint);
    // The event goes to the nearest object, from the hit one upwards, that handles it.
    for (GameObject* o = hit; o && !o->hiddenRoot_; o = o->parent_)
        for (auto& c : o->components_)
            if (c->isActiveAndEnabled() && c->HandlesPointer()) return o;
    return nullptr;
}

void World::PointerDown(Vec2 canvasPoint) {
    GameObject* target = HitTest(canvasPoint);
    pressed_ = target;
    // The target may be destroyed before the release; the token tells PointerUp so without
    // touching the object.
    pressedToken_ = target ? target->LifeToken() : std::weak_ptr<void>{};
    if (!target) return;
    for (std::size_t i = 0; i < target->components_.size(); ++i) {
        Component& c = *target->components_[i];
        if (c.isActiveAndEnabled() && c.HandlesPointer()) c.OnPress();
    }
}

void World::PointerUp(Vec2 canvasPoint) {
    GameObject* target = pressedToken_.expired() ? nullptr : pressed_;
    pressed_ = nullptr;
    pressedToken_.reset();
    if (!target) return;
    for (std::size_t i = 0; i < target->components_.size() && !target->dead_; ++i) {
        Component& c = *target->components_[i];
        if (c.isActiveAndEnabled() && c.HandlesPointer()) c.OnRelease();
    }
    // A tap needs the release to land on the pressed object: dragging off it gives OnRelease but
    // no OnTap.
    if (target->dead_ || HitTest(canvasPoint) != target) return;
    for (std::size_t i = 0; i < target->components_.size() && !target->dead_; ++i) {
        Component& c = *target->components_[i];
        if (c.isActiveAndEnabled() && c.HandlesPointer()) c.OnTap();
    }
}

void World::Tap(Vec2 canvasPoint) {
    PointerDown(canvasPoint);
    PointerUp(canvasPoint);
}

void World::AddBackHandler(Component& owner, BackHandler handler, BackOrder order) {
    backHandlers_.push_back({owner.LifeToken(), &owner, std::move(handler), order});
}

void World::Back() {
    std::erase_if(backHandlers_, [](const BackEntry& e) { return e.token.expired(); });
    // A copy, because a handler may add handlers while the list is being walked.
    const auto handlers = backHandlers_;
    for (BackOrder order : {BackOrder::Panel, BackOrder::Screen}) {
        for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
            if (it->order != order) continue;
            // Tested again here since a handler that returned false may still have destroyed or
            // disabled another one's owner.
            if (it->token.expired() || !it->owner->isActiveAndEnabled()) continue;
            if (it->handler()) return;
        }
    }
}

}  // namespace engine
