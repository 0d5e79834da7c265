/*
 * Answers one HTTP request at a time by turning its method, target and headers into a status, a
 * body and a route label. Handle wraps Route, which limits and parses the target, lets RouteOf
 * name the path, decodes the query and then runs the branch for that name against the store, the
 * metrics or the house advertisements. Bad input travels as BadRequest and becomes a 400; store
 * failures travel as StoreError, are counted and become a 500, or a 503 for the health check.
 * MayWait names paths through the same RouteOf, so its answer and the routing stay in step.
 */
#include "Api.h"

#include <spdlog/spdlog.h>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <nlohmann/json.hpp>

#include <charconv>
#include <vector>

#include "Crypto.h"
#include "services/rooms/Ticket.h"

namespace backend {
namespace {

using Json = nlohmann::json;

// Letters and digits that cannot be mistaken for one another when read aloud or copied
// by hand: no 0/O, 1/I/L.
constexpr std::string_view kIdentifierAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
// Eight symbols from an alphabet of 31 give 31^8, about 8.5 * 10^11 identifiers. A clash is
// therefore rare but possible, which is why registration retries up to kIdentifierAttempts times.
constexpr size_t kIdentifierLength = 8;
constexpr int kIdentifierAttempts = 8;
// Measured on the decoded value, so "%41" counts as one byte.
constexpr size_t kMaxClaimedIdentifierBytes = 128;

// Raised for input the client has to correct. The text is sent back as the reply's "message", so
// it should hold nothing internal.
class BadRequest : public std::runtime_error {
 public:
    using std::runtime_error::runtime_error;
};

std::string Dump(const Json& json) {
    // Indent -1 writes one compact line. The replace handler turns invalid UTF-8 into U+FFFD; the
    // default would throw, and error messages can echo raw bytes from a query key.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ApiResponse JsonReply(unsigned status, const Json& json, const char* route) {
    ApiResponse response;
    response.status = status;
    response.body = Dump(json);
    response.route = route;
    return response;
}

// The word becomes the JSON "status" member and is separate from the HTTP status. An empty message
// leaves the member out, as the 500 replies do to keep the cause in the log only.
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
        // A plus sign stays a plus: "a+b" reads as "a+b", and only "%20" gives a space.
        options.space_as_plus = false;
        for (auto param : url.params(options)) {
            if (param.key.empty()) continue;
            // "?a" and "?a=" both store an empty string, so Has reports the key in either case.
            std::string value = param.has_value ? std::string(param.value) : std::string();
            // emplace keeps the first value and reports false for a second one, which is how a
            // repeat is noticed.
            if (!values_.emplace(std::string(param.key), std::move(value)).second) {
                throw BadRequest("query key given twice: " + std::string(param.key));
            }
        }
    }

    bool Has(const std::string& key) const { return values_.count(key) > 0; }

    // Only a missing key throws; a key with an empty value passes, and the caller must deal with
    // it. The reference points into this Query and lasts no longer than it does.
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

    // A key that is present but empty, such as "user_id=", passes Required and is then refused by
    // ParseInt32.
    std::int32_t RequiredInt(const std::string& key) const {
        auto value = ParseInt32(Required(key));
        if (!value) throw BadRequest(key + " is not a 32-bit decimal integer");
        return *value;
    }

 private:
    std::map<std::string, std::string> values_;
};

// Draws each symbol independently and checks nothing for uniqueness. The store reports a clash as
// DuplicateIdentifier, and Route then asks for another one.
std::string GenerateIdentifier() {
    std::string id;
    for (size_t i = 0; i < kIdentifierLength; ++i) {
        id.push_back(kIdentifierAlphabet[RandomBelow(kIdentifierAlphabet.size())]);
    }
    return id;
}

// The offset of 1000 gives at least four digits after "Guest". The result is short plain ASCII, so
// it meets the limits of IsAcceptableNickName without being checked; two players may get the same
// name.
std::string GenerateNickName() {
    return "Guest" + std::to_string(1000 + RandomBelow(900000));
}

// Checks the shape only, not whether such a country exists: "de" becomes "DE", while "d1", "deu"
// and an empty header all become "XX".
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
    // A header with nothing after the scheme has no secret. The test also keeps the loop below
    // from reading past the end of a shorter header.
    if (header.size() <= kScheme.size()) return {};
    for (size_t i = 0; i < kScheme.size(); ++i) {
        char c = header[i];
        // The scheme is matched without regard to case, so "BEARER abc" also yields "abc".
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kScheme[i]) return {};
    }
    std::string_view token = header.substr(kScheme.size());
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    // The view points into the caller's header and must not outlive it. A header with only spaces
    // after the scheme ends up empty here, the same as no header.
    return token;
}

