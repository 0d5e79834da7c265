// Messages over the frame limit, over plain WebSockets and over TLS: each is refused with a
// Closing envelope and close code 1009, and counted on /metrics, whatever the transport
// makes of the close.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/services/rooms/ServerFixture.h"

namespace quorlan::rooms::testing {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// Runs a real client against an in-process server, once for each transport, and checks how
// messages around the frame limit are refused. The fixture starts the server with a small limit
// and, for TLS, a certificate made on the spot. Each case opens a new connection, sends one
// message cut into frames, and reads until the connection ends. What the client saw is then
// compared with the server's counters, which add up over the cases because they share one server.
constexpr std::size_t kLimit = 2048;

struct Outcome {
    bool gotClosing = false;  // a Closing envelope came before the close frame
    // Stays 0 when the connection ends without a close frame.
    std::uint16_t closeCode = 0;
};

// Sends one message cut into frames of the given sizes, then reads until the server has
// closed the connection.
template <class Stream>
Outcome SendAndAwaitClose(websocket::stream<Stream>& ws, const std::vector<std::size_t>& pieces) {
    ws.binary(true);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // A protobuf tag byte of 0x01 means field number zero, which parsers reject, so even a
        // message within the limit is refused.
        const std::string piece(pieces[i], '\x01');
        // Only the last piece carries the final-frame flag, so the server sees one message however
        // many pieces there are.
        ws.write_some(i + 1 == pieces.size(), net::buffer(piece));
    }
    Outcome outcome;
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (!ec) {
        ws.read(buffer, ec);
        if (ec) break;
        wire::ServerBatch batch;
        const auto data = buffer.cdata();
        if (batch.ParseFromArray(data.data(), static_cast<int>(data.size()))) {
            for (const auto& e : batch.envelopes()) outcome.gotClosing |= e.has_closing();
        }
        // A read appends to the buffer, so without this the next message would be parsed together
        // with the old one.
        buffer.consume(buffer.size());
    }
    outcome.closeCode = static_cast<std::uint16_t>(ws.reason().code);
    return outcome;
}

class FrameLimit : public ServerTest, public ::testing::WithParamInterface<bool> {
 protected:
    // Does not call the base SetUp, so the only server started is the one with these limits.
    void SetUp() override {
        auto config = TestConfig();
        config.limits.maxFrameBytes = kLimit;
        config.limits.maxEventPayload = 1024;
        if (GetParam()) {
            // The process id keeps test processes running side by side out of each other's folder.
            dir_ = std::filesystem::temp_directory_path() /
                   ("quorlan-rooms-frames-" + std::to_string(::getpid()));
            std::filesystem::create_directories(dir_);
            const std::string cmd =
                "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                "-days 1 -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                (dir_ / "key.pem").string() + "' -out '" + (dir_ / "cert.pem").string() +
                "' >/dev/null 2>&1";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make a test certificate";
            config.devPlainWs = false;
            config.certFile = (dir_ / "cert.pem").string();
            config.keyFile = (dir_ / "key.pem").string();
        }
        StartServer(config);
    }
    void TearDown() override {
        // The server goes before the folder that holds its certificate and key.
        server_.reset();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    Outcome Send(const std::vector<std::size_t>& pieces) {
        net::io_context ioc;
        tcp::socket socket(ioc);
        socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port_));
        if (!GetParam()) {
            websocket::stream<tcp::socket> ws(std::move(socket));
            ws.handshake("127.0.0.1", "/");
            return SendAndAwaitClose(ws, pieces);
        }
        ssl::context tls(ssl::context::tls_client);
        // The certificate is self-signed, so it serves as its own trust root.
        tls.load_verify_file((dir_ / "cert.pem").string());
        tls.set_verify_mode(ssl::verify_peer);
        websocket::stream<ssl::stream<tcp::socket>> ws(std::move(socket), tls);
        ws.next_layer().handshake(ssl::stream_base::client);
        ws.handshake("127.0.0.1", "/");
        return SendAndAwaitClose(ws, pieces);
    }

    std::filesystem::path dir_;
};

TEST_P(FrameLimit, MessagesOverTheLimitAreRefusedAndCounted) {
    struct Case {
        const char* name;
        std::vector<std::size_t> pieces;
        bool tooBig;
    };
    // The three frames of 1000 bytes each fit in 2048, but together make 3000, so the limit must
    // hold for the whole message.
    const std::vector<Case> cases = {
        {"one frame a byte over", {kLimit + 1}, true},
        {"one frame far over", {64 * 1024}, true},
        {"frames of one message adding up to more", {1000, 1000, 1000}, true},
        {"exactly the limit (refused as a bad envelope only)", {kLimit}, false},
    };
    std::uint64_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Send(c.pieces);
        EXPECT_TRUE(outcome.gotClosing);
        EXPECT_EQ(outcome.closeCode, c.tooBig ? 1009 : 1007);
        // Adds 1 only for an oversized message, so the expected count runs 1, 2, 3, 3.
        expected += c.tooBig;
        EXPECT_EQ(server_->metrics().framesTooBig.load(), expected);
    }
    // All four cases count as protocol errors, the one within the limit too.
    EXPECT_EQ(server_->metrics().protocolErrors.load(), cases.size());
    if (!GetParam()) {  // the test's HTTP helper speaks plain HTTP only
        EXPECT_NE(HttpGet(port_, "/metrics").second.find("quorlan_rooms_frames_too_big_total 3\n"),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, FrameLimit, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "tls" : "plain"; });

}  // namespace
}  // namespace quorlan::rooms::testing
