/*
 * Keeps all work against the room directory on one thread, which runs an io_context. Post and
 * Admit put an Item in a queue under the mutex and see that a Drain is posted to that thread;
 * Drain runs the items, while Beat renews the node's entries from a timer there. The directory and
 * the reachable flag therefore need no lock. Callbacks run on the same thread, so a slow one
 * delays the heartbeat as well.
 */
#include "services/rooms/DirectoryLink.h"

#include <spdlog/spdlog.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quorlan::rooms {

namespace net = boost::asio;

namespace {

// Calls waiting beyond this are refused at once: with the directory gone each one would
// wait for its timeout in turn.
constexpr std::size_t kMaxQueued = 1024;

}  // namespace

// The port is settled before the node id, which may be built from it: with advertised_address
// "play", no node_id and advertised_port 0, a service listening on 9443 gets the id play:9443. A
// password in the URL wins over the one in the environment.
DirectoryOptions DirectoryOptionsFrom(const Config& config, std::uint16_t listeningPort) {
    DirectoryOptions o;
    ParseRedisUrl(config.redisUrl, o.redis);  // checked by Validate
    // The password may stay out of the config file, as the ticket secret does.
    if (const char* password = std::getenv("QUORLAN_ROOMS_REDIS_PASSWORD");
        password && o.redis.password.empty()) {
        o.redis.password = password;
    }
    o.advertisedAddress = config.advertisedAddress;
    o.advertisedPort = config.advertisedPort != 0 ? config.advertisedPort : listeningPort;
    o.nodeId = !config.nodeId.empty()
                   ? config.nodeId
                   : o.advertisedAddress + ":" + std::to_string(o.advertisedPort);
    o.ttl = config.directoryTtl;
    o.seatHold = config.seatHold;
    o.callTimeout = config.directoryTimeout;
    o.connectTimeout = config.directoryTimeout;
    o.retryPause = config.directoryTimeout;
    return o;
}

struct DirectoryLink::Impl {
    Impl(DirectoryOptions options, Lobby& l)
        : directory(std::move(options)), lobby(l), heartbeat(ioc) {}

    // Refresh finishes before the timer is set, so beats lie the interval plus the length of the
    // call apart. Only a change of reachable is logged; it starts true, so a directory that
    // answers from the first beat leaves no line.
    void Beat() {
        const bool ok = directory.Refresh(lobby.List());
        if (ok != reachable) {
            reachable = ok;
            if (ok) {
                spdlog::info("event=directory_reachable");
            } else {
                spdlog::error("event=directory_unreachable reason=\"{}\"", directory.LastError());
            }
        }
        heartbeat.expires_after(interval);
        heartbeat.async_wait([this](boost::system::error_code ec) {
            // cancel() can't recall a wait that has already expired and is queued without an
            // error, so stopping is checked too.
            if (!ec && !stopping) Beat();
        });
    }

    // A queued call, or an admission with what follows its placement.
    struct Item {
        std::function<void(RedisDirectory&)> call;
        std::optional<AdmissionCall> admission;
        std::function<void(RedisDirectory&, Placement)> then;
    };

    bool Enqueue(Item item) {
        if (stopping) return false;
        std::lock_guard lock(mutex);
        if (items.size() >= kMaxQueued) return false;
        items.push_back(std::move(item));
        if (!drainPosted) {
            drainPosted = true;
            net::post(ioc, [this] { Drain(); });
        }
        return true;
    }

    // Runs everything queued so far, in order, each run of admissions as one batch.
    void Drain() {
        std::deque<Item> batch;
        {
            std::lock_guard lock(mutex);
            // The flag is cleared under the lock that empties the queue, so the next item posts a
            // new Drain. Cleared later, it could leave an item queued in between with no Drain to
            // run it.
            batch.swap(items);
            drainPosted = false;
        }
        for (std::size_t i = 0; i < batch.size();) {
            if (!batch[i].admission) {
                batch[i++].call(directory);
                continue;
            }
            std::vector<AdmissionCall> calls;
            std::size_t end = i;
            // For a batch of call, admission, admission, call, this run goes from i = 1 to end =
            // 3; placements 0 and 1 go to items 1 and 2, and i moves on to 3. AdmitAll must return
            // one placement per call, in order.
            while (end < batch.size() && batch[end].admission) {
                calls.push_back(std::move(*batch[end++].admission));
            }
            auto placements = directory.AdmitAll(calls);
            for (std::size_t k = 0; k < calls.size(); ++k) {
                batch[i + k].then(directory, std::move(placements[k]));
            }
            i = end;
        }
    }

    net::io_context ioc;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    RedisDirectory directory;
    Lobby& lobby;
    net::steady_timer heartbeat;
    std::chrono::milliseconds interval{1000};
    std::thread thread;
    std::mutex mutex;  // guards items and drainPosted
    std::deque<Item> items;
    bool drainPosted = false;
    std::atomic<bool> stopping{false};
    bool reachable = true;
};

DirectoryLink::DirectoryLink(const Config& config, std::uint16_t listeningPort, Lobby& lobby)
    : options_(DirectoryOptionsFrom(config, listeningPort)),
      impl_(std::make_unique<Impl>(options_, lobby)) {
    // A third of the time to live leaves room for a missed beat: 10000 ms gives 3333 ms.
    impl_->interval = std::max(std::chrono::milliseconds(50), options_.ttl / 3);
}

DirectoryLink::~DirectoryLink() {
    Stop();
}

void DirectoryLink::Start() {
    impl_->work.emplace(impl_->ioc.get_executor());
    net::post(impl_->ioc, [impl = impl_.get()] { impl->Beat(); });
    impl_->thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
    spdlog::info("event=directory node={} advertised={}:{} ttl_ms={}", options_.nodeId,
                 options_.advertisedAddress, options_.advertisedPort, options_.ttl.count());
}

// Must not be called from a queued callback, as the directory thread can't join itself. The
// clean-up is posted so that it runs on that thread behind work posted earlier.
void DirectoryLink::Stop() {
    if (!impl_->thread.joinable()) return;
    impl_->stopping = true;
    net::post(impl_->ioc, [impl = impl_.get()] {
        impl->heartbeat.cancel();
        for (const auto& room : impl->lobby.List()) impl->directory.Remove(room.version, room.name);
        impl->directory.Leave();
    });
    // Without the guard, run() returns once nothing is pending; with it still held, the join below
    // would never end.
    impl_->work.reset();
    impl_->thread.join();
}

bool DirectoryLink::Post(std::function<void(RedisDirectory&)> call) {
    return impl_->Enqueue({std::move(call), std::nullopt, {}});
}

bool DirectoryLink::Admit(AdmissionCall call,
                          std::function<void(RedisDirectory&, Placement)> then) {
    return impl_->Enqueue({{}, std::move(call), std::move(then)});
}

}  // namespace quorlan::rooms
