#pragma once

// The listening socket and the first request of every connection. The accept loop sheds
// connections when the descriptor table is full instead of spinning; each accepted
// connection gets its TLS handshake (unless plain WebSockets are configured) and one HTTP
// request: a WebSocket upgrade becomes a session, `/healthz` and `/metrics` are answered,
// anything else is refused.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <memory>
#include <optional>

#include "services/common/Descriptors.h"
#include "services/rooms/Shared.h"

namespace quorlan::rooms {

class Listener {
 public:
    explicit Listener(std::shared_ptr<Shared> shared);
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Loads the certificate (unless plain WebSockets are configured), binds and listens.
    // Returns the bound port (an ephemeral one when the config asks for port 0). Throws
    // std::runtime_error when the address cannot be bound or the certificate cannot be
    // loaded.
    std::uint16_t Open();

    // Starts accepting on the first event loop; each connection goes to the next loop in
    // turn.
    void Accept();

    // Thread-safe: stops accepting and closes the listening socket.
    void Close();

 private:
    std::shared_ptr<Shared> shared_;
    std::optional<boost::asio::ssl::context> tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
    // On the acceptor's loop: the guard against a full descriptor table, its pause and
    // its log line.
    std::optional<services::AcceptGuard> guard_;
    boost::asio::steady_timer acceptPause_;
    services::LogLimiter acceptLog_;
};

}  // namespace quorlan::rooms
