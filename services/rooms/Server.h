#pragma once

// The room service: listener -> session (one read loop, one write batch) -> room (members,
// actor numbers, properties, event fan-out) -> lobby (admission and the random search). The
// server owns one event loop per worker thread (an I/O context with one thread each, so
// nothing on a loop needs a strand or a lock), their threads and the listener; the rest
// lives in Listener.h, Session.h, Room.h and Lobby.h.
//
// Connections take turns among the loops; a room lives on the loop of the session that
// created it. Members on the room's loop are reached directly: an event goes from the
// sender's read into every receiver's write batch in one pass. A member on another loop is
// reached by a post to its loop, and it posts its room operations and events to the room's
// loop; posts between two loops keep their order, so every guarantee of ordering holds
// either way. (Moving a connection to its room's loop would save those posts, but a TLS
// stream cannot change loops, and one thread, the benchmark's case, has none to save.)
// Tests start the server in-process.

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
