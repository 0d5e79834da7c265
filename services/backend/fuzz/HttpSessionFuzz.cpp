// libFuzzer target for the HTTP session: any byte stream, cut into pieces anywhere, sent to a
// running server (plain HTTP on loopback) must get back only well-formed replies, each with a
// JSON body that has a status, and the server must close the connection once the stream
// ends. Two servers run, one answering on its network thread and one through store threads.
#include <spdlog/spdlog.h>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/backend/Api.h"
#include "services/backend/Server.h"
#include "services/backend/Store.h"
#include "services/fuzz/SplitStream.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

struct World {
    quorlan::backend::Metrics metrics;
    std::unique_ptr<quorlan::backend::Store> store;
    std::unique_ptr<quorlan::backend::Api> api;
    std::unique_ptr<quorlan::backend::Server> inlineServer;
    std::unique_ptr<quorlan::backend::Server> pooledServer;

    World() {
        quorlan::backend::StoreOptions storeOptions;
        storeOptions.database = ":memory:";
        store = quorlan::backend::OpenStore(storeOptions);
        quorlan::backend::ApiSettings settings;
        settings.roomTicketSecret = "fuzz";
        settings.versions["com.quorlan.ludo"] = "1.0.0";
        api = std::make_unique<quorlan::backend::Api>(settings, *store, metrics);
        // One user exists from the start, so that reads of user 1 reach the store.
        api->Handle(
            {"GET", "/games_db/RegisterUser.php?identifier=x&nick_name=&avatar_id=0", "", ""});
        quorlan::backend::ServerOptions options;
        options.address = "127.0.0.1";
        options.port = 0;
        options.threads = 1;
        options.tls = false;
        options.accessLog = false;
        options.countryHeader = "X-Country";
        // Limits small enough for short inputs to reach them.
        options.maxHeaderBytes = 1024;
        options.maxBodyBytes = 64;
        inlineServer = std::make_unique<quorlan::backend::Server>(options, *api, metrics);
        inlineServer->Start();
        options.storeThreads = 1;
        pooledServer = std::make_unique<quorlan::backend::Server>(options, *api, metrics);
        pooledServer->Start();
    }
};

[[noreturn]] void Finding(const char* what, std::string_view received) {
    std::fprintf(stderr, "%s; the server sent:\n%.*s\n", what, static_cast<int>(received.size()),
                 received.data());
    std::abort();
}

// Every complete reply must be a status the server means to send with a JSON object body
// (or the plain text of the version and probe routes). A last reply cut short is fine: the
// connection may have been reset with input left unread.
void CheckReplies(std::string_view received) {
    while (!received.empty()) {
        http::response_parser<http::string_body> parser;
        parser.eager(true);
        parser.body_limit(1 << 20);
        beast::error_code ec;
        const std::size_t used =
            parser.put(boost::asio::buffer(received.data(), received.size()), ec);
        if (ec == http::error::need_more) return;
        if (ec) Finding("a reply that does not parse", received);
        if (!parser.is_done()) {
            // put() stops after the header; give it the body.
            const std::size_t body =
                parser.put(boost::asio::buffer(received.data() + used, received.size() - used), ec);
            if (ec == http::error::need_more || !parser.is_done()) return;
            if (ec) Finding("a reply body that does not parse", received);
            received.remove_prefix(used + body);
        } else {
            received.remove_prefix(used);
        }
        const auto& reply = parser.get();
        const unsigned status = reply.result_int();
        if (status < 200 || status >= 500) Finding("a reply status outside 200-499", received);
        if (reply[http::field::content_type] == "application/json") {
            auto parsed = nlohmann::json::parse(reply.body(), nullptr, false);
            if (!parsed.is_object() || !parsed.contains("status")) {
                Finding("a JSON reply without a status", received);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Registrations are logged and the fuzzer makes millions; QUORLAN_FUZZ_LOG=1 shows the
    // log when replaying a finding.
    spdlog::set_level(std::getenv("QUORLAN_FUZZ_LOG") ? spdlog::level::info : spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    const auto input = quorlan::fuzz::Split(data, size);
    const auto& server = (input.cuts >> 63) ? *world.pooledServer : *world.inlineServer;
    CheckReplies(quorlan::fuzz::Exchange(server.Port(), input));
    return 0;
}
