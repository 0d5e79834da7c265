#include "services/rooms/TlsStream.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <sys/socket.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

#include <cerrno>
#include <cstdint>
#include <new>

namespace quorlan::rooms {

namespace net = boost::asio;
using boost::beast::error_code;

namespace {

// A BIO over a socket descriptor that the stream does not own: OpenSSL's own socket BIO
// writes with write(2), which raises SIGPIPE on a connection the peer has reset.
int Descriptor(BIO* bio) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

bool Transient(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int SocketWrite(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(Descriptor(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (n < 0 && Transient(errno)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int SocketRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::recv(Descriptor(bio), data, static_cast<std::size_t>(size), 0);
    if (n < 0 && Transient(errno)) BIO_set_retry_read(bio);
    // OpenSSL asks the BIO whether a read of nothing was the end of the stream, to tell a
    // connection cut short from a failing one.
    if (n == 0) BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    return static_cast<int>(n);
}

long SocketControl(BIO* bio, int command, long, void*) {
    switch (command) {
        case BIO_CTRL_FLUSH:
            return 1;
        case BIO_CTRL_EOF:
            return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
        default:
            return 0;
    }
}

int SocketCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* SocketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quorlan socket");
        if (!m || !BIO_meth_set_write(m, SocketWrite) || !BIO_meth_set_read(m, SocketRead) ||
            !BIO_meth_set_ctrl(m, SocketControl) || !BIO_meth_set_create(m, SocketCreate)) {
            throw std::bad_alloc();
        }
        return m;
    }();
    return method;
}

}  // namespace

void ConfigureServerContext(SSL_CTX* context) {
    // TLS 1.3 only: every client of the service speaks it (the game's client library,
    // Node, browsers), and it has no renegotiation, so a read never runs a handshake.
    SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // The cheapest handshake the clients offer: AES-128-GCM with SHA-256 (its key
    // schedule is cheaper than SHA-384's) and X25519 before P-256.
    SSL_CTX_set_ciphersuites(context,
                             "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256:"
                             "TLS_AES_256_GCM_SHA384");
    SSL_CTX_set1_groups_list(context, "X25519:P-256");
    // No session tickets and no session cache. OpenSSL sends two tickets by default, each
    // an encrypted copy of the session in a send of its own, yet the game's client never
    // resumes a session, and a resumed TLS 1.3 handshake still runs the key exchange:
    // with one ticket a join cost the server more than a full handshake without any.
    SSL_CTX_set_num_tickets(context, 0);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    // An idle connection gives its TLS read and write buffers back (tens of KB each).
    SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS);
}

TlsStream::TlsStream(next_layer_type socket, SSL_CTX* context)
    : socket_(std::move(socket)), ssl_(SSL_new(context)) {
    BIO* bio = ssl_ ? BIO_new(SocketMethod()) : nullptr;
    if (!bio) {
        SSL_free(ssl_);
        throw std::bad_alloc();
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(socket_.native_handle())));
    SSL_set_bio(ssl_, bio, bio);
    SSL_set_accept_state(ssl_);
    // Records are read as many at a time as the socket holds, not header and body apart:
    // under load a client's events arrive as many small records.
    SSL_set_read_ahead(ssl_, 1);
    // A write goes out record by record (each repeat may pass the same bytes from another
    // place); the record buffers go back while idle.
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                           SSL_MODE_RELEASE_BUFFERS);
    error_code ignored;
    socket_.non_blocking(true, ignored);
}

TlsStream::TlsStream(TlsStream&& other) noexcept
    : socket_(std::move(other.socket_)),
      ssl_(std::exchange(other.ssl_, nullptr)),
      failed_(other.failed_) {}

TlsStream::~TlsStream() {
    SSL_free(ssl_);
}

TlsStream::Step TlsStream::Handshake() {
    ERR_clear_error();
    return Outcome(SSL_do_handshake(ssl_));
}

TlsStream::Step TlsStream::Read(void* data, std::size_t size, std::size_t& n) {
    if (size == 0) return {};
    ERR_clear_error();
    return Outcome(SSL_read_ex(ssl_, data, size, &n));
}

TlsStream::Step TlsStream::Write(const void* data, std::size_t size, std::size_t& n) {
    if (size == 0) return {};
    ERR_clear_error();
    return Outcome(SSL_write_ex(ssl_, data, size, &n));
}

TlsStream::Step TlsStream::Shutdown() {
    if (failed_) return {};
    ERR_clear_error();
    const int result = SSL_shutdown(ssl_);
    // 0: our close_notify is out, the peer's not yet in, which is all a server waits for.
    if (result >= 0) return {};
    return Outcome(result);
}

void TlsStream::ShutdownNow(error_code& ec) {
    if (!socket_.is_open()) {
        ec = net::error::bad_descriptor;
        return;
    }
    const Step step = Shutdown();
    ec = step.want == Want::Done ? step.ec : net::error::would_block;
}

TlsStream::Step TlsStream::Outcome(int result) {
    if (result == 1) return {};
    const int savedErrno = errno;
    const int error = SSL_get_error(ssl_, result);
    switch (error) {
        case SSL_ERROR_WANT_READ:
            return {Want::Read, {}};
        case SSL_ERROR_WANT_WRITE:
            return {Want::Write, {}};
        case SSL_ERROR_ZERO_RETURN:
            return {Want::Done, net::error::eof};
        default:
            break;
    }
    failed_ = true;
    const unsigned long queued = ERR_get_error();
    if (error == SSL_ERROR_SSL && ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        return {Want::Done, net::ssl::error::stream_truncated};
    }
    if (queued != 0) {
        return {Want::Done, error_code(static_cast<int>(queued), net::error::get_ssl_category())};
    }
    if (error == SSL_ERROR_SYSCALL && savedErrno != 0) {
        return {Want::Done, error_code(savedErrno, boost::system::system_category())};
    }
    return {Want::Done, net::ssl::error::stream_truncated};
}

}  // namespace quorlan::rooms