// The user record holds a SHA-256 digest, so the presented secret is hashed before the comparison.
// The constant-time comparison keeps the response time from telling how much of the digest
// matched.
bool Authorised(const UserRecord& user, std::string_view authorization) {
    std::string_view token = BearerToken(authorization);
    if (token.empty()) return false;
    return ConstantTimeEquals(Sha256Hex(token), user.tokenHash);
}

// Numbers are sent as JSON strings, as in StatsJson. Route adds the members that vary, such as
// game_id, the secret and the room ticket.
Json UserJson(const UserRecord& user) {
    return {{"status", "success"},
            {"user_id", std::to_string(user.userId)},
            {"avatar_id", std::to_string(user.avatarId)},
            {"user_identifier", user.userIdentifier},
            {"nick_name", user.nickName},
            {"country_code", user.countryCode}};
}

// The caller picks the status because the same members are also sent, from a default GameRecord,
// when a user has no game.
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

// Ties an action name to the query key that carries its value. A set field means a counter of one
// game, which also needs game_id; an empty one means a write to the user.
struct WriteAction {
    const char* name;
    std::optional<GameField> field;  // empty for the name and avatar writes
    const char* valueKey;
};

// Route tells the two rows without a field apart by their key: "avatar_id" is read as a number and
// any other key as a nickname. A further row without a field would need its own handling there.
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

// The house advertisements' routes. They ask for no user secret and take nothing about the
// player, so a reply depends only on the unit and the format.
ApiResponse AdRoute(HouseAds& ads, const char* route, const std::string& path, const Query& query) {
    // Wrapping the C string makes the comparisons below compare characters and not pointers.
    std::string_view r = route;
    if (r == "ad_init") {
        return JsonReply(200, Json{{"status", "ok"}, {"test_units", ads.TestUnits()}}, route);
    }
    if (r == "ad_creative") {
        // RouteOf gives this route only to paths that begin with kCreativePath, so substr cannot
        // start past the end.
        std::string_view name = std::string_view(path).substr(HouseAds::kCreativePath.size());
        constexpr std::string_view kSuffix = ".png";
        const AdCreative* creative = nullptr;
        // The strict comparison refuses a bare ".png"; "x7.png" looks up the creative "x7".
        if (name.size() > kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix) {
            creative = ads.Creative(name.substr(0, name.size() - kSuffix.size()));
        }
        if (creative == nullptr) return Failure(404, "not found", "no such creative", route);
        ApiResponse response;
        response.contentType = "image/png";
        response.body = creative->png;
        response.route = route;
        return response;
    }
    // From here on only ad_event and ad_request remain, and both need a unit and a format.
    const std::string& unit = query.Required("unit");
    auto format = ParseAdFormat(query.Required("format"));
    if (!format) throw BadRequest("format must be banner, large_banner, interstitial or rewarded");
    if (r == "ad_event") {
        auto event = ParseAdEvent(query.Required("event"));
        if (!event) throw BadRequest("event must be impression, click or completed");
        // The event counts only if the advertisement belongs to that unit and format; otherwise
        // the client gets a 404.
        if (!ads.RecordEvent(unit, *format, query.Required("ad"), *event)) {
            return Failure(404, "not found", "no such advertisement for that unit", route);
        }
        return JsonReply(200, Json{{"status", "ok"}}, route);
    }
    const AdCreative* creative = ads.Pick(unit, *format);
    // Recorded before the empty case returns, so that requests without a fill are counted too.
    ads.RecordRequest(unit, *format, creative != nullptr);
    if (creative == nullptr) return JsonReply(200, Json{{"status", "no_fill"}}, route);
    // The image path leads back to the ad_creative branch: the id "x7" gives kCreativePath
    // followed by "x7.png".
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
    return JsonReply(200, reply, route);
}

}  // namespace

