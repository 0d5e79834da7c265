/*
 * Accepts TCP connections, runs the TLS handshake when configured, reads one HTTP request and then
 * either hands the stream to a session or answers and shuts the socket down. Open must succeed
 * before Accept, because it fills the TLS context and the guard that the accept handler uses. Each
 * connection then lives in its own HttpGate, kept alive by the shared_ptr its pending handlers
 * hold, so a handler that returns without starting another operation lets the gate go. The gates
 * share one Shared object for configuration, metrics and admission.
 */
#include "services/rooms/Listener.h"

#include <spdlog/spdlog.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "services/common/AcceptErrors.h"
#include "services/rooms/Session.h"
#include "services/rooms/TlsStream.h"

namespace quorlan::rooms {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// First request on a new connection: a WebSocket upgrade becomes a session; /healthz and
// /metrics are answered; anything else is refused.

template <class Stream>
class HttpGate : public std::enable_shared_from_this<HttpGate<Stream>> {
 public:
    // Selects branches at compile time, because the two stream types differ in how they time out
    // and how they expose the socket.
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

    // Members initialise in declaration order: token_ reads shared_ after the parameter was moved
    // into it, and deadline_ takes its executor from stream_. Reordering the fields would break
    // this.
    HttpGate(std::shared_ptr<Shared> shared, Stream&& stream, tcp::endpoint peer)
        : shared_(std::move(shared)),
          token_(shared_),
          stream_(std::move(stream)),
          peer_(std::move(peer)),
          deadline_(stream_.get_executor()) {}

    // The handshake and the first request have ten seconds, and no more than a login.
    void Run() {
        // The shorter limit wins: a login timeout of 5 seconds gives 5, one of 30 seconds gives
        // 10.
        const auto deadline = std::min<Clock::duration>(kDeadline, shared_->config.loginTimeout);
        if constexpr (kTls) {
            // The TLS stream sits on the bare socket, which has no deadline of its own.
            deadline_.expires_after(deadline);
            // The timer holds a weak pointer so that waiting does not keep a finished gate and its
            // socket alive. Closing the socket makes the pending handshake, read or write fail,
            // and that handler then releases the gate.
            deadline_.async_wait([weak = this->weak_from_this()](beast::error_code ec) {
                if (auto self = weak.lock(); self && !ec) {
                    beast::error_code ignored;
                    self->Socket().close(ignored);
                }
            });
            stream_.async_handshake([self = this->shared_from_this()](beast::error_code ec) {
                if (!ec) self->ReadRequest();
            });
        } else {
            // This expiry is set once and covers the operations that follow, so reading the
            // request and writing a reply share the same allowance.
            stream_.expires_after(deadline);
            ReadRequest();
        }
    }

 private:
    void ReadRequest() {
        parser_.emplace();
        // A header above 8192 bytes, or a request that announces a body, makes the read fail, and
        // the connection is dropped without a reply.
        parser_->header_limit(8192);
        parser_->body_limit(0);
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (!ec) self->OnRequest();
                         });
    }

    void OnRequest() {
        auto request = parser_->release();
        std::ostringstream peer;
        peer << peer_;
        if (websocket::is_upgrade(request)) {
            // Draining is tested before admission, so an upgrade turned away during shutdown does
            // not count as a refused connection.
            if (shared_->draining.load())
                return Respond(http::status::service_unavailable, "draining\n");
            const std::string address = peer_.address().to_string();
            if (auto refusal = shared_->AdmitPending(address)) {
                shared_->metrics.connectionsRefused.fetch_add(1);
                shared_->LogRefusal(peer.str(), *refusal);
                return Respond(http::status::service_unavailable, *refusal + "\n");
            }
            // Counted after admission, so health checks, scrapes and refused upgrades do not raise
            // this gauge.
            shared_->metrics.connections.fetch_add(1);
            // The deadline must end before the stream is handed over. A plain stream carries its
            // expiry along when moved and would cut the session off later; the TLS timer stays
            // with the gate and must not act on a moved-from socket.
            if constexpr (kTls) {
                deadline_.cancel();
            } else {
                stream_.expires_never();
            }
            // The stream and token are moved out here, so the gate must not touch either
            // afterwards. It goes away when the calling handler ends.
            StartSession(*shared_, std::move(stream_), peer.str(), address, std::move(token_),
                         std::move(request));
            return;
        }
        // The target is compared whole, so "/healthz?x=1" is answered with 404.
        const auto target = request.target();
        if (request.method() == http::verb::get && target == "/healthz") {
            if (shared_->draining.load())
                return Respond(http::status::service_unavailable, "draining\n");
            return Respond(http::status::ok, "ok\n");
        }
        if (request.method() == http::verb::get && target == "/metrics") {
            if (!shared_->config.metricsPublic && !peer_.address().is_loopback()) {
                return Respond(http::status::forbidden, "forbidden\n");
            }
            return Respond(http::status::ok, shared_->metrics.Prometheus());
        }
        Respond(http::status::not_found, "not found\n");
    }

    // The response is a member because async_write refers to it until the write completes.
    // prepare_payload derives Content-Length from the body, so it has to come after the body is
    // set.
    void Respond(http::status status, std::string body) {
        response_.result(status);
        response_.version(11);
        response_.set(http::field::content_type, "text/plain; charset=utf-8");
        response_.keep_alive(false);
        response_.body() = std::move(body);
        response_.prepare_payload();
        http::async_write(stream_, response_,
                          [self = this->shared_from_this()](beast::error_code, std::size_t) {
                              beast::error_code ignored;
                              self->Socket().shutdown(tcp::socket::shutdown_both, ignored);
                          });
    }

    tcp::socket& Socket() {
        if constexpr (kTls) {
            return stream_.next_layer();
        } else {
            return stream_.socket();
        }
    }

    static constexpr std::chrono::seconds kDeadline{10};

    std::shared_ptr<Shared> shared_;
    SocketToken token_;
    Stream stream_;
    tcp::endpoint peer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    http::response<http::string_body> response_;
    net::steady_timer deadline_;  // TLS only
};

}  // namespace

