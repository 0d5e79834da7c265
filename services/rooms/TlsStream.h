#pragma once

// The server side of a TLS connection, straight over the accepted socket: OpenSSL reads and
// writes the socket's descriptor itself (non-blocking, through a small BIO that sends with
// MSG_NOSIGNAL), and an operation that finds the socket not ready waits for it with
// `async_wait` and then repeats its OpenSSL call with the same arguments. So a connection
// holds only its `SSL` (whose record buffers are given back while idle) and no staging
// buffers or memory BIO pair, which is what keeps an idle TLS connection small.
//
// It is an AsyncStream for `boost::beast::websocket::stream` and Beast's HTTP reads and
// writes: `async_read_some`, `async_write_some`, `get_executor`, `next_layer` (the socket,
// which is also what `beast::get_lowest_layer` finds) and the WebSocket teardown below.
// One read and one write may be in flight at once, on the connection's one event loop
// (an SSL object is not thread-safe): OpenSSL allows an SSL_read and an SSL_write to
// interleave as long as each is repeated with the same arguments after it asked to wait.
// A read may need to write (a key update it must answer) and then waits for the socket to
// take bytes, like a write. Operations never complete inside the call that starts them.

#include <openssl/ssl.h>

#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace quorlan::rooms {

// Sets a server context up as the service uses it: TLS 1.3 only, the cheapest handshake the
// clients offer, no session tickets, record buffers given back while idle. (The certificate
// and key are the caller's.)
void ConfigureServerContext(SSL_CTX* context);

class TlsStream {
 public:
    using next_layer_type = boost::asio::ip::tcp::socket;
    using executor_type = next_layer_type::executor_type;

    // Takes over an accepted socket as the server end of a TLS connection made from
    // `context` (which must outlive the stream). Throws std::bad_alloc when OpenSSL cannot
    // make the connection's state.
    TlsStream(next_layer_type socket, SSL_CTX* context);
    TlsStream(TlsStream&& other) noexcept;
    TlsStream& operator=(TlsStream&&) = delete;
    ~TlsStream();

    executor_type get_executor() noexcept { return socket_.get_executor(); }
    next_layer_type& next_layer() noexcept { return socket_; }
    SSL* native_handle() noexcept { return ssl_; }

    // The server handshake: void(error_code).
    template <class Token>
    auto async_handshake(Token&& token) {
        return Start<false>([this](std::size_t&) { return Handshake(); },
                            std::forward<Token>(token));
    }

