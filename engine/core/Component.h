#pragma once

// A behaviour attached to a GameObject. The world calls its handlers:
//   Awake      once, when its object is first active in the hierarchy (for objects built
//              by a scene or a DeferAwake batch: after the whole batch is wired)
//   OnEnable   each time it becomes enabled and its object active
//   Start      once, before its first Update, if it is enabled then
//   Update     each frame while enabled and active
//   LateUpdate each frame after every Update, scheduled call and routine
//   OnDisable  each time it stops being enabled and active (also before destruction)
//   OnDestroy  once, when it or its object is destroyed (only if it was awoken)
//   OnPress / OnRelease / OnTap   pointer events routed to its object
//   Draw       each frame while enabled and active, in drawing order

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Painter.h"
#include "engine/core/Routine.h"

namespace engine {

class GameObject;
class World;
class Transform;

class Component {
 public:
    Component() = default;
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    GameObject& gameObject() const { return *gameObject_; }
    Transform& transform() const;
    World& world() const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool value);
    // Enabled and its object active in the hierarchy.
    bool isActiveAndEnabled() const;

    // Scheduled calls by name, in scaled time. They keep running while the component is
    // disabled or its object inactive, and die with the component.
    void Invoke(const std::string& name, float delaySeconds, std::function<void()> call);
    void InvokeRepeating(const std::string& name, float delaySeconds, float repeatSeconds,
                         std::function<void()> call);
    void CancelInvoke(const std::string& name);
    void CancelInvoke();  // every scheduled call of this component
    bool IsInvoking(const std::string& name) const;
    bool IsInvoking() const;

    // Starts a routine owned by this component; it runs at once up to its first wait.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(const RoutineHandle& handle);
    void StopAllRoutines();

    // True when this component wants pointer events (its object becomes a tap target).
    virtual bool HandlesPointer() const { return false; }
    // True when this component stops pointer events from reaching objects drawn below it,
    // as a picture with hit testing on does.
    virtual bool BlocksPointer() const { return HandlesPointer(); }

    std::shared_ptr<void> LifeToken() const { return lifeToken_; }

 protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnPress() {}
    virtual void OnRelease() {}
    virtual void OnTap() {}
    virtual void Draw(Painter&) {}

 private:
    friend class GameObject;
    friend class World;

    GameObject* gameObject_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enabledCalled_ = false;  // OnEnable has run without a matching OnDisable
    bool dead_ = false;
    std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
};

}  // namespace engine
