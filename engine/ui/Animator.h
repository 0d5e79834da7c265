#pragma once

// A small animation controller. It holds named parameters (triggers, bools, ints) and named
// states; each state is a pose (scale, alpha, rotation, offset from where the object is put,
// optionally a run of sprite frames) that the object eases into over the state's duration.
// Transitions pick the next state from the parameters:
//
//   animator.AddState("idle");
//   auto& lit = animator.AddState("highlight");
//   lit.scale = {1.15f, 1.15f};
//   lit.duration = 0.3f;
//   animator.AddTriggerTransition("highlight", "highlight");
//   animator.SetTrigger("highlight");
//
// Each frame, the first transition (in the order added) whose source state matches (empty:
// any) and whose condition holds moves to its target state; a trigger is used up by the
// transition it fires. A state with `next` moves on by itself once its tween and hold are
// over. The pose is applied on top of the object's own transform: the animator adds its
// offset and rotation and multiplies its scale, and removes what it added before applying a
// new pose, so code that moves the object keeps working; a scale written by other code is
// the object's own scale from then on. The alpha fades the object and its
// children. Time is the world's scaled time, so a paused game pauses its animations.

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Steps.h"
#include "engine/ui/Graphic.h"

namespace engine::ui {

struct AnimatorState {
    std::string name;
    Vec2 scale{1, 1};
    float alpha = 1;
    float rotation = 0;  // degrees
    Vec2 offset;
    float duration = 0.15f;  // seconds to ease into the pose
    float hold = 0;          // seconds to stay before `next`
    std::string next;        // state entered when tween and hold are over; empty: stay
    // Sprite frames played on the Image of the object while in this state.
    std::vector<std::string> frames;
    float framesPerSecond = 12;
    bool loopFrames = true;
};

struct AnimatorTransition {
    std::string to;
    std::string from;     // empty: from any state
    std::string trigger;  // fires when this trigger is set (and uses it up)
    std::string boolName;
    bool boolValue = true;
    std::string intName;
    int intValue = 0;
};

class Animator : public Component, public AlphaSource {
 public:
    // Adds a state with a neutral pose and returns it to be set up.
    AnimatorState& AddState(const std::string& name);
    void AddTransition(AnimatorTransition transition);
    // Shorthands: to `to` when the trigger is set / the bool or int has the value; `from`
    // limits it to one source state.
    void AddTriggerTransition(const std::string& to, const std::string& trigger,
                              const std::string& from = "");
    void AddBoolTransition(const std::string& to, const std::string& name, bool value,
                           const std::string& from = "");
    void AddIntTransition(const std::string& to, const std::string& name, int value,
                          const std::string& from = "");
    // The state entered first; the first added unless set.
    void SetDefaultState(const std::string& name) { defaultState_ = name; }
    // With a step, the pose (scale, turn, offset, fade) is shown in steps that far apart
    // (see Steps, also for the offset) for a slow idle movement; states, transitions and
    // frames keep every frame.
    float poseStepSeconds = 0;
    float poseStepOffset = 0;

    void SetTrigger(const std::string& name) { triggers_.insert(name); }
    void ResetTrigger(const std::string& name) { triggers_.erase(name); }
    bool IsTriggerSet(const std::string& name) const { return triggers_.count(name) > 0; }
    void SetBool(const std::string& name, bool value) { bools_[name] = value; }
    bool GetBool(const std::string& name) const;
    void SetInteger(const std::string& name, int value) { ints_[name] = value; }
    int GetInteger(const std::string& name) const;

    // Enters a state at once (its tween still runs); unknown names are logged and ignored.
    void Play(const std::string& state);
    const std::string& currentState() const { return current_; }
    // Seconds spent in the current state.
    float stateTime() const { return stateTime_; }

    // The pose applied now.
    Vec2 scale() const { return pose_.scale; }
    float alpha() const { return pose_.alpha; }
    float rotation() const { return pose_.rotation; }
    Vec2 offset() const { return pose_.offset; }

    float AlphaFactor() const override { return pose_.alpha; }

 protected:
    void Start() override { EnterDefault(); }
    void Update() override;
    void OnDestroy() override;

 private:
    struct Pose {
        Vec2 scale{1, 1};
        float alpha = 1;
        float rotation = 0;
        Vec2 offset;
    };
    const AnimatorState* Find(const std::string& name) const;
    void EnterDefault();
    void Enter(const std::string& name);
    void Apply(const Pose& pose);
    bool Holds(const AnimatorTransition& t) const;

    std::deque<AnimatorState> states_;  // stable addresses for AddState's callers
    std::vector<AnimatorTransition> transitions_;
    std::string defaultState_;
    std::set<std::string> triggers_;
    std::map<std::string, bool> bools_;
    std::map<std::string, int> ints_;
    std::string current_;
    float stateTime_ = 0;
    Pose from_;
    Pose pose_;
    engine::Steps poseSteps_;
    Pose applied_;  // what was added to the transform
    Vec2 baseScale_{1, 1};
};

}  // namespace engine::ui