// Accepts the whole text or nothing. from_chars skips no spaces and takes no plus sign, so "-5"
// parses while "+5", " 5" and "" do not.
std::optional<std::int32_t> ParseInt32(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // "12abc" stops before the end and "2147483648" is out of range; both are refused instead of
    // being cut short.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Decodes the UTF-8 by hand to count code points and to refuse malformed text and control
// characters. The 128-byte limit is 32 code points of at most 4 bytes, so it turns away long input
// early without refusing a valid name.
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
            // The lead byte gives the length and the top bits. For C3 A9, 0xC3 & 0x1F is 3, and
            // the loop below makes (3 << 6) | 0x29 = 0xE9.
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
        // A sequence cut off by the end of the name is refused before its missing bytes would be
        // read.
        if (i + length > name.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(name[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and values past Unicode are not UTF-8.
        static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by sequence length. C0 AF decodes to 0x2F, which is below the
        // two-byte minimum of 0x80, so this second spelling of "/" is refused.
        if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        // Refuses the control ranges, DEL, and the line and paragraph separators, any of which
        // could break a name over lines or upset its display.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
            return false;
        }
        i += length;
        ++codePoints;
    }
    // Counts code points, not visible characters: a letter followed by a combining accent counts
    // as two.
    return codePoints <= 32;
}

// With no advertisements given, an empty HouseAds owned by noAds_ stands in, so ads_ is never null
// and the routes need no check. Members are initialised in declaration order, so noAds_ must stay
// declared before ads_. A HouseAds passed in remains the caller's and must outlive this object.
Api::Api(ApiSettings settings, Store& store, Metrics& metrics, HouseAds* ads)
    : settings_(std::move(settings)),
      store_(store),
      metrics_(metrics),
      noAds_(ads == nullptr ? std::make_unique<HouseAds>() : nullptr),
      ads_(ads == nullptr ? noAds_.get() : ads) {}

// The clock setting, when present, replaces the system clock and so fixes the time in the ticket.
// Callers first check that the ticket secret is not empty.
std::string Api::RoomTicket(const std::string& userIdentifier) const {
    const auto now = settings_.clock ? settings_.clock() : std::chrono::system_clock::now();
    return quorlan::rooms::SignTicket(settings_.roomTicketSecret, userIdentifier,
                                      std::chrono::floor<std::chrono::seconds>(now));
}

// Route answers most failures itself; this layer takes what escapes it, so no standard exception
// reaches the caller. The general handler must stay last, since handlers are tried in order and it
// would also catch BadRequest.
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

// Returns string literals, so the pointer stays valid in a response after the request is gone.
// Fixed paths are tested before the configurable base path and win if the two overlap.
const char* Api::RouteOf(const std::string& path) const {
    const std::string& base = settings_.basePath;
    const char* route = "other";
    if (path == "/healthz") {
        route = "healthz";
    } else if (path == "/metrics") {
        route = "metrics";
    } else if (path == "/get_version.php") {
        route = "version";
    } else if (path == "/ads/v1/init") {
        route = "ad_init";
    } else if (path == "/ads/v1/request") {
        route = "ad_request";
    } else if (path == "/ads/v1/event") {
        route = "ad_event";
    } else if (path.rfind(HouseAds::kCreativePath, 0) == 0) {
        route = "ad_creative";
    } else if (path == base) {
        route = "probe";
    } else if (path.size() > base.size() && path.compare(0, base.size(), base) == 0) {
        // The rest must equal a script name exactly. With the base "/game/",
        // "/game/RegisterUser.php" leaves "RegisterUser.php"; a base without its final slash would
        // leave "/RegisterUser.php" and match nothing.
        std::string script = path.substr(base.size());
        if (script == "RegisterUser.php") route = "register";
        if (script == "GetUserData.php") route = "get_user_data";
        if (script == "SetUserData.php") route = "set_user_data";
    }
    return route;
}

// Tells, without running the request, whether it could block on the store. Registration and
// SetUserData write and so may wait; for reads and the health check the store decides. A malformed
// target is answered without the store and gives false.
bool Api::MayWait(const ApiRequest& request) const {
    auto parsed = boost::urls::parse_origin_form(request.target);
    if (!parsed) return false;
    std::string_view route = RouteOf(parsed->path());
    if (route == "register" || route == "set_user_data") return true;
    if (route == "get_user_data" || route == "healthz") return store_.ReadsWait();
    return false;
}

// The order of checks decides the reply: length before parsing, then path before method. A POST to
// an unknown path is therefore a 404, and only a known path answers 405.
ApiResponse Api::Route(const ApiRequest& request) {
    if (request.target.size() > settings_.maxTargetBytes) {
        return Failure(414, "bad request", "request target too long", "other");
    }
    auto parsed = boost::urls::parse_origin_form(request.target);
    if (!parsed) return Failure(400, "bad request", "malformed request target", "other");
    // The parsed view refers to the characters of request.target, which must stay unchanged while
    // it is in use.
    const boost::urls::url_view& url = *parsed;
    std::string path = url.path();

    const char* route = RouteOf(path);
    if (std::string_view(route) == "other") return Failure(404, "not found", "", route);
    if (request.method != "GET") {
        return Failure(405, "method not allowed", "only GET is served", route);
    }

    // This inner try exists so that failures carry the route's label; in Handle the route is no
    // longer known and they would be filed under "other".
    try {
        // Parsed for every route, so a repeated key is a 400 even where the query is not otherwise
        // read.
        Query query(url);
        std::string_view r = route;
        // A store failure is caught here and not below, because a health check should answer 503
        // in plain text and not the general JSON 500.
        if (r == "healthz") {
            try {
                store_.Ping();
            } catch (const StoreError& e) {
                metrics_.RecordStoreError();
                spdlog::error("health check: store failure: {}", e.what());
                return Text(503, "store unavailable\n", route);
            }
            return Text(200, "ok\n", route);
        }
        if (r == "metrics") {
            auto response = Text(200, metrics_.Render() + ads_->RenderMetrics(), route);
            response.contentType = "text/plain; version=0.0.4";
            return response;
        }
        if (r == "probe") return Text(200, settings_.probeText, route);
        if (r.rfind("ad_", 0) == 0) return AdRoute(*ads_, route, path, query);
        if (r == "version") {
            // A missing package and an unknown one both give a 200 with an empty body.
            auto package = query.Optional("package");
            auto it = package ? settings_.versions.find(*package) : settings_.versions.end();
            return Text(200, it == settings_.versions.end() ? std::string() : it->second, route);
        }

        // The same script serves two purposes: without user_id it creates a user, with one it
        // falls through to the binding branch below.
        if (r == "register" && !query.Has("user_id")) {
            const std::string& claimed = query.Required("identifier");
            if (claimed.size() > kMaxClaimedIdentifierBytes) {
                throw BadRequest("identifier too long");
            }
            // The prefix only chooses the default avatar, -1 instead of 0, and marks the log line.
            // An avatar_id in the query overrides either default.
            bool social = claimed.rfind("fb_", 0) == 0;
            std::int32_t avatar = social ? -1 : 0;
            if (auto text = query.Optional("avatar_id")) {
                auto value = ParseInt32(*text);
                if (!value) throw BadRequest("avatar_id is not a 32-bit decimal integer");
                avatar = *value;
            }
            std::string nick = query.Optional("nick_name").value_or("");
            // An empty nick_name is treated like a missing one and gets a generated name; only a
            // name the player sent is checked.
            if (nick.empty()) {
                nick = GenerateNickName();
            } else if (!IsAcceptableNickName(nick)) {
                throw BadRequest("nick_name must be 1 to 32 printable characters");
            }

            // The secret itself goes out only in this reply. The user record gets its digest, so
            // the secret cannot be read back from there later.
            std::string token = RandomHex(32);
            NewUser user;
            user.nickName = nick;
            user.avatarId = avatar;
            user.countryCode = CountryOrUnknown(request.country);
            user.tokenHash = Sha256Hex(token);
            GameRecord start;
            start.coins = settings_.startingCoins;
            start.gems = settings_.startingGems;
            user.startingGame = start;

            // A social identifier cannot be verified here, so it is never taken over as
            // the public identifier: every registration gets a fresh one.
            std::optional<CreatedUser> created;
            for (int attempt = 0; attempt < kIdentifierAttempts && !created; ++attempt) {
                user.userIdentifier = GenerateIdentifier();
                try {
                    created = store_.CreateUser(user);
                } catch (const DuplicateIdentifier&) {
                    // On the eighth clash attempt is 7, so the exception goes on. Leaving the loop
                    // normally therefore means that created holds a user, which the lines below
                    // rely on.
                    if (attempt + 1 == kIdentifierAttempts) throw;
                }
            }
            Json reply = UserJson(created->user);
            reply["game_id"] = std::to_string(created->game ? created->game->gameId : 0);
            reply[kAuthTokenMember] = token;
            if (!settings_.roomTicketSecret.empty()) {
                reply[kRoomTicketMember] = RoomTicket(created->user.userIdentifier);
            }
            spdlog::info("registered user_id={} social={}", created->user.userId, social);
            return JsonReply(200, reply, route);
        }

        if (r == "register") {
            // Binding: attaches new details to an existing user, who must prove to be
            // that user.
            std::int32_t userId = query.RequiredInt("user_id");
            std::int32_t avatar = query.Has("avatar_id") ? query.RequiredInt("avatar_id") : -1;
            std::string nick = query.Optional("nick_name").value_or("");
            if (!nick.empty() && !IsAcceptableNickName(nick)) {
                throw BadRequest("nick_name must be 1 to 32 printable characters");
            }
            auto user = store_.FindUser(userId);
            // An unknown user and a wrong secret get the same 401, so this reply does not tell
            // them apart.
            if (!user || !Authorised(*user, request.authorization)) {
                return Failure(401, "unauthorized", "", route);
            }
            // The store call writes both values at once, so a missing name is filled with the
            // current one to keep it from being erased.
            if (nick.empty()) nick = user->nickName;
            if (!store_.SetNickNameAndAvatar(userId, nick, avatar)) {
                return Failure(404, "not found", "", route);
            }
            // The copy read earlier is brought up to date so that the reply shows the new values
            // without a second read.
            user->nickName = nick;
            user->avatarId = avatar;
            Json reply = UserJson(*user);
            if (!settings_.roomTicketSecret.empty()) {
                reply[kRoomTicketMember] = RoomTicket(user->userIdentifier);
            }
            return JsonReply(200, reply, route);
        }

        if (r == "get_user_data") {
            query.Required("package_name");
            std::int32_t userId = query.RequiredInt("user_id");
            auto found = store_.FindUserAndGame(userId);
            if (!found) return Failure(404, "not found", "", route);
            const auto& game = found->game;
            const UserRecord* user = &found->user;
            // A user without a game is still a 200: the status says "no data" and the numbers come
            // from a default GameRecord.
            Json reply = game ? StatsJson("success", *game) : StatsJson("no data", GameRecord{});
            // The caller's own secret also fetches a fresh room ticket, so a game that
            // kept its secret can log in to the room service on later runs.
            if (!settings_.roomTicketSecret.empty() && !request.authorization.empty() &&
                Authorised(*user, request.authorization)) {
                reply[kRoomTicketMember] = RoomTicket(user->userIdentifier);
            }
            return JsonReply(200, reply, route);
        }

        // SetUserData: everything is parsed and checked before anything is written.
        const std::string& actionName = query.Required("action");
        const WriteAction* action = nullptr;
        for (const auto& candidate : kWriteActions) {
            // Names are matched exactly, including case, and no two rows share one, so going on
            // after a match changes nothing.
            if (actionName == candidate.name) action = &candidate;
        }
        if (!action) throw BadRequest("unknown action");
        std::int32_t userId = query.RequiredInt("user_id");
        // Only counters belong to a game, so game_id is not asked for when the name or avatar is
        // written.
        std::int32_t gameId = action->field ? query.RequiredInt("game_id") : 0;
        std::string nick;
        std::int32_t value = 0;
        if (action->field || std::string_view(action->valueKey) == "avatar_id") {
            value = query.RequiredInt(action->valueKey);
        } else {
            nick = query.Required(action->valueKey);
            if (!IsAcceptableNickName(nick)) {
                throw BadRequest("nick_name must be 1 to 32 printable characters");
            }
        }
        if (action->field) {
            // The write checks the secret itself; only when it changed nothing is the user
            // looked up, to tell a wrong secret from a wrong game_id.
            std::string_view token = BearerToken(request.authorization);
            if (token.empty()) return Failure(401, "unauthorized", "", route);
            if (store_.SetGameField(userId, gameId, *action->field, value, Sha256Hex(token))) {
                return JsonReply(200, Json{{"status", "success"}}, route);
            }
            auto user = store_.FindUser(userId);
            if (!user || !Authorised(*user, request.authorization)) {
                return Failure(401, "unauthorized", "", route);
            }
            return Failure(404, "not found", "no game record with that game_id", route);
        }
        auto user = store_.FindUser(userId);
        if (!user || !Authorised(*user, request.authorization)) {
            return Failure(401, "unauthorized", "", route);
        }
        bool written = false;
        // An accepted nickname is never empty, so an empty nick here can only mean the avatar
        // action.
        if (!nick.empty()) {
            written = store_.SetNickName(userId, nick);
        } else {
            written = store_.SetAvatar(userId, value);
        }
        if (!written) return Failure(404, "not found", "no game record with that game_id", route);
        return JsonReply(200, Json{{"status", "success"}}, route);
    } catch (const BadRequest& e) {
        return Failure(400, "bad request", e.what(), route);
    } catch (const StoreError& e) {
        metrics_.RecordStoreError();
        spdlog::error("store failure on {}: {}", route, e.what());
        return Failure(500, "error", "", route);
    }
}

}  // namespace backend
