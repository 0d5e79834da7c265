#pragma once

// An object of the scene tree: a name, an active flag, a transform, ordered children
// (child order is drawing order) and components.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"

namespace engine {

class World;
class GameObject;

// Position, rotation and scale relative to the parent, plus a size and pivot for
// rectangle-shaped objects (pictures, texts, buttons). Positions are of the pivot point.
class Transform {
 public:
    Vec3 localPosition;
    float localRotation = 0;  // degrees, clockwise on screen
    Vec3 localScale{1, 1, 1};
    Vec2 size;               // canvas units, before scale
    Vec2 pivot{0.5f, 0.5f};  // 0..1 within the size; (0.5, 0.5) is the centre

    Vec3 position() const;  // in canvas units
    void SetPosition(Vec3 world);
    float rotation() const;  // in canvas space
    void SetRotation(float worldDegrees);
    Vec3 lossyScale() const;
    // Centre of the rectangle in canvas units and its scaled size.
    Vec2 WorldCenter() const;
    Vec2 WorldSize() const;
    // Whether a canvas point falls inside the (rotated, scaled) rectangle.
    bool Contains(Vec2 canvasPoint) const;

    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;

    GameObject& gameObject() const { return *owner_; }

 private:
    friend class GameObject;
    GameObject* owner_ = nullptr;
};

class GameObject {
 public:
    GameObject(World& world, std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    World& world() const { return *world_; }
    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    bool activeSelf() const { return activeSelf_; }
    // Own flag and every parent's; kept up to date on every change, so reading it is cheap.
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);

    // --- hierarchy
    // The parent object, or null for a top-level object.
    GameObject* parent() const { return parent_ && !parent_->hiddenRoot_ ? parent_ : nullptr; }
    const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }
    std::size_t childCount() const { return children_.size(); }
    GameObject* child(std::size_t index) const;
    // Creates a child object, last in drawing order.
    GameObject& AddChild(std::string name);
    // Moves this object under another parent (null: to the scene's roots), last in order.
    // With keepWorldPosition the object stays where it is on screen.
    void SetParent(GameObject* newParent, bool keepWorldPosition = true);
    void SetAsLastSibling();
    void SetAsFirstSibling();
    void SetSiblingIndex(std::size_t index);
    std::size_t GetSiblingIndex() const;
    // Finds a descendant by a "/"-separated path of names, relative to this object.
    GameObject* Find(std::string_view path) const;
    // Finds the first descendant (depth first, in order) with this name.
    GameObject* FindDeep(std::string_view name) const;
    // Path from the root, e.g. "Canvas/Panel/Button".
    std::string Path() const;

    // --- components
    template <typename T, typename... Args>
    T& AddComponent(Args&&... args) {
        auto made = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *made;
        Attach(std::move(made));
        return ref;
    }
    template <typename T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (!c->dead_)
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (auto* t = GetComponent<T>()) return t;
        for (auto& ch : children_) {
            if (!includeInactive && !ch->activeSelf_) continue;
            if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
        }
        return nullptr;
    }
    template <typename T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    std::shared_ptr<void> LifeToken() const { return lifeToken_; }
    bool destroyed() const { return dead_; }
    bool persistent() const { return persistent_; }

 private:
    friend class World;
    friend class Component;
    friend class Transform;

    template <typename T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !activeSelf_) return;
        for (auto& c : components_)
            if (!c->dead_)
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        for (auto& ch : children_) ch->CollectInChildren<T>(out, includeInactive);
    }
    void Attach(std::unique_ptr<Component> component);
    std::unique_ptr<GameObject> DetachFromParent();
    // Recomputes activeInHierarchy_ for this object and its descendants.
    void RefreshActiveInHierarchy();

    World* world_;
    std::string name_;
    Transform transform_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool dead_ = false;
    bool persistent_ = false;
    bool hiddenRoot_ = false;
    GameObject* parent_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
};

}  // namespace engine