// The acceptor and its pause timer share the first loop. There must be at least one loop, since
// front() on an empty container is undefined.
Listener::Listener(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)),
      acceptor_(*shared_->loops.front()),
      acceptPause_(acceptor_.get_executor()) {}

std::uint16_t Listener::Open() {
    const Config& config = shared_->config;
    // With plain WebSockets tls_ stays empty, and Accept tests that to choose the stream type.
    if (!config.devPlainWs) {
        tls_.emplace(ssl::context::tls_server);
        auto& tls = *tls_;
        ConfigureServerContext(tls.native_handle());
        try {
            tls.use_certificate_chain_file(config.certFile);
            tls.use_private_key_file(config.keyFile, ssl::context::pem);
        } catch (const std::exception& e) {
            throw std::runtime_error("cannot load the TLS certificate or key: " +
                                     std::string(e.what()));
        }
    }
    beast::error_code ec;
    const auto address = net::ip::make_address(config.address, ec);
    if (ec) throw std::runtime_error("bad listen address \"" + config.address + "\"");
    const tcp::endpoint endpoint(address, config.port);
    // Each step runs only if the ones before it succeeded, so ec still holds the first failure
    // when it is reported. The address reuse option has to be set before bind to have an effect.
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        throw std::runtime_error("cannot listen on " + config.address + ":" +
                                 std::to_string(config.port) + ": " + ec.message());
    }
    // Created only now because it needs the native handle of an open socket.
    guard_.emplace(acceptor_.native_handle(), shared_->metrics.acceptShed);
    return acceptor_.local_endpoint().port();
}

// Keeps one accept outstanding. The new socket belongs to the loop NextLoop returned, not the
// acceptor's. The handler captures a raw `this`, so the listener must outlive it.
void Listener::Accept() {
    acceptor_.async_accept(shared_->NextLoop(), [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            // On false this handler does not start the next accept itself; the callback passed in
            // is what can resume the loop.
            if (!services::ContinueAfterAcceptError(ec, acceptor_, *guard_, acceptLog_,
                                                    acceptPause_, [this] { Accept(); }))
                return;
        } else {
            guard_->OnAccepted();
            // The peer may already be gone, so errors from these two calls do not end the attempt;
            // a dead connection fails at its first read or handshake. no_delay lets small frames
            // leave without waiting to be combined.
            beast::error_code peerError;
            auto peer = socket.remote_endpoint(peerError);
            socket.set_option(tcp::no_delay(true), peerError);
            if (tls_) {
                // Running out of memory for TLS state costs this one connection. If the exception
                // escaped, the Accept() below would be skipped and accepting would stop.
                try {
                    TlsStream stream(std::move(socket), tls_->native_handle());
                    std::make_shared<HttpGate<TlsStream>>(shared_, std::move(stream), peer)->Run();
                } catch (const std::bad_alloc&) {
                    spdlog::error("event=tls_state_failed peer={}", peer.address().to_string());
                }
            } else {
                std::make_shared<HttpGate<beast::tcp_stream>>(
                    shared_, beast::tcp_stream(std::move(socket)), peer)
                    ->Run();
            }
        }
        Accept();
    });
}

// Posted to the acceptor's executor because an acceptor must not be used from two threads at once.
// The close makes a pending accept complete with an error, and the cancel ends a pause in
// progress. The listener must live until the posted work has run.
void Listener::Close() {
    net::post(acceptor_.get_executor(), [this] {
        beast::error_code ignored;
        acceptor_.close(ignored);
        acceptPause_.cancel();
    });
}

}  // namespace quorlan::rooms
