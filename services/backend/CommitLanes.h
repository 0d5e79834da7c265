#pragma once

// The queueing half of group commit, shared by both stores: writes wait in a lane's queue
// while its commit is in flight and are handed over together as the next group.

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "services/backend/Store.h"

namespace quorlan::backend {

// Durations in buckets that grow by a quarter from 10 microseconds, for percentiles
// accurate to that step.
class DurationHistogram {
 public:
    static constexpr size_t kBuckets = 64;
    void Add(std::chrono::steady_clock::duration d) {
        double micros = std::chrono::duration<double, std::micro>(d).count();
        size_t i = 0;
        for (double bound = 10; i + 1 < kBuckets && micros > bound; bound *= 1.25) ++i;
        ++counts_[i];
        ++total_;
    }
    // Upper bound of the bucket holding quantile q (0 to 1), in milliseconds; 0 when empty.
    double QuantileMs(double q) const {
        std::uint64_t seen = 0;
        double bound = 10;
        for (size_t i = 0; i < kBuckets; ++i, bound *= 1.25) {
            seen += counts_[i];
            if (total_ > 0 && static_cast<double>(seen) >= q * static_cast<double>(total_)) {
                return bound / 1000;
            }
        }
        return 0;
    }

 private:
    std::array<std::uint64_t, kBuckets> counts_{};
    std::uint64_t total_ = 0;
};

// Called once a write handed to group commit is settled, with the rows it changed or its
// failure. It runs on the committing thread, so it should hand real work elsewhere and
// return quickly.
using WriteSettled = std::function<void(std::int64_t rows, std::exception_ptr failure)>;

struct GroupCommitCounts {
    std::uint64_t writes = 0;
    std::uint64_t commits = 0;
    // Groups that failed as a whole and were run again write by write.
    std::uint64_t retriedBatches = 0;
    // Per write: from its arrival until its group started, and its group's commit.
    DurationHistogram waiting, committing;
};

// The queueing half of group commit, the same for every store. Callers hand in writes,
// each with what to do once it is settled (or wait for it); each lane's thread takes every
// write queued on it so far (up to maxBatch) as one group and hands the group to the
// store's commit function, which runs it in as few transactions as it can and settles each
// write's outcome (rows changed, or a failure). The writes are answered once the totals
// count the group, so a caller that reads the totals after its write was answered sees
// that write in them. A caller that hands in a continuation holds no thread while its
// write waits: the lane's thread runs the continuation right after the commit.
//
// A write goes to the lane its lock key names (equal keys, same lane), so writes to one row
// keep their order. Writes queued before Stop are still committed.
template <typename Write>
class CommitLanes {
 public:
    using Done = WriteSettled;
    struct Pending {
        Write write;
        std::int64_t lockKey = 0;
        std::int64_t rows = 0;
        std::exception_ptr failure;
        Done done;
        std::chrono::steady_clock::time_point queued = std::chrono::steady_clock::now();
    };
    struct GroupOutcome {
        std::uint64_t commits = 0;
        bool retried = false;
    };
    // Runs one group on the given lane; called on that lane's thread only.
    using CommitGroup = std::function<GroupOutcome(size_t lane, std::vector<Pending>& group)>;

    CommitLanes(size_t lanes, size_t maxBatch, CommitGroup commit)
        : maxBatch_(std::max<size_t>(1, maxBatch)), commit_(std::move(commit)) {
        for (size_t i = 0; i < std::max<size_t>(1, lanes); ++i) {
            lanes_.push_back(std::make_unique<Lane>());
        }
        for (size_t i = 0; i < lanes_.size(); ++i) {
            lanes_[i]->thread = std::thread([this, i] { Loop(i); });
        }
    }
    ~CommitLanes() { Stop(); }
    CommitLanes(const CommitLanes&) = delete;
    CommitLanes& operator=(const CommitLanes&) = delete;

    // Commits what is queued and ends the lanes' threads; later writes are refused. The
    // owner calls it before the state its commit function uses goes away.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        for (auto& lane : lanes_) lane->wake.notify_all();
        for (auto& lane : lanes_) {
            if (lane->thread.joinable()) lane->thread.join();
        }
    }

    // Queues the write and returns its row count once its group has committed; rethrows
    // the write's failure. Throws StoreError when the lanes are stopping.
    std::int64_t Submit(Write write, std::int64_t lockKey) {
        std::promise<std::int64_t> settled;
        auto result = settled.get_future();
        SubmitThen(std::move(write), lockKey,
                   [&settled](std::int64_t rows, std::exception_ptr failure) {
                       if (failure) {
                           settled.set_exception(failure);
                       } else {
                           settled.set_value(rows);
                       }
                   });
        return result.get();
    }

    // Queues the write and returns at once; done runs on the lane's thread once the group
    // holding the write has committed (or the write failed). Throws StoreError, without
    // calling done, when the lanes are stopping.
    void SubmitThen(Write write, std::int64_t lockKey, Done done) {
        auto count = static_cast<std::int64_t>(lanes_.size());
        Lane& lane = *lanes_[static_cast<size_t>((lockKey % count + count) % count)];
        bool idle = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) throw StoreError("store is shutting down");
            // A lane that already has writes queued is busy committing and takes them all
            // when it is done: only the first write needs to wake it.
            idle = lane.queue.empty();
            lane.queue.push_back(Pending{std::move(write), lockKey, 0, nullptr, std::move(done)});
        }
        if (idle) lane.wake.notify_one();
    }

    GroupCommitCounts Totals() const {
        std::lock_guard lock(mutex_);
        return counts_;
    }
    // Writes waiting for their group to start.
    size_t Queued() const {
        std::lock_guard lock(mutex_);
        size_t queued = 0;
        for (const auto& lane : lanes_) queued += lane->queue.size();
        return queued;
    }
    size_t LaneCount() const { return lanes_.size(); }

 private:
    struct Lane {
        std::condition_variable wake;
        std::deque<Pending> queue;
        std::thread thread;
    };

    void Loop(size_t index) {
        Lane& lane = *lanes_[index];
        std::vector<Pending> group;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                lane.wake.wait(lock, [&] { return stopping_ || !lane.queue.empty(); });
                if (lane.queue.empty()) return;
                while (!lane.queue.empty() && group.size() < maxBatch_) {
                    group.push_back(std::move(lane.queue.front()));
                    lane.queue.pop_front();
                }
            }
            auto started = std::chrono::steady_clock::now();
            GroupOutcome outcome;
            try {
                outcome = commit_(index, group);
            } catch (...) {
                // A commit function throws only before anything of the group committed; then
                // every write of the group fails.
                for (auto& p : group) {
                    if (!p.failure) p.failure = std::current_exception();
                }
            }
            auto finished = std::chrono::steady_clock::now();
            {
                std::lock_guard lock(mutex_);
                for (const auto& p : group) {
                    counts_.waiting.Add(started - p.queued);
                    counts_.committing.Add(finished - started);
                }
                counts_.writes += group.size();
                counts_.commits += outcome.commits;
                if (outcome.retried) ++counts_.retriedBatches;
            }
            for (auto& p : group) {
                try {
                    p.done(p.failure ? 0 : p.rows, p.failure);
                } catch (...) {
                    // A continuation that throws loses only its own answer; the lane and the
                    // other writes of its group go on.
                }
            }
            group.clear();
        }
    }

    size_t maxBatch_;
    CommitGroup commit_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    bool stopping_ = false;
    GroupCommitCounts counts_;
};

}  // namespace quorlan::backend
