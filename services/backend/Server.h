#pragma once

// The HTTP(S) front of the backend: the listener, one session per connection (read, answer,
// write, keep alive), the limits that protect it and the graceful stop.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "services/backend/Api.h"
#include "services/backend/Metrics.h"

namespace quorlan::backend {

struct ServerOptions {
    std::string address = "0.0.0.0";
    // 0 picks a free port (tests); Port() tells which.
    std::uint16_t port = 8443;
    int threads = 4;
    // Open connections at most; a connection beyond them is closed as soon as it is
    // accepted, before any TLS work, so a flood cannot exhaust memory or descriptors.
    int maxConnections = 10000;
    // Threads that run requests waiting on the store, so that a network thread goes on
    // reading and answering other connections meanwhile; 0 runs each request on the
    // network thread that read it (best when store calls take microseconds, as SQLite's).
    // Field writes use none: they are handed to group commit and answered from there.
    int storeThreads = 0;
    // Without TLS the server speaks plain HTTP; only for use behind a TLS proxy or in tests.
    bool tls = true;
    std::string certificateFile;
    std::string privateKeyFile;
    // Limit on the request line and headers together.
    std::uint32_t maxHeaderBytes = 8192;
    // Limit on a request body; the game's requests have none.
    std::uint32_t maxBodyBytes = 1024;
    // Time allowed for a TLS handshake, for a whole request to arrive, for the reply to be
    // sent, and for an idle keep-alive connection.
    std::chrono::milliseconds requestTimeout{10000};
    // Time given to requests in flight when shutting down.
    std::chrono::milliseconds shutdownGrace{10000};
    // Header that a trusted proxy in front fills with the client's country; empty when
    // there is no such proxy, so that clients cannot choose their own country.
    std::string countryHeader;
    bool accessLog = true;
};

// The HTTP(S) front: accepts connections on several worker threads and hands each parsed
// request to the Api.
class Server {
 public:
    Server(ServerOptions options, Api& api, Metrics& metrics);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and starts the worker threads; throws when the address or the TLS files are
    // unusable.
    void Start();
    std::uint16_t Port() const;
    // Stops accepting, lets requests in flight finish and closes idle connections. Returns
    // at once; Wait() returns when every worker has ended.
    void Shutdown();
    void Wait();

 private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorlan::backend
