#include "services/backend/Server.h"

#include <openssl/ssl.h>
#include <spdlog/spdlog.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "services/common/AcceptErrors.h"
#include "services/common/Descriptors.h"
#include "services/common/MemoryReturn.h"

namespace quorlan::backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// What the server needs from a session when it shuts down.
class SessionControl {
 public:
    virtual ~SessionControl() = default;
    virtual void Stop() = 0;
};

// Requests handed to the Api that have not been answered yet. A reply may come from a
// store's committing thread after the network threads have stopped (a stop past its grace
// time), so the server waits for this to reach zero before it goes away.
class Outstanding {
 public:
    void Begin() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void End() {
        std::lock_guard lock(mutex_);
        if (--count_ == 0) none_.notify_all();
    }
    void WaitForNone() {
        std::unique_lock lock(mutex_);
        none_.wait(lock, [this] { return count_ == 0; });
    }

 private:
    std::mutex mutex_;
    std::condition_variable none_;
    std::int64_t count_ = 0;
};

struct Shared {
    ServerOptions options;
    Api& api;
    Metrics& metrics;
    // Runs the requests that wait on the store off the network threads (on the store
    // threads), or in place when there are none.
    Api::Offload offload;
    Outstanding outstanding;
    std::mutex mutex;
    std::list<std::weak_ptr<SessionControl>> sessions;
    bool stopping = false;
    // Memory goes back to the system as the open connections fall after a burst.
    quorlan::services::MemoryReturner memory;
};

// Counts one open connection for as long as its session lives.
class ConnectionToken {
 public:
    explicit ConnectionToken(Shared& shared) : shared_(&shared) {
        shared_->memory.OnConnections(shared_->metrics.connections.fetch_add(1) + 1);
    }
    ConnectionToken(ConnectionToken&& other) noexcept
        : shared_(std::exchange(other.shared_, nullptr)) {}
    ConnectionToken& operator=(ConnectionToken&&) = delete;
    ~ConnectionToken() {
        if (shared_) shared_->memory.OnConnections(shared_->metrics.connections.fetch_sub(1) - 1);
    }

 private:
    Shared* shared_;
};

http::response<http::string_body> MakeResponse(const ApiResponse& reply, unsigned version,
                                               bool keepAlive) {
    http::response<http::string_body> res{static_cast<http::status>(reply.status), version};
    res.set(http::field::server, "quorlan-backend");
    res.set(http::field::content_type, reply.contentType);
    res.set(http::field::cache_control, "no-store");
    if (reply.status == 405) res.set(http::field::allow, "GET");
    res.keep_alive(keepAlive);
    res.body() = reply.body;
    res.prepare_payload();
    return res;
}

template <typename Stream>
class Session : public SessionControl, public std::enable_shared_from_this<Session<Stream>> {
 public:
    template <typename... Args>
    Session(Shared& shared, ConnectionToken token, Args&&... args)
        : shared_(shared), token_(std::move(token)), stream_(std::forward<Args>(args)...) {}

    void Run() {
        asio::dispatch(Lowest().get_executor(),
                       [self = this->shared_from_this()] { self->Begin(); });
    }

    void Stop() override {
        asio::post(Lowest().get_executor(), [self = this->shared_from_this()] {
            self->stopping_ = true;
            // A connection waiting for its next request is closed now; one being
            // answered closes after its reply.
            if (!self->busy_) self->Lowest().socket().cancel();
        });
    }

 private:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