    // Reads into the first non-empty buffer: void(error_code, std::size_t). A close_notify
    // from the peer ends the stream with `net::error::eof`, a connection cut without one
    // with `net::ssl::error::stream_truncated`.
    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        const boost::asio::mutable_buffer into = FirstNonEmpty(buffers);
        return Start<true>(
            [this, into](std::size_t& n) { return Read(into.data(), into.size(), n); },
            std::forward<Token>(token));
    }

    // Writes at most one record's worth: void(error_code, std::size_t). A sequence of
    // several buffers (a WebSocket frame's header and payload) is gathered into one record,
    // so that a small message costs one record and one send.
    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return Start<true>(
            [this, buffers](std::size_t& n) {
                const Outgoing out = Gather(buffers);
                return Write(out.data, out.size, n);
            },
            std::forward<Token>(token));
    }

    // Sends close_notify (without waiting for the peer's): void(error_code).
    template <class Token>
    auto async_shutdown(Token&& token) {
        return Start<false>([this](std::size_t&) { return Shutdown(); },
                            std::forward<Token>(token));
    }

    // Sends close_notify if the socket takes it at once; for a synchronous teardown.
    void ShutdownNow(boost::beast::error_code& ec);

 private:
    // What one OpenSSL call came to.
    enum class Want { Done, Read, Write };
    struct Step {
        Want want = Want::Done;
        boost::beast::error_code ec;
    };
    Step Handshake();
    Step Read(void* data, std::size_t size, std::size_t& n);
    Step Write(const void* data, std::size_t size, std::size_t& n);
    Step Shutdown();
    Step Outcome(int result);

    // The bytes of one write: the caller's own buffer when it is one, else the pieces gathered
    // into this thread's scratch record. The caller's buffers stay put until the write
    // completes, so each repeat of the write gathers the same bytes again (OpenSSL accepts
    // them from another address), and no write allocates.
    static constexpr std::size_t kRecordBytes = 16384;
    struct Outgoing {
        const void* data = nullptr;
        std::size_t size = 0;
    };

    template <class Buffers>
    static boost::asio::mutable_buffer FirstNonEmpty(const Buffers& buffers) {
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers); ++it) {
            const boost::asio::mutable_buffer b(*it);
            if (b.size() > 0) return b;
        }
        return {};
    }

    template <class Buffers>
    static Outgoing Gather(const Buffers& buffers) {
        Outgoing out;
        std::size_t total = 0, pieces = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers); ++it) {
            const boost::asio::const_buffer b(*it);
            if (b.size() == 0) continue;
            if (pieces++ == 0) {
                out.data = b.data();
                out.size = b.size();
            }
            total += b.size();
        }
        if (pieces <= 1 || out.size >= kRecordBytes) return out;
        thread_local char scratch[kRecordBytes];
        out.size = std::min(total, kRecordBytes);
        std::size_t at = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers) && at < out.size; ++it) {
            const boost::asio::const_buffer b(*it);
            const std::size_t n = std::min(b.size(), out.size - at);
            if (n > 0) std::memcpy(scratch + at, b.data(), n);
            at += n;
        }
        out.data = scratch;
        return out;
    }

    // Repeats `call` until it is done, waiting for the socket in between. Completes through
    // a post when the first call is already done. `kBytes`: the completion reports a count.
    template <bool kBytes, class Call>
    struct Op {
        TlsStream& stream;
        Call call;
        std::size_t bytes = 0;
        bool started = false;
        bool finished = false;
        boost::beast::error_code result;

        template <class Self>
        void operator()(Self& self, boost::beast::error_code ec = {}) {
            if (finished) return Complete(self, result);
            const bool first = !started;
            started = true;
            if (ec) return Complete(self, ec);
            // OpenSSL holds the descriptor's number: once the socket is closed that number
            // may already belong to another connection.
            const Step step = stream.socket_.is_open()
                                  ? call(bytes)
                                  : Step{Want::Done, boost::asio::error::bad_descriptor};
            if (step.want == Want::Read) {
                return stream.socket_.async_wait(next_layer_type::wait_read, std::move(self));
            }
            if (step.want == Want::Write) {
                return stream.socket_.async_wait(next_layer_type::wait_write, std::move(self));
            }
            if (first) {
                finished = true;
                result = step.ec;
                return boost::asio::post(std::move(self));
            }
            Complete(self, step.ec);
        }

        template <class Self>
        void Complete(Self& self, boost::beast::error_code ec) {
            if constexpr (kBytes) {
                self.complete(ec, bytes);
            } else {
                self.complete(ec);
            }
        }
    };

    template <bool kBytes, class Call, class Token>
    auto Start(Call&& call, Token&& token) {
        using Signature = std::conditional_t<kBytes, void(boost::beast::error_code, std::size_t),
                                             void(boost::beast::error_code)>;
        return boost::asio::async_compose<Token, Signature>(
            Op<kBytes, std::decay_t<Call>>{*this, std::forward<Call>(call), 0, false, false, {}},
            token, socket_);
    }

    next_layer_type socket_;
    SSL* ssl_ = nullptr;
    bool failed_ = false;  // after a fatal error OpenSSL must not be asked to shut down
};

namespace detail {

struct TlsTeardownOp {
    TlsStream& stream;
    boost::beast::role_type role;
    int state = 0;

    template <class S>
    void operator()(S& self, boost::beast::error_code ec = {}, std::size_t = 0) {
        if (state++ == 0) return stream.async_shutdown(std::move(self));
        if (state == 2) {
            // Whatever the close_notify met, the socket is closed as a WebSocket's is.
            using boost::beast::websocket::async_teardown;
            return async_teardown(role, stream.next_layer(), std::move(self));
        }
        self.complete(ec);
    }
};

}  // namespace detail

// The WebSocket layer's ends of a connection over the stream: close_notify, then the
// socket's own teardown (its send side shut, the rest read until the peer closes).
template <class Handler>
auto async_teardown(boost::beast::role_type role, TlsStream& stream, Handler&& handler) {
    return boost::asio::async_compose<Handler, void(boost::beast::error_code)>(
        detail::TlsTeardownOp{stream, role, 0}, handler, stream.next_layer());
}

inline void teardown(boost::beast::role_type role, TlsStream& stream,
                     boost::beast::error_code& ec) {
    stream.ShutdownNow(ec);
    boost::beast::error_code socketError;
    boost::beast::websocket::teardown(role, stream.next_layer(), ec ? socketError : ec);
}

}  // namespace quorlan::rooms
