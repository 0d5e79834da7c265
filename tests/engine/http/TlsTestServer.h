#pragma once

// A small HTTPS server on 127.0.0.1 for the web request tests, with a certificate authority
// made up when the test starts. Routes:
//   /ok        200, a JSON object
//   /missing   404
//   /header    200, the value of the request's X-Quorlan-Secret header
//   /redirect  302 to /header
//   /big       200, a body of bigBodyBytes bytes
//   /hang      never answers (until the server stops)

#include <filesystem>
#include <memory>
#include <string>

namespace testing_tls {

// A CA and a server certificate for IP 127.0.0.1 signed by it, in PEM.
struct TestCertificates {
    std::string caPem;
    std::string serverCertPem;
    std::string serverKeyPem;

    static TestCertificates Make();
};

class TlsTestServer {
 public:
    explicit TlsTestServer(const TestCertificates& certs, std::size_t bigBodyBytes = 1 << 20);
    ~TlsTestServer();

    unsigned short Port() const;
    std::string Url(const std::string& path) const;

 private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace testing_tls
