#pragma once

// A reference to a game object or component that reads as null once its target has been
// destroyed, as references between scene objects do in the game engine the game was
// designed for. Handlers kept in lists of events use it so that a destroyed label is never
// refreshed again.

#include <memory>

namespace engine {

template <typename T>
class WeakRef {
 public:
    WeakRef() = default;
    WeakRef(T* target) {  // NOLINT: implicit, like a plain pointer.
        if (target) {
            ptr_ = target;
            token_ = target->LifeToken();
        }
    }
    T* get() const { return token_.expired() ? nullptr : ptr_; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

 private:
    T* ptr_ = nullptr;
    std::weak_ptr<void> token_;
};

}  // namespace engine
