#pragma once

// The backend's routes: one table maps each path the game, the operators and the house
// advertisements ask for to the function that answers it. A request comes in as a method,
// a target and two header values and leaves as a status, a content type and a body; the
// HTTP framing is the server's.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/backend/HouseAds.h"
#include "services/backend/Metrics.h"
#include "services/backend/Store.h"

namespace quorlan::backend {

struct ApiSettings {
    // Path under which the game's scripts live; starts and ends with "/".
    std::string basePath = "/games_db/";
    // Shared with the room service; empty means no room tickets are issued.
    std::string roomTicketSecret;
    // Wall clock that dates room tickets; empty means the system clock.
    std::function<std::chrono::system_clock::time_point()> clock;
    std::int32_t startingCoins = 1000;
    std::int32_t startingGems = 10;
    // Published version text by application identifier.
    std::map<std::string, std::string> versions;
    std::string probeText = "quorlan-backend\n";
    size_t maxTargetBytes = 2048;
};

struct ApiRequest {
    std::string_view method;
    std::string_view target;
    // Value of the Authorization header, empty when absent.
    std::string_view authorization;
    // Country code from the trusted proxy header, empty when absent or not trusted.
    std::string_view country;
};

struct ApiResponse {
    unsigned status = 200;
    std::string contentType = "application/json";
    std::string body;
    // Label of the route for metrics and logs.
    const char* route = "other";
};

// Member names of the replies, shared with the tests.
inline constexpr const char* kAuthTokenMember = "auth_token";
inline constexpr const char* kRoomTicketMember = "room_ticket";

// Turns one HTTP request into its reply. Holds no per-request state, so one instance
// serves every worker thread.
class Api {
 public:
    // `ads` serves the house advertisements; without it every ad request is no fill.
    Api(ApiSettings settings, Store& store, Metrics& metrics, HouseAds* ads = nullptr);

    ApiResponse Handle(const ApiRequest& request);

    // Whether handling the request may wait on the store: a write waits for the commit that
    // holds it, a read or health check for a round trip when the store is another server.
    // The server runs such requests off its network threads and the rest on them.
    bool MayWait(const ApiRequest& request) const;

    // Where a reply goes; called exactly once, on whichever thread finishes the request.
    using ReplyTo = std::function<void(ApiResponse)>;
    // Runs a piece of work where waiting on the store holds up nothing else (the server's
    // store threads), or in place.
    using Offload = std::function<void(std::function<void()>)>;

    // Answers a request that may wait (MayWait). A field write is handed to the store
    // without holding a thread while its commit is in flight, and answered from the
    // commit's continuation; everything else runs Handle through offload. The request's
    // views must stay valid until reply has been called.
    void HandleThen(const ApiRequest& request, ReplyTo reply, const Offload& offload);

    // A ticket the room service accepts for this identifier, issued now.
    std::string RoomTicket(const std::string& userIdentifier) const;

 private:
    ApiResponse Route(const ApiRequest& request);

    // A field write as the store takes it, with what its answer needs.
    struct FieldWrite {
        const char* route;
        std::int32_t userId;
        std::int32_t gameId;
        GameField field;
        std::int32_t value;
        std::string tokenHash;
        std::string authorization;
    };
    std::optional<FieldWrite> FieldWriteOf(const ApiRequest& request) const;
    ApiResponse StoreFailure(const char* route, std::exception_ptr failure);

    ApiSettings settings_;
    Store& store_;
    Metrics& metrics_;
    std::unique_ptr<HouseAds> noAds_;
    HouseAds* ads_;
};

// Strict decimal parse of a 32-bit signed integer: optional "-", digits only.
std::optional<std::int32_t> ParseInt32(std::string_view text);

// A display name the server accepts: valid UTF-8, no control characters, 1 to 32 code
// points and at most 128 bytes.
bool IsAcceptableNickName(std::string_view name);

}  // namespace quorlan::backend