    void Begin() {
        if constexpr (kTls) {
            Lowest().expires_after(shared_.options.requestTimeout);
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (ec) return;  // a failed handshake just ends
                                        self->Read();
                                    });
        } else {
            Read();
        }
    }

    void Read() {
        if (stopping_) return Close();
        parser_.emplace();
        parser_->header_limit(shared_.options.maxHeaderBytes);
        parser_->body_limit(shared_.options.maxBodyBytes);
        Lowest().expires_after(shared_.options.requestTimeout);
        busy_ = false;
        http::async_read(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        busy_ = true;
        if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted ||
            ec == beast::error::timeout || ec == asio::error::eof) {
            return Close();
        }
        if (ec) {
            // A request that could not be parsed gets a reply naming why, then the
            // connection ends, since the rest of the stream cannot be trusted.
            ApiResponse reply;
            reply.route = "other";
            reply.status = 400;
            std::string word = "bad request";
            if (ec == http::error::header_limit) reply.status = 431;
            if (ec == http::error::body_limit) reply.status = 413;
            if (ec == ssl::error::stream_truncated || ec == asio::error::connection_reset) {
                return Close();
            }
            reply.body = "{\"status\":\"" + word + "\",\"message\":\"" +
                         std::string(ec == http::error::header_limit ? "request too large"
                                     : ec == http::error::body_limit ? "body too large"
                                                                     : "malformed request") +
                         "\"}";
            started_ = std::chrono::steady_clock::now();
            return Reply(reply, 11, false);
        }
        started_ = std::chrono::steady_clock::now();
        auto& req = parser_->get();
        ApiRequest request;
        request.method = req.method_string();
        request.target = req.target();
        request.authorization = req[http::field::authorization];
        if (!shared_.options.countryHeader.empty()) {
            request.country = req[shared_.options.countryHeader];
        }
        unsigned version = req.version();
        bool keepAlive = req.keep_alive();
        if (!shared_.api.MayWait(request)) {
            ApiResponse reply = shared_.api.Handle(request);
            return Reply(reply, version, keepAlive && !stopping_);
        }
        // The request's views point into the parser, which stays untouched until the reply
        // is back on this connection's strand. The work guard keeps the network threads
        // running while a request is out, so a graceful stop still sends its reply.
        shared_.outstanding.Begin();
        shared_.api.HandleThen(
            request,
            [self = this->shared_from_this(), version, keepAlive,
             work = asio::make_work_guard(Lowest().get_executor())](ApiResponse reply) mutable {
                Outstanding& outstanding = self->shared_.outstanding;
                {
                    // Everything that refers to the network threads moves into the handler,
                    // so that nothing of them is left here once the request is no longer
                    // counted.
                    auto executor = work.get_executor();
                    asio::post(executor, [self = std::move(self), work = std::move(work),
                                          reply = std::move(reply), version, keepAlive] {
                        self->Reply(reply, version, keepAlive && !self->stopping_);
                    });
                }
                outstanding.End();
            },
            shared_.offload);
    }

    void Reply(const ApiResponse& reply, unsigned version, bool keepAlive) {
        route_ = reply.route;
        status_ = reply.status;
        response_ = MakeResponse(reply, version, keepAlive);
        Lowest().expires_after(shared_.options.requestTimeout);
        http::async_write(stream_, *response_,
                          [self = this->shared_from_this(), keepAlive](
                              beast::error_code ec, size_t) { self->OnWrite(ec, keepAlive); });
    }

    void OnWrite(beast::error_code ec, bool keepAlive) {
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        shared_.metrics.RecordRequest(route_, status_, seconds);
        if (shared_.options.accessLog) {
            spdlog::info("request route={} status={} micros={} written={}", route_, status_,
                         static_cast<long>(seconds * 1e6), !ec);
        }
        response_.reset();
        if (ec || !keepAlive) return Close();
        // The wait for the next request may be long: an idle connection keeps no read
        // buffer (requests are small, one allocation each).
        buffer_.shrink_to_fit();
        Read();
    }

    void Close() {
        busy_ = true;
        if constexpr (kTls) {
            Lowest().expires_after(std::chrono::seconds(2));
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
                beast::error_code ignored;
                self->Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
                self->Lowest().close();
            });
        } else {
            beast::error_code ignored;
            Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
            Lowest().close();
        }
    }

    Shared& shared_;
    ConnectionToken token_;
    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> response_;
    std::chrono::steady_clock::time_point started_;
    std::string route_;
    unsigned status_ = 0;
    bool busy_ = true;
    bool stopping_ = false;
};

}  // namespace

class Server::Impl {
 public:
    Impl(ServerOptions options, Api& api, Metrics& metrics)
        : shared_{std::move(options), api, metrics, {}, {}, {}, {}, false, {}},
          ioc_(std::max(1, shared_.options.threads)),
          tls_(ssl::context::tls_server),
          acceptor_(asio::make_strand(ioc_)) {}

    void Start() {
        const auto& options = shared_.options;
        if (options.tls) {
            tls_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                             ssl::context::no_sslv3 | ssl::context::single_dh_use);
            SSL_CTX_set_min_proto_version(tls_.native_handle(), TLS1_2_VERSION);
            // An idle connection gives its TLS read and write buffers back (tens of KB each).
            SSL_CTX_set_mode(tls_.native_handle(), SSL_MODE_RELEASE_BUFFERS);
            tls_.use_certificate_chain_file(options.certificateFile);
            tls_.use_private_key_file(options.privateKeyFile, ssl::context::pem);
        }
        tcp::endpoint endpoint(asio::ip::make_address(options.address), options.port);
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(asio::socket_base::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen(asio::socket_base::max_listen_connections);
        port_ = acceptor_.local_endpoint().port();
        guard_.emplace(acceptor_.native_handle(), shared_.metrics.acceptShed);
        if (options.storeThreads > 0) {
            storePool_.emplace(static_cast<size_t>(options.storeThreads));
            shared_.offload = [pool = &*storePool_](std::function<void()> work) {
                asio::post(*pool, std::move(work));
            };
        } else {
            shared_.offload = [](std::function<void()> work) { work(); };
        }
        Accept();
        for (int i = 0; i < std::max(1, options.threads); ++i) {
            threads_.emplace_back([this] { ioc_.run(); });
        }
    }

