#pragma once

// A list of handlers called in the order they were added, like a widget's click event.
// A handler may add or remove handlers while the event runs; the change takes effect the
// next time the event is raised.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace engine::ui {

template <typename... Args>
class Event {
 public:
    using Handler = std::function<void(Args...)>;

    // Returns an id for RemoveListener.
    std::uint64_t AddListener(Handler handler) {
        handlers_.push_back({nextId_, std::move(handler)});
        return nextId_++;
    }
    void RemoveListener(std::uint64_t id) {
        std::erase_if(handlers_, [id](const Entry& e) { return e.id == id; });
    }
    void RemoveAllListeners() { handlers_.clear(); }
    std::size_t listenerCount() const { return handlers_.size(); }

    void Invoke(Args... args) const {
        const auto copy = handlers_;
        for (const Entry& e : copy)
            if (e.handler) e.handler(args...);
    }

 private:
    struct Entry {
        std::uint64_t id;
        Handler handler;
    };
    std::vector<Entry> handlers_;
    std::uint64_t nextId_ = 1;
};

}  // namespace engine::ui
