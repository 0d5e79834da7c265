// The server's CPU per TLS handshake with no socket at all: client and server in one thread
// over a memory BIO pair, an ECDSA P-256 certificate, the server's calls timed alone. It
// shows the floor a TLS join cannot go below with this OpenSSL, and what the service's
// context saves against OpenSSL's defaults, measured in the same run (alternated, medians).
//
//   <build>/bench/rooms/quorlan-tls-handshakes [handshakes per round] [rounds]
//   (pin it: taskset -c <cpu> ...; the primitives alone: openssl speed ecdsap256 ecdhx25519)

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "services/rooms/TlsStream.h"

namespace {

using Clock = std::chrono::steady_clock;

// Microseconds of server time per handshake, over `count` handshakes.
double ServerMicrosPerHandshake(SSL_CTX* server, SSL_CTX* client, int count) {
    double micros = 0;
    auto timed = [&](auto&& call) {
        const auto start = Clock::now();
        const auto result = call();
        micros += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        return result;
    };
    for (int i = 0; i < count; ++i) {
        SSL* s = timed([&] { return SSL_new(server); });
        SSL* c = SSL_new(client);
        BIO* serverEnd = nullptr;
        BIO* clientEnd = nullptr;
        BIO_new_bio_pair(&serverEnd, 0, &clientEnd, 0);
        SSL_set_bio(s, serverEnd, serverEnd);
        SSL_set_bio(c, clientEnd, clientEnd);
        SSL_set_accept_state(s);
        SSL_set_connect_state(c);
        for (int step = 0; step < 8; ++step) {
            SSL_do_handshake(c);
            const int done = timed([&] { return SSL_do_handshake(s); });
            if (done == 1 && SSL_is_init_finished(c)) break;
        }
        // The client reads what the server sent after its Finished (tickets, if any).
        char byte = 0;
        SSL_read(c, &byte, 1);
        timed([&] {
            SSL_free(s);
            return 0;
        });
        SSL_free(c);
    }
    return micros / count;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());

    SSL_CTX* defaults = SSL_CTX_new(TLS_server_method());
    SSL_CTX* ours = SSL_CTX_new(TLS_server_method());
    quorlan::rooms::ConfigureServerContext(ours);
    for (SSL_CTX* server : {defaults, ours}) {
        SSL_CTX_use_certificate(server, cert);
        SSL_CTX_use_PrivateKey(server, key);
    }
    SSL_CTX* client = SSL_CTX_new(TLS_client_method());  // OpenSSL's defaults, as the game's

    std::vector<double> base, mine;
    for (int r = 0; r < rounds; ++r) {
        base.push_back(ServerMicrosPerHandshake(defaults, client, count));
        mine.push_back(ServerMicrosPerHandshake(ours, client, count));
    }
    const double b = Median(base), m = Median(mine);
    std::printf(
        "server CPU per TLS handshake, ECDSA P-256, in memory (median of %d rounds of %d)\n",
        rounds, count);
    std::printf("  OpenSSL defaults (two tickets, AES-256-GCM first): %7.1f us\n", b);
    std::printf("  the service's context:                              %7.1f us  (%.2fx less)\n", m,
                b / m);
    std::printf("OpenSSL %s\n", OpenSSL_version(OPENSSL_VERSION));
    SSL_CTX_free(client);
    SSL_CTX_free(ours);
    SSL_CTX_free(defaults);
    X509_free(cert);
    EVP_PKEY_free(key);
    return 0;
}
