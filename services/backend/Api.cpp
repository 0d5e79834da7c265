#include "services/backend/Api.h"

#include <spdlog/spdlog.h>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <nlohmann/json.hpp>

#include <charconv>
#include <vector>

#include "services/backend/Crypto.h"
#include "services/rooms/Ticket.h"

namespace quorlan::backend {
namespace {

using Json = nlohmann::json;

// Letters and digits that cannot be mistaken for one another when read aloud or copied
// by hand: no 0/O, 1/I/L.
constexpr std::string_view kIdentifierAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
constexpr size_t kIdentifierLength = 8;
constexpr int kIdentifierAttempts = 8;
constexpr size_t kMaxClaimedIdentifierBytes = 128;

class BadRequest : public std::runtime_error {
 public:
    using std::runtime_error::runtime_error;
};

std::string Dump(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ApiResponse JsonReply(unsigned status, const Json& json, const char* route) {
    ApiResponse response;
    response.status = status;
    response.body = Dump(json);
    response.route = route;
    return response;
}

ApiResponse Failure(unsigned status, const char* word, std::string_view message,
                    const char* route) {
    Json json = {{"status", word}};
    if (!message.empty()) json["message"] = message;
    return JsonReply(status, json, route);
}

ApiResponse Text(unsigned status, std::string body, const char* route) {
    ApiResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = std::move(body);
    response.route = route;
    return response;
}

// Query values by key, percent-decoded. The binding request starts its query with "&",
// which yields an empty parameter; empty keys are skipped. A key given twice is refused,
// since either reading of it could be wrong.
class Query {
 public:
    explicit Query(const boost::urls::url_view& url) {
        boost::urls::encoding_opts options;
        options.space_as_plus = false;
        for (auto param : url.params(options)) {
            if (param.key.empty()) continue;
            std::string value = param.has_value ? std::string(param.value) : std::string();
            if (!values_.emplace(std::string(param.key), std::move(value)).second) {
                throw BadRequest("query key given twice: " + std::string(param.key));
            }
        }
    }

    bool Has(const std::string& key) const { return values_.count(key) > 0; }

    const std::string& Required(const std::string& key) const {
        auto it = values_.find(key);
        if (it == values_.end()) throw BadRequest("missing query key: " + key);
        return it->second;
    }

    std::optional<std::string> Optional(const std::string& key) const {
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }

    std::int32_t RequiredInt(const std::string& key) const {
        auto value = ParseInt32(Required(key));
        if (!value) throw BadRequest(key + " is not a 32-bit decimal integer");
        return *value;
    }

 private:
    std::map<std::string, std::string> values_;
};

std::string GenerateIdentifier() {
    std::string id;
    for (size_t i = 0; i < kIdentifierLength; ++i) {
        id.push_back(kIdentifierAlphabet[RandomBelow(kIdentifierAlphabet.size())]);
    }
    return id;
}

std::string GenerateNickName() {
    return "Guest" + std::to_string(1000 + RandomBelow(900000));
}

std::string CountryOrUnknown(std::string_view header) {
    if (header.size() == 2) {
        std::string code;
        for (char c : header) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c < 'A' || c > 'Z') return "XX";
            code.push_back(c);
        }
        return code;
    }
    return "XX";
}

// The secret of "Authorization: Bearer <secret>", or empty.
std::string_view BearerToken(std::string_view header) {
    constexpr std::string_view kScheme = "bearer ";
    if (header.size() <= kScheme.size()) return {};
    for (size_t i = 0; i < kScheme.size(); ++i) {
        char c = header[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kScheme[i]) return {};
    }
    std::string_view token = header.substr(kScheme.size());
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    return token;
}

bool Authorised(const UserRecord& user, std::string_view authorization) {
    std::string_view token = BearerToken(authorization);
    if (token.empty()) return false;
    return ConstantTimeEquals(Sha256Hex(token), user.tokenHash);
}

Json UserJson(const UserRecord& user) {
    return {{"status", "success"},
            {"user_id", std::to_string(user.userId)},
            {"avatar_id", std::to_string(user.avatarId)},
            {"user_identifier", user.userIdentifier},
            {"nick_name", user.nickName},
            {"country_code", user.countryCode}};
}

Json StatsJson(const char* status, const GameRecord& g) {
    return {{"status", status},
            {"game_id", std::to_string(g.gameId)},
            {"coins", std::to_string(g.coins)},
            {"gems", std::to_string(g.gems)},
            {"games_played_online", std::to_string(g.gamesPlayedOnline)},
            {"games_played_offline", std::to_string(g.gamesPlayedOffline)},
            {"games_won_online", std::to_string(g.gamesWonOnline)},
            {"games_won_offline", std::to_string(g.gamesWonOffline)},
            {"kills_online", std::to_string(g.killsOnline)},
            {"kills_offline", std::to_string(g.killsOffline)}};
}

struct WriteAction {
    const char* name;
    std::optional<GameField> field;  // empty for the name and avatar writes
    const char* valueKey;
};

constexpr WriteAction kWriteActions[] = {
    {"UpdateOnlineKills", GameField::KillsOnline, "kills_online"},
    {"UpdateOfflineKills", GameField::KillsOffline, "kills_offline"},
    {"UpdateOnlinePlayedGames", GameField::GamesPlayedOnline, "games_played_online"},
    {"UpdateOfflinePlayedGames", GameField::GamesPlayedOffline, "games_played_offline"},
    {"UpdateOnlineWonGames", GameField::GamesWonOnline, "games_won_online"},
    {"UpdateOfflineWonGames", GameField::GamesWonOffline, "games_won_offline"},
    {"UpdateCoins", GameField::Coins, "coins"},
    {"UpdateGems", GameField::Gems, "gems"},
    {"UpdateDisplayName", std::nullopt, "nick_name"},
    {"UpdateAvatar", std::nullopt, "avatar_id"},
};

// What a route's function gets: the request, its decoded path and query, and everything
// the routes share.
struct RouteCall {
    const ApiRequest& request;
    const std::string& path;
    const Query& query;
    const char* route;
    const ApiSettings& settings;
    Store& store;
    Metrics& metrics;
    HouseAds& ads;
};

std::string TicketFor(const ApiSettings& settings, const std::string& userIdentifier) {
    const auto now = settings.clock ? settings.clock() : std::chrono::system_clock::now();
    return quorlan::rooms::SignTicket(settings.roomTicketSecret, userIdentifier,
                                      std::chrono::floor<std::chrono::seconds>(now));
}

// GET /healthz: 200 while the store answers, 503 when it does not.
ApiResponse Healthz(const RouteCall& call) {
    try {
        call.store.Ping();
    } catch (const StoreError& e) {
        call.metrics.RecordStoreError();
        spdlog::error("health check: store failure: {}", e.what());
        return Text(503, "store unavailable\n", call.route);
    }
    return Text(200, "ok\n", call.route);
}

// GET /metrics: the Prometheus text of the server and of the house advertisements.
ApiResponse MetricsText(const RouteCall& call) {
    auto response = Text(200, call.metrics.Render() + call.ads.RenderMetrics(), call.route);
    response.contentType = "text/plain; version=0.0.4";
    return response;
}

// GET /get_version.php?package=ID: the published version text, empty for an unknown ID.
ApiResponse Version(const RouteCall& call) {
    const auto& versions = call.settings.versions;
    auto package = call.query.Optional("package");
    auto it = package ? versions.find(*package) : versions.end();
    return Text(200, it == versions.end() ? std::string() : it->second, call.route);
}

// The house advertisements' routes ask for no user secret and take nothing about the
// player, so a reply depends only on the unit and the format.

// GET /ads/v1/init: the test units, which initialise the game's advertising client.
ApiResponse AdInit(const RouteCall& call) {
    return JsonReply(200, Json{{"status", "ok"}, {"test_units", call.ads.TestUnits()}}, call.route);
}

// GET /ads/v1/creatives/ID.png: a creative's picture.
ApiResponse AdCreativePicture(const RouteCall& call) {
    std::string_view name = std::string_view(call.path).substr(HouseAds::kCreativePath.size());
    constexpr std::string_view kSuffix = ".png";
    const AdCreative* creative = nullptr;
    if (name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix) {
        creative = call.ads.Creative(name.substr(0, name.size() - kSuffix.size()));
    }
    if (creative == nullptr) return Failure(404, "not found", "no such creative", call.route);
    ApiResponse response;
    response.contentType = "image/png";
    response.body = creative->png;
    response.route = call.route;
    return response;
}

AdFormat RequiredAdFormat(const Query& query) {
    auto format = ParseAdFormat(query.Required("format"));
    if (!format) throw BadRequest("format must be banner, large_banner, interstitial or rewarded");
    return *format;
}

// GET /ads/v1/request?unit=U&format=F: the unit's next creative, or no fill.
ApiResponse AdRequest(const RouteCall& call) {
    const std::string& unit = call.query.Required("unit");
    const AdFormat format = RequiredAdFormat(call.query);
    const AdCreative* creative = call.ads.Pick(unit, format);
    call.ads.RecordRequest(unit, format, creative != nullptr);
    if (creative == nullptr) return JsonReply(200, Json{{"status", "no_fill"}}, call.route);
    Json reply = {{"status", "fill"},
                  {"id", creative->id},
                  {"image", std::string(HouseAds::kCreativePath) + creative->id + ".png"},
                  {"width", creative->width},
                  {"height", creative->height},
                  {"click", creative->click}};
    if (creative->format == AdFormat::Rewarded) {
        reply["duration"] = creative->duration;
        reply["reward_amount"] = creative->rewardAmount;
        reply["reward_type"] = creative->rewardType;
    }
    return JsonReply(200, reply, call.route);
}

// GET /ads/v1/event?unit=U&format=F&ad=ID&event=E: counts an impression, click or
// completed view of a creative the unit serves.
ApiResponse AdEvent(const RouteCall& call) {
    const std::string& unit = call.query.Required("unit");
    const AdFormat format = RequiredAdFormat(call.query);
    auto event = ParseAdEvent(call.query.Required("event"));
    if (!event) throw BadRequest("event must be impression, click or completed");
    if (!call.ads.RecordEvent(unit, format, call.query.Required("ad"), *event)) {
        return Failure(404, "not found", "no such advertisement for that unit", call.route);
    }
    return JsonReply(200, Json{{"status", "ok"}}, call.route);
}

// GET {base}: a short text, so that a probe sees the backend is there.
ApiResponse Probe(const RouteCall& call) {
    return Text(200, call.settings.probeText, call.route);
}

// RegisterUser.php without user_id: a new guest with a fresh public identifier, its
// starting balances and its write secret.
ApiResponse RegisterGuest(const RouteCall& call) {
    const Query& query = call.query;
    const std::string& claimed = query.Required("identifier");
    if (claimed.size() > kMaxClaimedIdentifierBytes) throw BadRequest("identifier too long");
    bool social = claimed.rfind("fb_", 0) == 0;
    std::int32_t avatar = social ? -1 : 0;
    if (auto text = query.Optional("avatar_id")) {
        auto value = ParseInt32(*text);
        if (!value) throw BadRequest("avatar_id is not a 32-bit decimal integer");
        avatar = *value;
    }
    std::string nick = query.Optional("nick_name").value_or("");
    if (nick.empty()) {
        nick = GenerateNickName();
    } else if (!IsAcceptableNickName(nick)) {
        throw BadRequest("nick_name must be 1 to 32 printable characters");
    }

    std::string token = RandomHex(32);
    NewUser user;
    user.nickName = nick;
    user.avatarId = avatar;
    user.countryCode = CountryOrUnknown(call.request.country);
    user.tokenHash = Sha256Hex(token);
    GameRecord start;
    start.coins = call.settings.startingCoins;
    start.gems = call.settings.startingGems;
    user.startingGame = start;

    // A social identifier cannot be verified here, so it is never taken over as the public
    // identifier: every registration gets a fresh one.
    std::optional<CreatedUser> created;
    for (int attempt = 0; attempt < kIdentifierAttempts && !created; ++attempt) {
        user.userIdentifier = GenerateIdentifier();
        try {
            created = call.store.CreateUser(user);
        } catch (const DuplicateIdentifier&) {
            if (attempt + 1 == kIdentifierAttempts) throw;
        }
    }
    Json reply = UserJson(created->user);
    reply["game_id"] = std::to_string(created->game ? created->game->gameId : 0);
    reply[kAuthTokenMember] = token;
    if (!call.settings.roomTicketSecret.empty()) {
        reply[kRoomTicketMember] = TicketFor(call.settings, created->user.userIdentifier);
    }
    spdlog::info("registered user_id={} social={}", created->user.userId, social);
    return JsonReply(200, reply, call.route);
}

// RegisterUser.php with user_id (binding): attaches new details to an existing user, who
// must prove to be that user.
ApiResponse BindUser(const RouteCall& call) {
    const Query& query = call.query;
    std::int32_t userId = query.RequiredInt("user_id");
    std::int32_t avatar = query.Has("avatar_id") ? query.RequiredInt("avatar_id") : -1;
    std::string nick = query.Optional("nick_name").value_or("");
    if (!nick.empty() && !IsAcceptableNickName(nick)) {
        throw BadRequest("nick_name must be 1 to 32 printable characters");
    }
    auto user = call.store.FindUser(userId);
    if (!user || !Authorised(*user, call.request.authorization)) {
        return Failure(401, "unauthorized", "", call.route);
    }
    if (nick.empty()) nick = user->nickName;
    if (!call.store.SetNickNameAndAvatar(userId, nick, avatar)) {
        return Failure(404, "not found", "", call.route);
    }
    user->nickName = nick;
    user->avatarId = avatar;
    Json reply = UserJson(*user);
    if (!call.settings.roomTicketSecret.empty()) {
        reply[kRoomTicketMember] = TicketFor(call.settings, user->userIdentifier);
    }
    return JsonReply(200, reply, call.route);
}

// GET {base}RegisterUser.php: registration of a new guest, or the binding of an existing one.
ApiResponse RegisterUser(const RouteCall& call) {
    return call.query.Has("user_id") ? BindUser(call) : RegisterGuest(call);
}

// GET {base}GetUserData.php?package_name=…&user_id=…: a user's statistics and balances.
ApiResponse GetUserData(const RouteCall& call) {
    call.query.Required("package_name");
    std::int32_t userId = call.query.RequiredInt("user_id");
    auto found = call.store.FindUserAndGame(userId);
    if (!found) return Failure(404, "not found", "", call.route);
    const auto& game = found->game;
    const UserRecord& user = found->user;
    Json reply = game ? StatsJson("success", *game) : StatsJson("no data", GameRecord{});
    // The caller's own secret also fetches a fresh room ticket, so a game that kept its
    // secret can log in to the room service on later runs.
    if (!call.settings.roomTicketSecret.empty() && !call.request.authorization.empty() &&
        Authorised(user, call.request.authorization)) {
        reply[kRoomTicketMember] = TicketFor(call.settings, user.userIdentifier);
    }
    return JsonReply(200, reply, call.route);
}

// A SetUserData request, parsed and checked; nothing is written before this succeeds.
struct ParsedWrite {
    const WriteAction* action = nullptr;
    std::int32_t userId = 0;
    std::int32_t gameId = 0;
    std::int32_t value = 0;
    std::string nick;
};

ParsedWrite ParseWrite(const Query& query) {
    ParsedWrite write;
    const std::string& actionName = query.Required("action");
    for (const auto& candidate : kWriteActions) {
        if (actionName == candidate.name) write.action = &candidate;
    }
    if (!write.action) throw BadRequest("unknown action");
    const WriteAction& action = *write.action;
    write.userId = query.RequiredInt("user_id");
    write.gameId = action.field ? query.RequiredInt("game_id") : 0;
    if (action.field || std::string_view(action.valueKey) == "avatar_id") {
        write.value = query.RequiredInt(action.valueKey);
    } else {
        write.nick = query.Required(action.valueKey);
        if (!IsAcceptableNickName(write.nick)) {
            throw BadRequest("nick_name must be 1 to 32 printable characters");
        }
    }
    return write;
}

// The answer to a field write once the store has run it. The write checks the secret
// itself; only when it changed nothing is the user looked up, to tell a wrong secret from
// a wrong game_id.
ApiResponse FieldWriteAnswer(Store& store, const char* route, std::int32_t userId,
                             std::string_view authorization, bool written) {
    if (written) return JsonReply(200, Json{{"status", "success"}}, route);
    auto user = store.FindUser(userId);
    if (!user || !Authorised(*user, authorization)) {
        return Failure(401, "unauthorized", "", route);
    }
    return Failure(404, "not found", "no game record with that game_id", route);
}

// GET {base}SetUserData.php?action=A&user_id=…: one value of the user's record, written
// with the user's own secret. Everything is parsed and checked before anything is written.
ApiResponse SetUserData(const RouteCall& call) {
    const ParsedWrite write = ParseWrite(call.query);
    const std::string_view authorization = call.request.authorization;
    if (write.action->field) {
        std::string_view token = BearerToken(authorization);
        if (token.empty()) return Failure(401, "unauthorized", "", call.route);
        bool written = call.store.SetGameField(write.userId, write.gameId, *write.action->field,
                                               write.value, Sha256Hex(token));
        return FieldWriteAnswer(call.store, call.route, write.userId, authorization, written);
    }
    auto user = call.store.FindUser(write.userId);
    if (!user || !Authorised(*user, authorization)) {
        return Failure(401, "unauthorized", "", call.route);
    }
    bool written = write.nick.empty() ? call.store.SetAvatar(write.userId, write.value)
                                      : call.store.SetNickName(write.userId, write.nick);
    if (!written) {
        return Failure(404, "not found", "no game record with that game_id", call.route);
    }
    return JsonReply(200, Json{{"status", "success"}}, call.route);
}

// Whether a route's function may wait on the store, which decides where the server runs it.
enum class Waits {
    Never,
    // Only when a read is a round trip to another server (PostgreSQL), not a file read.
    WhenReadsWait,
    // Writes wait for the commit that holds them.
    Always,
};

// How a route's path is matched.
enum class PathMatch {
    Exact,      // the whole path
    Prefix,     // the path starts with it
    UnderBase,  // the whole path is the base path followed by it
};

struct RouteEntry {
    const char* route;  // label in metrics and logs
    PathMatch match;
    std::string_view path;
    Waits waits;
    ApiResponse (*answer)(const RouteCall&);
};

// Every route, tried in this order; the first whose path matches answers.
constexpr RouteEntry kRoutes[] = {
    {"healthz", PathMatch::Exact, "/healthz", Waits::WhenReadsWait, Healthz},
    {"metrics", PathMatch::Exact, "/metrics", Waits::Never, MetricsText},
    {"version", PathMatch::Exact, "/get_version.php", Waits::Never, Version},
    {"ad_init", PathMatch::Exact, "/ads/v1/init", Waits::Never, AdInit},
    {"ad_request", PathMatch::Exact, "/ads/v1/request", Waits::Never, AdRequest},
    {"ad_event", PathMatch::Exact, "/ads/v1/event", Waits::Never, AdEvent},
    {"ad_creative", PathMatch::Prefix, HouseAds::kCreativePath, Waits::Never, AdCreativePicture},
    {"probe", PathMatch::UnderBase, "", Waits::Never, Probe},
    {"register", PathMatch::UnderBase, "RegisterUser.php", Waits::Always, RegisterUser},
    {"get_user_data", PathMatch::UnderBase, "GetUserData.php", Waits::WhenReadsWait, GetUserData},
    {"set_user_data", PathMatch::UnderBase, "SetUserData.php", Waits::Always, SetUserData},
};

// The route of a decoded request path; null when none matches.
const RouteEntry* FindRoute(std::string_view path, std::string_view base) {
    for (const RouteEntry& entry : kRoutes) {
        bool matches = false;
        switch (entry.match) {
            case PathMatch::Exact:
                matches = path == entry.path;
                break;
            case PathMatch::Prefix:
                matches = path.substr(0, entry.path.size()) == entry.path;
                break;
            case PathMatch::UnderBase:
                matches = path.size() == base.size() + entry.path.size() &&
                          path.substr(0, base.size()) == base &&
                          path.substr(base.size()) == entry.path;
                break;
        }
        if (matches) return &entry;
    }
    return nullptr;
}

}  // namespace

