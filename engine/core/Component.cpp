/*
 * Connects a component to its world: most calls here reach the World through the owning object, so
 * the component must be attached to one first. Scheduled calls live in a single list shared by all
 * components and are told apart by owner. Routines are likewise started and stopped through the
 * world.
 */
#include "engine/core/Component.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/log/Log.h"

namespace engine {

Transform& Component::transform() const {
    return gameObject_->transform();
}
World& Component::world() const {
    return gameObject_->world();
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && !dead_ && gameObject_->activeInHierarchy();
}

void Component::SetEnabled(bool value) {
    if (enabled_ == value || dead_) return;
    enabled_ = value;
    // Before Awake only the flag is recorded, and no enable or disable handler is triggered.
    if (!awoken_) return;
    if (value && gameObject_->activeInHierarchy()) world().EnableComponent(*this);
    if (!value) world().DisableComponent(*this);
}

void Component::Invoke(const std::string& name, float delaySeconds, std::function<void()> call) {
    // The repeat interval of -1 marks a call that runs once.
    InvokeRepeating(name, delaySeconds, -1, std::move(call));
}

void Component::InvokeRepeating(const std::string& name, float delaySeconds, float repeatSeconds,
                                std::function<void()> call) {
    World& w = world();
    // The due time is absolute and in scaled time: at time 12 a delay of 3 is due at 15, and a
    // pause puts it off. A negative delay counts as 0.
    w.scheduled_.push_back({this, lifeToken_, name, w.clock_.time() + std::max(0.0f, delaySeconds),
                            repeatSeconds, std::move(call), w.nextScheduledId_++});
}

void Component::CancelInvoke(const std::string& name) {
    auto& list = world().scheduled_;
    // Entries are emptied, not erased, so the list does not shift if a scheduled call cancels
    // others. IsInvoking therefore also tests the call.
    for (auto& s : list)
        if (s.owner == this && s.name == name) s.call = nullptr;
}

void Component::CancelInvoke() {
    for (auto& s : world().scheduled_)
        if (s.owner == this) s.call = nullptr;
}

bool Component::IsInvoking(const std::string& name) const {
    const auto& list = gameObject_->world().scheduled_;
    return std::any_of(list.begin(), list.end(),
                       [&](const auto& s) { return s.owner == this && s.call && s.name == name; });
}

bool Component::IsInvoking() const {
    const auto& list = gameObject_->world().scheduled_;
    return std::any_of(list.begin(), list.end(),
                       [&](const auto& s) { return s.owner == this && s.call; });
}

RoutineHandle Component::StartRoutine(Routine routine) {
    return world().StartRoutineFor(*this, std::move(routine));
}

void Component::StopRoutine(const RoutineHandle& handle) {
    // A handle without state, or one owned by another component, is ignored.
    if (auto s = handle.state(); s && s->owner == this) s->stopped = true;
}

void Component::StopAllRoutines() {
    world().StopRoutinesOf(*this);
}

void Routine::promise_type::unhandled_exception() {
    try {
        // Rethrows the exception in flight so that its type can be told apart below.
        throw;
    } catch (const std::exception& e) {
        log::Error("routine stopped by an exception: {}", e.what());
    } catch (...) {
        log::Error("routine stopped by an unknown exception");
    }
    // The routine chain ends here; the routine that awaited this one is not resumed.
    continuation = {};
    if (state) state->stopped = true;
}

}  // namespace engine
