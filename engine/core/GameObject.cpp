/*
 * Places objects in canvas space, keeps the scene tree in order and tells the world when an object
 * becomes active or inactive. World position, rotation and scale are worked out on demand by
 * recursion up the parent chain, so moving a parent needs no update below it. The active state is
 * instead cached in each object and must be refreshed down the tree after a change. Parents own
 * their children through unique_ptr, so a move hands that ownership from one list to another.
 */
#include "engine/core/GameObject.h"

#include <algorithm>
#include <cassert>
#include <numbers>

#include "engine/core/World.h"

namespace engine {

// --- Transform

Vec3 Transform::TransformPoint(Vec3 local) const {
    // Scale goes first, then rotation, then the offset. With scale 2 and rotation 90, local (10,
    // 0) becomes (20, 0), then (0, 20), which is below the origin on screen.
    const Vec3 scale = lossyScale();
    const Vec2 scaled{local.x * scale.x, local.y * scale.y};
    const Vec2 r = Rotate(scaled, rotation());
    const Vec3 origin = position();
    return {origin.x + r.x, origin.y + r.y, origin.z + local.z * scale.z};
}

// Undoes TransformPoint's steps in reverse order. An axis with scale 0 has no inverse and yields
// 0, which keeps infinities and NaN out of localPosition.
Vec3 Transform::InverseTransformPoint(Vec3 world) const {
    const Vec3 origin = position();
    const Vec2 r = Rotate({world.x - origin.x, world.y - origin.y}, -rotation());
    const Vec3 scale = lossyScale();
    auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    return {div(r.x, scale.x), div(r.y, scale.y), div(world.z - origin.z, scale.z)};
}

// Recurses through the parent's TransformPoint, which asks for that parent's own position, until
// an object without a parent is reached.
Vec3 Transform::position() const {
    const GameObject* parent = owner_->parent_;
    if (!parent) return localPosition;
    return parent->transform_.TransformPoint(localPosition);
}

void Transform::SetPosition(Vec3 world) {
    const GameObject* parent = owner_->parent_;
    localPosition = parent ? parent->transform_.InverseTransformPoint(world) : world;
}

// Angles add up without wrapping: 350 under a parent at 20 reads as 370.
float Transform::rotation() const {
    const GameObject* parent = owner_->parent_;
    return localRotation + (parent ? parent->transform_.rotation() : 0.0f);
}

void Transform::SetRotation(float worldDegrees) {
    const GameObject* parent = owner_->parent_;
    localRotation = worldDegrees - (parent ? parent->transform_.rotation() : 0.0f);
}

Vec3 Transform::lossyScale() const {
    const GameObject* parent = owner_->parent_;
    if (!parent) return localScale;
    const Vec3 p = parent->transform_.lossyScale();
    return {p.x * localScale.x, p.y * localScale.y, p.z * localScale.z};
}

Vec2 Transform::WorldSize() const {
    const Vec3 s = lossyScale();
    // A negative scale mirrors the object, but its size must stay positive.
    return {size.x * std::abs(s.x), size.y * std::abs(s.y)};
}

// With size 100 x 40 and pivot (0, 0) the local offset is (50, 20); a centred pivot gives no
// offset.
Vec2 Transform::WorldCenter() const {
    // The pivot sits at the position; the centre is offset from it within the size.
    const Vec3 c = TransformPoint({(0.5f - pivot.x) * size.x, (0.5f - pivot.y) * size.y, 0});
    return c.xy();
}

// Testing in local space makes the rectangle axis-aligned, so the unscaled size is compared
// directly. Points on the edges count as inside.
bool Transform::Contains(Vec2 canvasPoint) const {
    if (size.x <= 0 || size.y <= 0) return false;
    const Vec3 local = InverseTransformPoint(canvasPoint);
    const float left = -pivot.x * size.x;
    const float top = -pivot.y * size.y;
    return local.x >= left && local.x <= left + size.x && local.y >= top && local.y <= top + size.y;
}

// --- GameObject

GameObject::GameObject(World& world, std::string name) : world_(&world), name_(std::move(name)) {
    transform_.owner_ = this;
}

GameObject::~GameObject() = default;

void GameObject::RefreshActiveInHierarchy() {
    const bool parentActive = !parent_ || parent_->activeInHierarchy_;
    activeInHierarchy_ = activeSelf_ && !dead_ && parentActive;
    // Children read this object's cached flag, so it has to be set before they refresh.
    for (auto& c : children_) c->RefreshActiveInHierarchy();
}

void GameObject::SetActive(bool active) {
    if (activeSelf_ == active || dead_) return;
    const bool wasActive = activeInHierarchy();
    activeSelf_ = active;
    RefreshActiveInHierarchy();
    const bool nowActive = activeInHierarchy();
    // The world hears only of a change in the effective state; under an inactive parent just the
    // object's own flag flips.
    if (!wasActive && nowActive) world_->Activate(*this);
    if (wasActive && !nowActive) world_->Deactivate(*this);
}

GameObject* GameObject::child(std::size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

GameObject& GameObject::AddChild(std::string name) {
    auto made = std::make_unique<GameObject>(*world_, std::move(name));
    made->parent_ = this;
    // Both flags are copied because a new child is linked directly, without a refresh.
    made->persistent_ = persistent_;
    made->activeInHierarchy_ = activeInHierarchy_;
    children_.push_back(std::move(made));
    return *children_.back();
}

std::unique_ptr<GameObject> GameObject::DetachFromParent() {
    GameObject* p = parent_;
    assert(p && "an object in the tree always has a parent (the hidden root at the top)");
    auto it = std::find_if(p->children_.begin(), p->children_.end(),
                           [this](const auto& c) { return c.get() == this; });
    assert(it != p->children_.end());
    // Ownership is taken out before the erase, which would otherwise destroy the object.
    std::unique_ptr<GameObject> self = std::move(*it);
    p->children_.erase(it);
    parent_ = nullptr;
    return self;
}

void GameObject::SetParent(GameObject* newParent, bool keepWorldPosition) {
    if (dead_) return;
    if (!newParent)
        newParent = persistent_ ? world_->persistentRoot_.get() : world_->sceneRoot_.get();
    for (GameObject* o = newParent; o; o = o->parent_)
        assert(o != this && "an object cannot become its own descendant");
    // Read while the old parent is still linked, since both values depend on its chain. Scale is
    // not preserved.
    const Vec3 worldPos = transform_.position();
    const float worldRot = transform_.rotation();
    const bool wasActive = activeInHierarchy();
    auto self = DetachFromParent();
    parent_ = newParent;
    newParent->children_.push_back(std::move(self));
    if (keepWorldPosition) {
        transform_.SetPosition(worldPos);
        transform_.SetRotation(worldRot);
    }
    RefreshActiveInHierarchy();
    const bool nowActive = activeInHierarchy();
    if (!wasActive && nowActive) world_->Activate(*this);
    if (wasActive && !nowActive) world_->Deactivate(*this);
}

void GameObject::SetSiblingIndex(std::size_t index) {
    if (!parent_) return;
    auto& list = parent_->children_;
    auto it =
        std::find_if(list.begin(), list.end(), [this](const auto& c) { return c.get() == this; });
    auto self = std::move(*it);
    list.erase(it);
    // The index counts positions after removal: moving A to 1 in A, B, C gives B, A, C. Larger
    // values are clamped to the end, which SetAsLastSibling relies on.
    index = std::min(index, list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(self));
}

void GameObject::SetAsLastSibling() {
    SetSiblingIndex(static_cast<std::size_t>(-1));
}
void GameObject::SetAsFirstSibling() {
    SetSiblingIndex(0);
}

std::size_t GameObject::GetSiblingIndex() const {
    if (!parent_) return 0;
    const auto& list = parent_->children_;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) return i;
    return 0;
}

// Takes the first live child matching each part, without backtracking to a later sibling of the
// same name. Empty parts are skipped, so "A//B" equals "A/B", and an empty path returns this
// object.
GameObject* GameObject::Find(std::string_view path) const {
    const GameObject* at = this;
    while (!path.empty() && at) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty()) continue;
        const GameObject* next = nullptr;
        for (auto& c : at->children_)
            if (!c->dead_ && c->name_ == part) {
                next = c.get();
                break;
            }
        at = next;
    }
    return const_cast<GameObject*>(at);
}

GameObject* GameObject::FindDeep(std::string_view name) const {
    for (auto& c : children_) {
        if (c->dead_) continue;
        if (c->name_ == name) return c.get();
        // A match deep under an earlier child wins over a later direct child.
        if (auto* found = c->FindDeep(name)) return found;
    }
    return nullptr;
}

std::string GameObject::Path() const {
    std::string path = name_;
    // Stops before the topmost ancestor, leaving the hidden root's name out of the path.
    for (const GameObject* o = parent_; o && o->parent_; o = o->parent_)
        path = o->name_ + "/" + path;
    return path;
}

void GameObject::Attach(std::unique_ptr<Component> component) {
    component->gameObject_ = this;
    Component& c = *component;
    components_.push_back(std::move(component));
    // While the world defers, the component is only queued for awakening. On an inactive object
    // nothing is called here.
    if (world_->deferDepth_ > 0) {
        world_->pendingAwake_.push_back(&c);
    } else if (activeInHierarchy()) {
        world_->AwakenComponent(c);
        // Both flags are read after awakening, so a change made during it is respected.
        if (c.enabled_ && !c.dead_) world_->EnableComponent(c);
    }
}

}  // namespace engine
