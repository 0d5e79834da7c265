// libFuzzer target: any bytes as a request target (with a method and an Authorization
// value carved from the input) must give a well-formed reply, never a crash.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "services/backend/Api.h"
#include "services/backend/Store.h"

namespace {

// The database and the API under test, built once and reused, so rows written by one input are
// still there for the next. The API is handed the store and metrics by reference and is declared
// after them, so it is destroyed first.
struct World {
    quorlan::backend::Metrics metrics;
    std::unique_ptr<quorlan::backend::Store> store;
    std::unique_ptr<quorlan::backend::Api> api;
    std::string token;
    World() {
        quorlan::backend::StoreOptions options;
        options.database = ":memory:";
        store = quorlan::backend::OpenStore(options);
        quorlan::backend::ApiSettings settings;
        settings.roomTicketSecret = "fuzz";
        settings.versions["com.quorlan.ludo"] = "1.0.0";
        api = std::make_unique<quorlan::backend::Api>(settings, *store, metrics);
        // One registered user, so that writes with its secret reach the store.
        auto reply = api->Handle(
            {"GET", "/games_db/RegisterUser.php?identifier=x&nick_name=&avatar_id=0", "", ""});
        token = nlohmann::json::parse(reply.body)["auth_token"];
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string authorization;
    std::string_view method = "GET";
    if (!input.empty()) {
        // The first byte chooses the variant and is not part of the target. Bit 2 overrides bit 1:
        // a mode of 3 sends input bytes as the secret, not the registered one.
        unsigned char mode = static_cast<unsigned char>(input.front());
        input.remove_prefix(1);
        if (mode & 1) authorization = "Bearer " + world.token;
        if (mode & 2) authorization = "Bearer " + std::string(input.substr(0, 64));
        if (mode & 4) method = "POST";
    }
    std::string prefix = "/games_db/";
    std::string target(input);
    // Input without a leading slash lands under the script path, so "A" becomes "/games_db/A"; an
    // empty target stays empty.
    if (!target.empty() && target.front() != '/') target = prefix + target;
    auto reply = world.api->Handle({method, target, authorization, input.substr(0, 2)});
    if (reply.status < 200 || reply.status > 599) std::abort();
    if (reply.contentType == "application/json") {
        // With exceptions off, broken JSON gives a discarded value, which is not an object and so
        // aborts.
        auto parsed = nlohmann::json::parse(reply.body, nullptr, false);
        if (!parsed.is_object() || !parsed.contains("status")) std::abort();
    }
    return 0;
}
