// The server's TLS stream against a real OpenSSL client over loopback: the handshake, large
// messages both ways with a read and a write in flight together (and a key update the
// server must answer meanwhile), the ways a peer ends a connection early, and the service's
// login deadline for a client that never finishes its handshake.

#include "services/rooms/TlsStream.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl/error.hpp>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/services/rooms/ServerFixture.h"

namespace quorlan::rooms::testing {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::beast::error_code;

// A throwaway ECDSA key and a self-signed certificate for 127.0.0.1.
struct Identity {
    Identity() : key(EVP_EC_gen("P-256")), cert(X509_new()) {
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_EXTENSION* san =
            X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
        X509_sign(cert, key, EVP_sha256());
    }
    ~Identity() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;

    void Write(const std::filesystem::path& certFile, const std::filesystem::path& keyFile) const {
        FILE* c = std::fopen(certFile.c_str(), "w");
        FILE* k = std::fopen(keyFile.c_str(), "w");
        ASSERT_TRUE(c && k);
        PEM_write_X509(c, cert);
        PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(c);
        std::fclose(k);
    }

    EVP_PKEY* key;
    X509* cert;
};

std::string Pattern(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed) % 251);
    return s;
}

// A blocking client socket; `receiveBuffer` > 0 keeps the kernel's buffering small, so that
// the server's writes have to wait for this client to read.
int ConnectTo(std::uint16_t port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    // A guard against a hang: a server that never answers fails the test instead.
    timeval guard{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Ends the connection with a reset instead of an orderly close.
void Reset(int fd) {
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

class TlsStreamTest : public ::testing::Test {
 protected:
    void SetUp() override {
        // The client below writes with OpenSSL's own socket BIO, which raises SIGPIPE on a
        // reset connection.
        std::signal(SIGPIPE, SIG_IGN);
        server_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(server_, identity_.cert);
        SSL_CTX_use_PrivateKey(server_, identity_.key);
        SSL_CTX_set_mode(server_, SSL_MODE_RELEASE_BUFFERS);
        client_ = SSL_CTX_new(TLS_client_method());
        X509_STORE_add_cert(SSL_CTX_get_cert_store(client_), identity_.cert);
        SSL_CTX_set_verify(client_, SSL_VERIFY_PEER, nullptr);
        acceptor_.open(tcp::v4());
        acceptor_.bind(tcp::endpoint(net::ip::address_v4::loopback(), 0));
        acceptor_.listen();
        thread_ = std::thread([this] { ioc_.run(); });
    }
    void TearDown() override {
        net::post(ioc_, [this] {
            stream_.reset();
            acceptor_.close();
        });
        work_.reset();
        thread_.join();
        SSL_CTX_free(client_);
        SSL_CTX_free(server_);
    }

    // Accepts the next connection as a TLS stream on the server's loop and runs `then` there.
    void Accept(std::function<void(TlsStream&)> then, int sendBuffer = 0) {
        net::post(ioc_, [this, then = std::move(then), sendBuffer]() mutable {
            acceptor_.async_accept(
                [this, then = std::move(then), sendBuffer](error_code ec, tcp::socket socket) {
                    ASSERT_FALSE(ec) << ec.message();
                    if (sendBuffer > 0) {
                        socket.set_option(net::socket_base::send_buffer_size(sendBuffer));
                    }
                    stream_ = std::make_unique<TlsStream>(std::move(socket), server_);
                    then(*stream_);
                });
        });
    }

    std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }

    // A verifying client's handshake on `fd`; null when it failed.
    SSL* ClientHandshake(int fd) {
        SSL* ssl = SSL_new(client_);
        SSL_set_fd(ssl, fd);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
        if (SSL_connect(ssl) != 1) {
            SSL_free(ssl);
            return nullptr;
        }
        return ssl;
    }

    Identity identity_;
    SSL_CTX* server_ = nullptr;
    SSL_CTX* client_ = nullptr;
    net::io_context ioc_;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work_{
        ioc_.get_executor()};
    tcp::acceptor acceptor_{ioc_};
    std::unique_ptr<TlsStream> stream_;  // on the server's loop
    std::thread thread_;
};

TEST_F(TlsStreamTest, LargeMessagesCrossBothWaysWhileAReadAndAWriteAreInFlightTogether) {
    constexpr std::size_t kSize = 1 << 20;
    const std::string header = "hdr";  // written as a separate buffer, as a frame header is
    const std::string payload = Pattern(kSize - header.size(), 7);
    const std::string fromClient = Pattern(kSize, 3);
    std::string received(kSize, '\0');
    std::promise<error_code> readDone, writeDone;
    Accept(
        [&](TlsStream& stream) {
            stream.async_handshake([&](error_code ec) {
                ASSERT_FALSE(ec) << ec.message();
                // Both at once: the write stalls on the client's small window while the read
                // has to go on, and meets the client's key update on the way.
                net::async_read(stream, net::buffer(received),
                                [&](error_code e, std::size_t) { readDone.set_value(e); });
                const std::array<net::const_buffer, 2> out{net::buffer(header),
                                                           net::buffer(payload)};
                net::async_write(stream, out,
                                 [&](error_code e, std::size_t) { writeDone.set_value(e); });
            });
        },
        16 * 1024);

    const int fd = ConnectTo(Port(), 16 * 1024);
    ASSERT_GE(fd, 0);
    SSL* ssl = ClientHandshake(fd);
    ASSERT_NE(ssl, nullptr);
    // The client sends everything before it reads anything, asking for a key update halfway.
    std::size_t written = 0;
    ASSERT_EQ(SSL_write_ex(ssl, fromClient.data(), kSize / 2, &written), 1);
    ASSERT_EQ(SSL_key_update(ssl, SSL_KEY_UPDATE_REQUESTED), 1);
    ASSERT_EQ(SSL_write_ex(ssl, fromClient.data() + kSize / 2, kSize / 2, &written), 1);
    EXPECT_FALSE(readDone.get_future().get());
    EXPECT_EQ(received, fromClient);

    std::string got;
    std::array<char, 16384> chunk{};
    while (got.size() < kSize) {
        std::size_t n = 0;
        ASSERT_EQ(SSL_read_ex(ssl, chunk.data(), chunk.size(), &n), 1)
            << ERR_reason_error_string(ERR_get_error());
        got.append(chunk.data(), n);
    }
    EXPECT_FALSE(writeDone.get_future().get());
    EXPECT_EQ(got, header + payload);
    SSL_free(ssl);
    ::close(fd);
}

TEST_F(TlsStreamTest, APeerThatEndsEarlyEndsTheOperationWithAnError) {
    struct Case {
        const char* name;
        bool handshakeFirst;                 // the client completes its handshake before it ends
        std::function<bool(int, SSL*)> end;  // true when it has closed the socket
        error_code expected;                 // empty: any error will do
    };
    const std::vector<Case> cases = {
        {"reset during the handshake",
         false,
         [](int fd, SSL*) {
             const char partialHello[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01};
             EXPECT_EQ(::send(fd, partialHello, sizeof partialHello, 0), 6);
             Reset(fd);
             return true;
         },
         {}},
        {"cut inside a record", true,
         [](int fd, SSL*) {
             const char partialRecord[] = {0x17, 0x03, 0x03, 0x00, 0x40, 1, 2, 3, 4, 5};
             EXPECT_EQ(::send(fd, partialRecord, sizeof partialRecord, 0), 10);
             return ::shutdown(fd, SHUT_WR) != 0;
         },
         net::ssl::error::stream_truncated},
        {"closed without close_notify", true,
         [](int fd, SSL*) { return ::shutdown(fd, SHUT_WR) != 0; },
         net::ssl::error::stream_truncated},
        {"reset after the handshake",
         true,
         [](int fd, SSL*) {
             Reset(fd);
             return true;
         },
         {}},
        {"close_notify", true, [](int, SSL* ssl) { return SSL_shutdown(ssl) < 0; },
         net::error::eof},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<error_code> done;
        std::array<char, 64> into{};
        Accept([&](TlsStream& stream) {
            stream.async_handshake([&](error_code ec) {
                if (ec || !c.handshakeFirst) return done.set_value(ec);
                stream.async_read_some(net::buffer(into),
                                       [&](error_code e, std::size_t) { done.set_value(e); });
            });
        });
        const int fd = ConnectTo(Port());
        ASSERT_GE(fd, 0);
        SSL* ssl = c.handshakeFirst ? ClientHandshake(fd) : nullptr;
        if (c.handshakeFirst) {
            ASSERT_NE(ssl, nullptr);
        }
        // The socket stays open until the server has seen the end: closing it with the
        // server's tickets unread would reset the connection instead.
        const bool closed = c.end(fd, ssl);
        const error_code ec = done.get_future().get();
        EXPECT_TRUE(ec);
        if (c.expected) {
            EXPECT_EQ(ec, c.expected) << ec.message();
        }
        SSL_free(ssl);
        if (!closed) ::close(fd);
    }
}

TEST_F(TlsStreamTest, ClosingTheSocketEndsAHandshakeThatNeverCompletes) {
    std::promise<error_code> done;
    Accept([&](TlsStream& stream) {
        stream.async_handshake([&](error_code ec) { done.set_value(ec); });
        // The handshake now waits for a ClientHello that never comes; what a deadline does:
        error_code ignored;
        stream.next_layer().close(ignored);
    });
    const int fd = ConnectTo(Port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(done.get_future().get(), net::error::operation_aborted);
    ::close(fd);
}

TEST_F(TlsStreamTest, AfterItsSocketIsClosedAStreamWritesToNoOtherConnection) {
    // The closed socket's descriptor number goes to the next socket opened: the second
    // client's or the connection the server accepts from it.
    std::promise<void> closed;
    Accept([&](TlsStream& stream) {
        stream.async_handshake([&](error_code ec) {
            ASSERT_FALSE(ec) << ec.message();
            error_code ignored;
            stream.next_layer().close(ignored);
            closed.set_value();
        });
    });
    const int first = ConnectTo(Port());
    ASSERT_GE(first, 0);
    SSL* ssl = ClientHandshake(first);
    ASSERT_NE(ssl, nullptr);
    closed.get_future().get();

    std::promise<tcp::socket> accepted;
    net::post(ioc_, [&] {
        acceptor_.async_accept([&](error_code ec, tcp::socket socket) {
            ASSERT_FALSE(ec) << ec.message();
            accepted.set_value(std::move(socket));
        });
    });
    const int second = ConnectTo(Port());
    ASSERT_GE(second, 0);
    tcp::socket other = accepted.get_future().get();

    std::promise<error_code> written;
    const std::string secret = "not for the other connection";
    net::post(ioc_, [&] {
        stream_->async_write_some(net::buffer(secret),
                                  [&](error_code ec, std::size_t) { written.set_value(ec); });
    });
    EXPECT_EQ(written.get_future().get(), net::error::bad_descriptor);
    // A send on loopback is in the receiver's queue when it returns.
    std::array<char, 256> into{};
    EXPECT_EQ(::recv(second, into.data(), into.size(), MSG_DONTWAIT), -1);
    EXPECT_EQ(::recv(other.native_handle(), into.data(), into.size(), MSG_DONTWAIT), -1);
    SSL_free(ssl);
    ::close(first);
    ::close(second);
}

// The service: a client that connects over TLS and never finishes its handshake is closed at
// the login deadline, like one that never logs in.
TEST(TlsService, AClientThatNeverFinishesItsHandshakeIsClosedAtTheLoginDeadline) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("quorlan-rooms-tls-stream-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        Identity identity;
        identity.Write(dir / "cert.pem", dir / "key.pem");
    }
    Config config = TestConfig();
    config.devPlainWs = false;
    config.certFile = (dir / "cert.pem").string();
    config.keyFile = (dir / "key.pem").string();
    config.loginTimeout = std::chrono::milliseconds(300);
    Server server(config);
    const std::uint16_t port = server.Start();

    const int fd = ConnectTo(port);
    ASSERT_GE(fd, 0);
    const char partialHello[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01};
    ASSERT_EQ(::send(fd, partialHello, sizeof partialHello, 0), 6);
    std::array<char, 16> into{};
    // Returns when the server closes the connection (the guard in ConnectTo fails a hang).
    const ssize_t n = ::recv(fd, into.data(), into.size(), 0);
    const int error = errno;
    EXPECT_TRUE(n == 0 || (n < 0 && error == ECONNRESET)) << "recv: " << n << " errno " << error;
    ::close(fd);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quorlan::rooms::testing