std::optional<std::int32_t> ParseInt32(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

bool IsAcceptableNickName(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    size_t codePoints = 0;
    for (size_t i = 0; i < name.size();) {
        auto byte = static_cast<unsigned char>(name[i]);
        std::uint32_t cp = 0;
        size_t length = 0;
        if (byte < 0x80) {
            cp = byte;
            length = 1;
        } else if ((byte & 0xE0) == 0xC0) {
            cp = byte & 0x1Fu;
            length = 2;
        } else if ((byte & 0xF0) == 0xE0) {
            cp = byte & 0x0Fu;
            length = 3;
        } else if ((byte & 0xF8) == 0xF0) {
            cp = byte & 0x07u;
            length = 4;
        } else {
            return false;
        }
        if (i + length > name.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(name[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and values past Unicode are not UTF-8.
        static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
            return false;
        }
        i += length;
        ++codePoints;
    }
    return codePoints <= 32;
}

Api::Api(ApiSettings settings, Store& store, Metrics& metrics, HouseAds* ads)
    : settings_(std::move(settings)),
      store_(store),
      metrics_(metrics),
      noAds_(ads == nullptr ? std::make_unique<HouseAds>() : nullptr),
      ads_(ads == nullptr ? noAds_.get() : ads) {}

std::string Api::RoomTicket(const std::string& userIdentifier) const {
    return TicketFor(settings_, userIdentifier);
}

ApiResponse Api::Handle(const ApiRequest& request) {
    try {
        return Route(request);
    } catch (const BadRequest& e) {
        return Failure(400, "bad request", e.what(), "other");
    } catch (const StoreError& e) {
        metrics_.RecordStoreError();
        spdlog::error("store failure: {}", e.what());
        return Failure(500, "error", "", "other");
    } catch (const std::exception& e) {
        spdlog::error("request failed: {}", e.what());
        return Failure(500, "error", "", "other");
    }
}

bool Api::MayWait(const ApiRequest& request) const {
    auto parsed = boost::urls::parse_origin_form(request.target);
    if (!parsed) return false;
    const RouteEntry* entry = FindRoute(parsed->path(), settings_.basePath);
    if (!entry) return false;
    switch (entry->waits) {
        case Waits::Never:
            return false;
        case Waits::WhenReadsWait:
            return store_.ReadsWait();
        case Waits::Always:
            return true;
    }
    return false;
}

// A well-formed SetUserData field write with a secret, ready to hand to the store; empty
// for every other request, which Handle answers (its errors included).
std::optional<Api::FieldWrite> Api::FieldWriteOf(const ApiRequest& request) const {
    if (request.target.size() > settings_.maxTargetBytes || request.method != "GET") return {};
    auto parsed = boost::urls::parse_origin_form(request.target);
    if (!parsed) return {};
    const RouteEntry* entry = FindRoute(parsed->path(), settings_.basePath);
    if (!entry || entry->answer != SetUserData) return {};
    try {
        const ParsedWrite write = ParseWrite(Query(*parsed));
        std::string_view token = BearerToken(request.authorization);
        if (!write.action->field || token.empty()) return {};
        return FieldWrite{entry->route,
                          write.userId,
                          write.gameId,
                          *write.action->field,
                          write.value,
                          Sha256Hex(token),
                          std::string(request.authorization)};
    } catch (const std::exception&) {
        // Handle answers it, with the error it names.
        return {};
    }
}

ApiResponse Api::StoreFailure(const char* route, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const StoreError& e) {
        metrics_.RecordStoreError();
        spdlog::error("store failure on {}: {}", route, e.what());
    } catch (const std::exception& e) {
        spdlog::error("request failed: {}", e.what());
    }
    return Failure(500, "error", "", route);
}

void Api::HandleThen(const ApiRequest& request, ReplyTo reply, const Offload& offload) {
    auto write = FieldWriteOf(request);
    if (!write) {
        offload([this, request, reply = std::move(reply)] { reply(Handle(request)); });
        return;
    }
    // The reply waits for the commit that holds the write, but no thread waits with it: the
    // store answers from its committing thread. Every path calls or moves the captured reply,
    // so that the committing thread keeps nothing of the connection once it has passed the
    // answer on.
    auto settled = [this, write = *write, reply, offload](bool written,
                                                          std::exception_ptr failure) mutable {
        if (failure) return reply(StoreFailure(write.route, failure));
        if (written) return reply(FieldWriteAnswer(store_, write.route, write.userId, {}, true));
        // Telling a wrong secret from a wrong game_id takes a read, which may wait.
        offload([this, write, reply = std::move(reply)] {
            try {
                reply(FieldWriteAnswer(store_, write.route, write.userId, write.authorization,
                                       false));
            } catch (...) {
                reply(StoreFailure(write.route, std::current_exception()));
            }
        });
    };
    bool handedOver = false;
    try {
        handedOver = store_.SetGameFieldThen(write->userId, write->gameId, write->field,
                                             write->value, write->tokenHash, std::move(settled));
    } catch (...) {
        return reply(StoreFailure(write->route, std::current_exception()));
    }
    // A store without group commit writes in place, which may wait.
    if (!handedOver) {
        offload([this, request, reply = std::move(reply)] { reply(Handle(request)); });
    }
}

ApiResponse Api::Route(const ApiRequest& request) {
    if (request.target.size() > settings_.maxTargetBytes) {
        return Failure(414, "bad request", "request target too long", "other");
    }
    auto parsed = boost::urls::parse_origin_form(request.target);
    if (!parsed) return Failure(400, "bad request", "malformed request target", "other");
    const boost::urls::url_view& url = *parsed;
    std::string path = url.path();

    const RouteEntry* entry = FindRoute(path, settings_.basePath);
    if (!entry) return Failure(404, "not found", "", "other");
    const char* route = entry->route;
    if (request.method != "GET") {
        return Failure(405, "method not allowed", "only GET is served", route);
    }
    try {
        Query query(url);
        return entry->answer(
            RouteCall{request, path, query, route, settings_, store_, metrics_, *ads_});
    } catch (const BadRequest& e) {
        return Failure(400, "bad request", e.what(), route);
    } catch (const StoreError& e) {
        metrics_.RecordStoreError();
        spdlog::error("store failure on {}: {}", route, e.what());
        return Failure(500, "error", "", route);
    }
}

}  // namespace quorlan::backend
