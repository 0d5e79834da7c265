/*
 * Moves an object between named poses and plays sprite frames. Each Update picks at most one
 * transition, adds the frame time to the state's time, blends from the pose held on entry towards
 * the state's pose, and hands the result to Apply, the one place here that writes the transform.
 * Enter only records the state, the time and the starting pose, so a change shows when a later
 * Apply runs.
 */
#include "engine/ui/Animator.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/log/Log.h"
#include "engine/ui/Image.h"

namespace engine::ui {

namespace {

float Smooth(float t) {
    // Clamping keeps the pose at its target once the duration is over; the curve starts and ends
    // with no speed: 0.25 gives about 0.16, 0.5 gives 0.5.
    t = Clamp01(t);
    return t * t * (3 - 2 * t);
}

float Mix(float a, float b, float t) {
    return a + (b - a) * t;
}

}  // namespace

AnimatorState& Animator::AddState(const std::string& name) {
    states_.emplace_back();
    states_.back().name = name;
    return states_.back();
}

void Animator::AddTriggerTransition(const std::string& to, const std::string& trigger,
                                    const std::string& from) {
    AnimatorTransition t;
    t.to = to;
    t.from = from;
    t.trigger = trigger;
    transitions_.push_back(std::move(t));
}

void Animator::AddBoolTransition(const std::string& to, const std::string& name, bool value,
                                 const std::string& from) {
    AnimatorTransition t;
    t.to = to;
    t.from = from;
    t.boolName = name;
    t.boolValue = value;
    transitions_.push_back(std::move(t));
}

void Animator::AddIntTransition(const std::string& to, const std::string& name, int value,
                                const std::string& from) {
    AnimatorTransition t;
    t.to = to;
    t.from = from;
    t.intName = name;
    t.intValue = value;
    transitions_.push_back(std::move(t));
}

void Animator::AddTransition(AnimatorTransition transition) {
    transitions_.push_back(std::move(transition));
}

bool Animator::GetBool(const std::string& name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
}

int Animator::GetInteger(const std::string& name) const {
    auto it = ints_.find(name);
    return it == ints_.end() ? 0 : it->second;
}

const AnimatorState* Animator::Find(const std::string& name) const {
    for (const auto& s : states_)
        if (s.name == name) return &s;
    return nullptr;
}

void Animator::EnterDefault() {
    // Update calls this every frame as well, so states added after Start still get their default;
    // once a state is current it does nothing.
    if (current_.empty()) {
        const std::string first =
            !defaultState_.empty() ? defaultState_ : (states_.empty() ? "" : states_.front().name);
        if (const AnimatorState* s = Find(first)) {
            // The default pose holds from the start, without a tween.
            current_ = s->name;
            Pose p{s->scale, s->alpha, s->rotation, s->offset};
            from_ = p;
            Apply(p);
        }
    }
}

void Animator::Play(const std::string& state) {
    if (!Find(state)) {
        log::Warn("animator on '{}' has no state '{}'", gameObject().name(), state);
        return;
    }
    Enter(state);
}

void Animator::Enter(const std::string& name) {
    current_ = name;
    stateTime_ = 0;
    // The blend starts from the pose last applied, so a change in the middle of a tween does not
    // jump.
    from_ = pose_;
}

bool Animator::Holds(const AnimatorTransition& t) const {
    if (!t.from.empty() && t.from != current_) return false;
    // Without this a transition with no condition would hold every frame; a state that moves on by
    // itself uses next instead.
    if (t.trigger.empty() && t.boolName.empty() && t.intName.empty()) return false;
    if (!t.trigger.empty() && !IsTriggerSet(t.trigger)) return false;
    if (!t.boolName.empty() && GetBool(t.boolName) != t.boolValue) return false;
    if (!t.intName.empty() && GetInteger(t.intName) != t.intValue) return false;
    return true;
}

void Animator::Update() {
    EnterDefault();
    // Transitions: at most one a frame, the first that holds. A condition on a bool or int
    // keeps holding, so it moves only when its target is not already the current state.
    for (const auto& t : transitions_) {
        if (!Holds(t)) continue;
        if (!t.trigger.empty()) triggers_.erase(t.trigger);
        // A trigger may enter the current state again, which restarts its time; a bool or int
        // gives way to the transitions after it.
        if (t.to == current_ && t.trigger.empty()) continue;
        if (Find(t.to)) Enter(t.to);
        break;
    }
    const AnimatorState* s = Find(current_);
    if (!s) return;
    stateTime_ += world().clock().deltaTime();
    const float k = s->duration <= 0 ? 1.0f : Smooth(stateTime_ / s->duration);
    Pose p;
    p.scale = {Mix(from_.scale.x, s->scale.x, k), Mix(from_.scale.y, s->scale.y, k)};
    p.alpha = Mix(from_.alpha, s->alpha, k);
    p.rotation = Mix(from_.rotation, s->rotation, k);
    p.offset = {Mix(from_.offset.x, s->offset.x, k), Mix(from_.offset.y, s->offset.y, k)};
    if (poseSteps_.Due(world().clock().time(), poseStepSeconds, poseStepOffset)) Apply(p);

    if (!s->frames.empty()) {
        if (Image* img = gameObject().GetComponent<Image>()) {
            const auto count = static_cast<long>(s->frames.size());
            long index = static_cast<long>(std::floor(stateTime_ * s->framesPerSecond));
            // With 4 frames at 12 a second, 0.5 seconds gives index 6: looping shows frame 2,
            // otherwise the last, 3, stays.
            index = s->loopFrames ? index % count : std::min(index, count - 1);
            img->sprite = s->frames[static_cast<std::size_t>(std::max(0L, index))];
        }
    }
    // With a duration of 0.15 and a hold of 0.5 the next state comes at 0.65 seconds; Enter starts
    // it at 0, so time beyond that is not carried over.
    if (!s->next.empty() && stateTime_ >= std::max(0.0f, s->duration) + s->hold && Find(s->next))
        Enter(s->next);
}

void Animator::Apply(const Pose& pose) {
    Transform& t = transform();
    // The object's own scale: a scale other code wrote since the last pose is taken as the
    // object's new own scale (a pawn shrunk into a stack keeps pulsing at its stack size);
    // otherwise the one known stays, also through a pose of scale 0.
    auto own = [](float now, float base, float applied) {
        // With an own scale of 1 and a pose of 1.15, finding 1.15 keeps 1; finding 0.5 makes 0.5
        // the own scale, and a next pose of 1.2 then writes 0.6.
        return std::abs(now - base * applied) > 1e-4f * std::max(1.0f, std::abs(now)) ? now : base;
    };
    baseScale_.x = own(t.localScale.x, baseScale_.x, applied_.scale.x);
    baseScale_.y = own(t.localScale.y, baseScale_.y, applied_.scale.y);
    t.localScale.x = baseScale_.x * pose.scale.x;
    t.localScale.y = baseScale_.y * pose.scale.y;
    // Only the change since the last pose is added, so movement by other code stays: an offset
    // going from 10 to 14 adds 4.
    t.localRotation += pose.rotation - applied_.rotation;
    t.localPosition.x += pose.offset.x - applied_.offset.x;
    t.localPosition.y += pose.offset.y - applied_.offset.y;
    applied_ = pose;
    pose_ = pose;
}

void Animator::OnDestroy() {
    // Leave the object as it was put, without the animation's pose.
    if (!gameObject().destroyed()) Apply(Pose{});
}

}  // namespace engine::ui
