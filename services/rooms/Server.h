#pragma once

// The room service: listener -> session (one read loop, one write queue) -> room (members,
// actor numbers, properties, event fan-out, each on its own strand) -> lobby (admission and
// the random search). The server owns the I/O context, its worker threads and the listener;
// the rest lives in Listener.h, Session.h, Room.h and Lobby.h. Runs on its own worker
// threads, so tests start it in-process.

#include <cstdint>
#include <memory>

#include "services/rooms/Config.h"
#include "services/rooms/Metrics.h"

namespace quorlan::rooms {

class Server {
 public:
    explicit Server(Config config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds, starts accepting and starts the worker threads. Returns the bound port (an
    // ephemeral one when the config asks for port 0). Throws std::runtime_error when the
    // address cannot be bound or the certificate cannot be loaded.
    std::uint16_t Start();

    // Graceful stop: refuses new connections, tells every client the server is shutting
    // down, waits up to the drain timeout for them to go, then stops.
    void Drain();

    // Immediate stop; joins the worker threads. Safe to call twice.
    void Stop();

    const Metrics& metrics() const;
    std::size_t RoomCount() const;

 private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorlan::rooms
