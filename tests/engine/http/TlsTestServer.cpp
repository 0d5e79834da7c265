/*
 * Makes a throwaway certificate authority and server certificate, and runs an HTTPS server on one
 * background thread. Make builds both certificates with OpenSSL and returns them as PEM text,
 * which the server's constructor loads into its TLS context. Accept then starts one Session
 * coroutine per connection, and each session answers requests by path until the client leaves or
 * keep-alive ends. The coroutines share the io_context and its single thread, so they need no
 * locks; the destructor stops the context and joins that thread.
 */
#include "TlsTestServer.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <stdexcept>
#include <thread>

namespace testing_tls {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context carries issuer and subject because values such as "hash" and "keyid:always" are
    // computed from their keys.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, with -1 meaning at the end, so ext is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed CA; otherwise the result is a server certificate signed with
// issuerKey. The caller owns the returned certificate and frees it.
X509* MakeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
               long serial) {
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Validity starts an hour in the past, so a small clock difference does not make the
    // certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    bool isCa = issuer == nullptr;
    X509* signer = isCa ? cert : issuer;
    // For the CA the signer is the certificate itself, so its subject name must already be filled
    // in here. The public key has to be set earlier too, as the key identifier below is a hash of
    // it.
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    AddExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (isCa) {
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        // Clients that connect to an IP address match it against this entry, so it must agree with
        // the host that Url writes.
        AddExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    // X509_sign returns the signature's size, or 0 on failure.
    Check(X509_sign(cert, isCa ? key : issuerKey, EVP_sha256()) > 0, "sign");
    return cert;
}

template <typename Write>
std::string ToPem(Write write) {
    BIO* bio = BIO_new(BIO_s_mem());
    Check(write(bio) == 1, "PEM");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    // The data pointer refers to memory owned by the BIO, so the text is copied out before the BIO
    // is freed.
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

}  // namespace

TestCertificates TestCertificates::Make() {
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    EVP_PKEY* serverKey = EVP_EC_gen("P-256");
    Check(caKey && serverKey, "key");
    X509* ca = MakeCert(caKey, "Quorlan Test CA", nullptr, nullptr, 1);
    X509* server = MakeCert(serverKey, "127.0.0.1", ca, caKey, 2);
    TestCertificates out;
    out.caPem = ToPem([&](BIO* b) { return PEM_write_bio_X509(b, ca); });
    out.serverCertPem = ToPem([&](BIO* b) { return PEM_write_bio_X509(b, server); });
    out.serverKeyPem = ToPem([&](BIO* b) {
        // The null cipher writes the key unencrypted, so the server can load it without a
        // password.
        return PEM_write_bio_PrivateKey(b, serverKey, nullptr, nullptr, 0, nullptr, nullptr);
    });
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(serverKey);
    EVP_PKEY_free(caKey);
    return out;
}

struct TlsTestServer::Impl {
    asio::io_context io;
    ssl::context tls{ssl::context::tls_server};
    // The acceptor is built from io, so io has to be declared before it.
    tcp::acceptor acceptor{io};
    std::size_t bigBodyBytes;
    std::thread thread;

    asio::awaitable<void> Session(tcp::socket socket) {
        try {
            ssl::stream<tcp::socket> stream(std::move(socket), tls);
            co_await stream.async_handshake(ssl::stream_base::server, asio::use_awaitable);
            // The buffer lives outside the loop because a read may take in bytes of the next
            // request, which the next pass then needs.
            boost::beast::flat_buffer buffer;
            for (;;) {
                http::request<http::string_body> req;
                co_await http::async_read(stream, buffer, req, asio::use_awaitable);
                std::string target(req.target());
                if (target == "/hang") {
                    // Waiting on a timer suspends just this coroutine, so the thread goes on
                    // serving the other connections.
                    asio::steady_timer forever(io, std::chrono::hours(1));
                    co_await forever.async_wait(asio::use_awaitable);
                    co_return;
                }
                http::response<http::string_body> res;
                res.version(req.version());
                res.keep_alive(req.keep_alive());
                if (target == "/ok") {
                    res.result(http::status::ok);
                    res.set(http::field::content_type, "application/json");
                    res.body() = R"({"status":"success","user_id":42})";
                } else if (target == "/header") {
                    res.result(http::status::ok);
                    res.body() = std::string(req["X-Quorlan-Secret"]);
                } else if (target == "/redirect") {
                    res.result(http::status::found);
                    res.set(http::field::location, "/header");
                } else if (target == "/big") {
                    res.result(http::status::ok);
                    res.body() = std::string(bigBodyBytes, 'x');
                } else {
                    res.result(http::status::not_found);
                    res.body() = "no such page";
                }
                // Sets Content-Length from the body, so it has to follow the branches that fill
                // the body in.
                res.prepare_payload();
                co_await http::async_write(stream, res, asio::use_awaitable);
                if (!res.keep_alive()) co_return;
            }
        } catch (const std::exception&) {
            // A client that gives up (or rejects our certificate) simply ends its session.
        }
    }

    asio::awaitable<void> Accept() {
        for (;;) {
            tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
            asio::co_spawn(io, Session(std::move(socket)), asio::detached);
        }
    }
};

TlsTestServer::TlsTestServer(const TestCertificates& certs, std::size_t bigBodyBytes)
    : impl_(std::make_unique<Impl>()) {
    impl_->bigBodyBytes = bigBodyBytes;
    impl_->tls.use_certificate_chain(asio::buffer(certs.serverCertPem));
    impl_->tls.use_private_key(asio::buffer(certs.serverKeyPem), ssl::context::pem);
    // Port 0 lets the system pick a free port, which Port reads back from the bound acceptor.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    // Queued before the thread starts because run returns as soon as there is no work; the pending
    // accept keeps it going.
    asio::co_spawn(impl_->io, impl_->Accept(), asio::detached);
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

TlsTestServer::~TlsTestServer() {
    // Stopping makes run return even while /hang timers or accepts are pending. The join must
    // follow before impl_ goes, as destroying a joinable std::thread ends the program.
    impl_->io.stop();
    impl_->thread.join();
}

unsigned short TlsTestServer::Port() const {
    return impl_->acceptor.local_endpoint().port();
}

std::string TlsTestServer::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(Port()) + path;
}

}  // namespace testing_tls
