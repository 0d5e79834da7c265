#pragma once

// Runs work queued from any thread on the main thread, at the frame loop's next pass.
// Network threads post their completions here; game code then needs no locks.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class Dispatcher {
 public:
    // Thread-safe. The action runs on the main thread during the next RunPending().
    void Post(std::function<void()> action) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(action));
        }
        posted_.notify_all();
    }

    // Blocks until something is queued or `limit` passes; true when something is queued.
    // For programs and tests that have nothing to do but wait for a completion.
    bool WaitForPending(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return posted_.wait_for(lock, limit, [this] { return !queue_.empty(); });
    }

    // Main thread only. Runs what was queued before the call; actions posted while running
    // wait for the next pass, so a self-reposting action cannot stall a frame.
    void RunPending() {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(queue_);
        }
        for (auto& action : batch) action();
    }

    bool HasPending() const {
        std::lock_guard lock(mutex_);
        return !queue_.empty();
    }

 private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<std::function<void()>> queue_;
};

}  // namespace engine
