#include "services/rooms/Server.h"

#include <spdlog/spdlog.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "services/rooms/Listener.h"
#include "services/rooms/Session.h"
#include "services/rooms/Shared.h"

namespace quorlan::rooms {

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

unsigned ThreadCount(const Config& config) {
    return config.threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : config.threads;
}

// An event loop: an I/O context run by one thread. Its shutdown is public so that the
// server can drop every loop's waiting handlers before it destroys any loop: a handler may
// hold an object whose sockets or timers belong to another loop.
class EventLoop : public net::io_context {
 public:
    EventLoop() : net::io_context(1) {}
    void DropHandlers() { shutdown(); }
};

std::vector<std::unique_ptr<EventLoop>> MakeLoops(unsigned count) {
    std::vector<std::unique_ptr<EventLoop>> loops;
    for (unsigned i = 0; i < count; ++i) loops.push_back(std::make_unique<EventLoop>());
    return loops;
}

std::vector<net::io_context*> Pointers(const std::vector<std::unique_ptr<EventLoop>>& loops) {
    std::vector<net::io_context*> out;
    for (const auto& loop : loops) out.push_back(loop.get());
    return out;
}

}  // namespace

struct Server::Impl {
    explicit Impl(Config config)
        : loops(MakeLoops(ThreadCount(config))),
          shared(std::make_shared<Shared>(std::move(config), Pointers(loops))),
          listener(shared) {}
    ~Impl() {
        for (auto& loop : loops) loop->DropHandlers();
    }

    std::vector<std::unique_ptr<EventLoop>> loops;
    std::shared_ptr<Shared> shared;
    Listener listener;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> work;
    std::vector<std::thread> threads;
    bool stopped = false;
    net::steady_timer sweep{*loops.front()};

    // Every quarter of the idle time, each connection checks how long it has been silent.
    void Sweep() {
        const auto period = std::max<std::chrono::steady_clock::duration>(
            shared->config.idleTimeout / 4, std::chrono::milliseconds(1));
        sweep.expires_after(period);
        sweep.async_wait([this](boost::system::error_code ec) {
            if (ec) return;
            const auto now = Clock::now();
            for (auto& session : shared->LiveSessions()) session->Sweep(now);
            Sweep();
        });
    }
};

Server::Server(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Server::~Server() {
    Stop();
}

std::uint16_t Server::Start() {
    const Config& config = impl_->shared->config;
    const auto port = impl_->listener.Open();
    if (!config.redisUrl.empty()) {
        impl_->shared->directory =
            std::make_unique<DirectoryLink>(config, port, impl_->shared->lobby);
        impl_->shared->directory->Start();
    }
    impl_->listener.Accept();
    impl_->Sweep();
    const auto count = static_cast<unsigned>(impl_->loops.size());
    for (auto& loop : impl_->loops) {
        impl_->work.push_back(net::make_work_guard(*loop));
        impl_->threads.emplace_back([loop = loop.get()] { loop->run(); });
    }
    spdlog::info("event=listening address={} port={} tls={} threads={}", config.address, port,
                 !config.devPlainWs, count);
    return port;
}

void Server::Drain() {
    if (impl_->stopped || impl_->threads.empty()) return Stop();
    impl_->shared->draining = true;
    spdlog::info("event=draining");
    impl_->listener.Close();
    for (auto& session : impl_->shared->LiveSessions()) {
        session->Close(wire::SERVER_SHUTDOWN, "server is shutting down");
    }
    const auto deadline = Clock::now() + impl_->shared->config.drainTimeout;
    while (impl_->shared->metrics.connections.load() > 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
}

void Server::Stop() {
    if (impl_->stopped) return;
    impl_->stopped = true;
    impl_->work.clear();
    for (auto& loop : impl_->loops) loop->stop();
    for (auto& t : impl_->threads) t.join();
    impl_->threads.clear();
    // The other nodes stop sending players here before the rooms go.
    if (impl_->shared->directory) impl_->shared->directory->Stop();
    // With no thread left, break the session <-> room references so everything is freed.
    DetachAll(*impl_->shared);
    spdlog::info("event=stopped");
}

const Metrics& Server::metrics() const {
    return impl_->shared->metrics;
}

std::size_t Server::RoomCount() const {
    return impl_->shared->lobby.RoomCount();
}

}  // namespace quorlan::rooms
