#pragma once

// Resumable routines: C++20 coroutines that wait for time, a frame or a condition.
//
//   engine::Routine Blink() {
//       while (true) {
//           co_await engine::WaitSeconds{0.5f};
//           Toggle();
//       }
//   }
//   StartRoutine(Blink());
//
// A routine runs at once up to its first wait. Waiting on another routine runs that one
// in place and resumes when it ends. A routine belongs to the component that started it
// and is stopped when that component is destroyed or its object is deactivated.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

class Routine;

namespace detail {

enum class WaitKind { None, NextFrame, ScaledUntil, RealUntil, EndOfFrame, Until };

// What a running routine chain waits for. Shared by a routine and the routines it awaits,
// so the scheduler only ever looks at one record per started routine.
struct RoutineState {
    WaitKind kind = WaitKind::None;
    double until = 0;
    std::int64_t setOnFrame = 0;
    std::function<bool()> predicate;
    std::coroutine_handle<> current;  // the innermost routine, resumed next
    std::coroutine_handle<> root;     // the started routine; owns the frames of the chain
    const void* owner = nullptr;      // the component that started it
    bool finished = false;
    bool stopped = false;
    bool executing = false;
};

}  // namespace detail

class Routine {
 public:
    struct promise_type {
        std::shared_ptr<detail::RoutineState> state;
        std::coroutine_handle<promise_type> continuation;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto& p = h.promise();
                if (p.continuation) {
                    if (p.state) p.state->current = p.continuation;
                    return p.continuation;
                }
                if (p.state) p.state->finished = true;
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool valid() const { return static_cast<bool>(handle_); }

    // Awaiting a routine from a routine runs it in place.
    bool await_ready() const noexcept { return !handle_ || handle_.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept {
        auto& child = handle_.promise();
        child.continuation = parent;
        child.state = parent.promise().state;
        child.state->current = handle_;
        child.state->kind = detail::WaitKind::None;
        return handle_;
    }
    void await_resume() const noexcept {}

    // Used by the scheduler: gives up ownership of the coroutine frame.
    Handle Release() { return std::exchange(handle_, {}); }

 private:
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

namespace detail {
template <typename Setter>
struct WaitAwaiter {
    Setter set;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) {
        auto& s = *h.promise().state;
        s.current = h;
        set(s);
    }
    void await_resume() const noexcept {}
};
}  // namespace detail

// Resumes on the first frame at which the world's scaled time has advanced by `seconds`.
// At time scale 0 it never resumes until the scale is raised again.
struct WaitSeconds {
    float seconds;
};
// Same in unscaled (real) time, which runs while the game is paused.
struct WaitRealtime {
    float seconds;
};
// Resumes on the next frame.
struct NextFrame {};
// Resumes at the end of the current frame, after drawing.
struct EndOfFrame {};
// Resumes on the first frame at which the predicate is true (checked once a frame).
struct WaitUntil {
    std::function<bool()> predicate;
};

// Time is read through this hook, which the world sets while it resumes routines; awaiting
// outside a world (never done by the game) would read zero.
namespace detail {
struct RoutineClockHook {
    static double scaledNow;
    static double realNow;
    static std::int64_t frame;
};
}  // namespace detail

inline auto operator co_await(WaitSeconds w) {
    auto set = [w](detail::RoutineState& s) {
        s.kind = detail::WaitKind::ScaledUntil;
        s.until = detail::RoutineClockHook::scaledNow + w.seconds;
        s.setOnFrame = detail::RoutineClockHook::frame;
    };
    return detail::WaitAwaiter<decltype(set)>{set};
}
inline auto operator co_await(WaitRealtime w) {
    auto set = [w](detail::RoutineState& s) {
        s.kind = detail::WaitKind::RealUntil;
        s.until = detail::RoutineClockHook::realNow + w.seconds;
        s.setOnFrame = detail::RoutineClockHook::frame;
    };
    return detail::WaitAwaiter<decltype(set)>{set};
}
inline auto operator co_await(NextFrame) {
    auto set = [](detail::RoutineState& s) {
        s.kind = detail::WaitKind::NextFrame;
        s.setOnFrame = detail::RoutineClockHook::frame;
    };
    return detail::WaitAwaiter<decltype(set)>{set};
}
inline auto operator co_await(EndOfFrame) {
    auto set = [](detail::RoutineState& s) {
        s.kind = detail::WaitKind::EndOfFrame;
        s.setOnFrame = detail::RoutineClockHook::frame;
    };
    return detail::WaitAwaiter<decltype(set)>{set};
}
inline auto operator co_await(WaitUntil w) {
    auto set = [p = std::move(w.predicate)](detail::RoutineState& s) mutable {
        s.kind = detail::WaitKind::Until;
        s.predicate = std::move(p);
        s.setOnFrame = detail::RoutineClockHook::frame;
    };
    return detail::WaitAwaiter<decltype(set)>{std::move(set)};
}

// A started routine, as returned by Component::StartRoutine; used to stop it.
class RoutineHandle {
 public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::weak_ptr<detail::RoutineState> s) : state_(std::move(s)) {}
    // True while the routine has neither finished nor been stopped.
    bool running() const {
        auto s = state_.lock();
        return s && !s->finished && !s->stopped;
    }
    std::shared_ptr<detail::RoutineState> state() const { return state_.lock(); }

 private:
    std::weak_ptr<detail::RoutineState> state_;
};

}  // namespace engine