    std::uint16_t Port() const { return port_; }

    void Shutdown() {
        std::vector<std::shared_ptr<SessionControl>> live;
        {
            std::lock_guard lock(shared_.mutex);
            if (shared_.stopping) return;
            shared_.stopping = true;
            for (auto& weak : shared_.sessions) {
                if (auto session = weak.lock()) live.push_back(std::move(session));
            }
        }
        asio::post(acceptor_.get_executor(), [this] {
            beast::error_code ignored;
            acceptor_.close(ignored);
            acceptPause_.cancel();
        });
        for (auto& session : live) session->Stop();
        // Requests that do not finish within the grace time are cut off.
        watchdog_ = std::thread([this] {
            std::unique_lock lock(doneMutex_);
            if (!doneCv_.wait_for(lock, shared_.options.shutdownGrace, [this] { return done_; })) {
                spdlog::warn("shutdown grace time over; closing remaining connections");
                ioc_.stop();
            }
        });
    }

    void Wait() {
        for (auto& thread : threads_) thread.join();
        threads_.clear();
        // The store threads still run here, for the answers that need one.
        shared_.outstanding.WaitForNone();
        if (storePool_) storePool_->join();
        {
            std::lock_guard lock(doneMutex_);
            done_ = true;
        }
        doneCv_.notify_all();
        if (watchdog_.joinable()) watchdog_.join();
    }

    ~Impl() {
        if (!threads_.empty()) {
            Shutdown();
            Wait();
        }
    }

 private:
    void Accept() {
        acceptor_.async_accept(
            asio::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
                if (ec) {
                    if (!quorlan::services::ContinueAfterAcceptError(
                            ec, acceptor_, *guard_, acceptLog_, acceptPause_, [this] { Accept(); }))
                        return;
                } else {
                    guard_->OnAccepted();
                    StartSession(std::move(socket));
                }
                if (acceptor_.is_open()) Accept();
            });
    }

    void StartSession(tcp::socket socket) {
        if (shared_.metrics.connections.load() >= shared_.options.maxConnections) {
            // Closed before any TLS work: the cheapest answer to a flood.
            shared_.metrics.connectionsRefused.fetch_add(1);
            std::uint64_t suppressed = 0;
            if (refusalLog_.Allow(std::chrono::steady_clock::now(), suppressed)) {
                spdlog::warn("connection refused: {} connections open ({} like it not logged)",
                             shared_.options.maxConnections, suppressed);
            }
            beast::error_code ignored;
            socket.close(ignored);
            return;
        }
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::shared_ptr<SessionControl> control;
        if (shared_.options.tls) {
            auto session = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
                shared_, ConnectionToken(shared_), std::move(socket), tls_);
            control = session;
            Register(control);
            session->Run();
        } else {
            auto session = std::make_shared<Session<beast::tcp_stream>>(
                shared_, ConnectionToken(shared_), std::move(socket));
            control = session;
            Register(control);
            session->Run();
        }
    }

    void Register(const std::shared_ptr<SessionControl>& session) {
        std::lock_guard lock(shared_.mutex);
        // Forget sessions that have ended so the list stays as long as the live ones.
        shared_.sessions.remove_if([](const auto& weak) { return weak.expired(); });
        shared_.sessions.push_back(session);
        if (shared_.stopping) session->Stop();
    }

    Shared shared_;
    asio::io_context ioc_;
    // Declared after ioc_, so that it is stopped and joined before the sessions' sockets go.
    std::optional<asio::thread_pool> storePool_;
    ssl::context tls_;
    tcp::acceptor acceptor_;
    // On the acceptor's strand: the guard against a full descriptor table, its pause and
    // the log lines of the accept loop.
    std::optional<quorlan::services::AcceptGuard> guard_;
    asio::steady_timer acceptPause_{acceptor_.get_executor()};
    quorlan::services::LogLimiter acceptLog_;
    quorlan::services::LogLimiter refusalLog_;
    std::uint16_t port_ = 0;
    std::vector<std::thread> threads_;
    std::thread watchdog_;
    std::mutex doneMutex_;
    std::condition_variable doneCv_;
    bool done_ = false;
};

Server::Server(ServerOptions options, Api& api, Metrics& metrics)
    : impl_(std::make_unique<Impl>(std::move(options), api, metrics)) {}
Server::~Server() = default;
void Server::Start() {
    impl_->Start();
}
std::uint16_t Server::Port() const {
    return impl_->Port();
}
void Server::Shutdown() {
    impl_->Shutdown();
}
void Server::Wait() {
    impl_->Wait();
}

}  // namespace quorlan::backend
