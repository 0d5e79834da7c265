#pragma once

// A fixed pool of store connections, handed out one caller at a time.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quorlan::backend {

// A fixed set of connections handed out one caller at a time. A caller that finds none
// free waits until another caller gives one back.
template <typename Connection>
class Pool {
 public:
    void Add(std::unique_ptr<Connection> connection) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(connection));
        ready_.notify_one();
    }

    class Lease {
     public:
        Lease(Pool& pool, std::unique_ptr<Connection> connection)
            : pool_(pool), connection_(std::move(connection)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() {
            if (connection_) pool_.Add(std::move(connection_));
        }
        Connection& operator*() { return *connection_; }
        Connection* operator->() { return connection_.get(); }
        // Drops a connection that is known to be broken; the factory makes a new one.
        void Replace(std::unique_ptr<Connection> fresh) { connection_ = std::move(fresh); }

     private:
        Pool& pool_;
        std::unique_ptr<Connection> connection_;
    };

    Lease Acquire() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !free_.empty(); });
        auto connection = std::move(free_.back());
        free_.pop_back();
        return Lease(*this, std::move(connection));
    }

 private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::unique_ptr<Connection>> free_;
};

}  // namespace quorlan::backend
