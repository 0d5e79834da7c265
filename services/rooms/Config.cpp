/*
 * Reads settings from TOML text and checks them before the service starts. ApplyToml finds a
 * setter for each key in the text; the setter checks type and range, writes straight into the
 * Config field it is bound to, and returns an error text rather than throwing, which ApplyToml
 * wraps in a ConfigError with the key. Rules that span several settings sit in Validate, which
 * changes nothing and stops at the first breach. Validate uses ParseRedisUrl just for its error
 * and drops the parsed address.
 */
#include "services/rooms/Config.h"

#include <toml++/toml.h>

#include <charconv>
#include <functional>
#include <map>
#include <sstream>

#include "services/common/ConfigError.h"

namespace quorlan::rooms {
namespace {

using Setter = std::function<std::optional<std::string>(const toml::node&)>;

// The target is held by reference, so a setter must not outlive the Config it writes to. The range
// passed in has to fit T, because the value is narrowed after the check: with 65535 as the top,
// 65536 is refused rather than wrapping to 0.
template <typename T>
Setter Integer(T& target, std::int64_t lo, std::int64_t hi) {
    return [&target, lo, hi](const toml::node& node) -> std::optional<std::string> {
        auto value = node.value<std::int64_t>();
        if (!value || *value < lo || *value > hi) {
            return "must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
        }
        target = static_cast<T>(*value);
        return std::nullopt;
    };
}

// A duration in the unit of `target` (milliseconds or seconds).
template <typename Duration>
Setter Span(Duration& target, std::int64_t lo, std::int64_t hi) {
    return [&target, lo, hi](const toml::node& node) -> std::optional<std::string> {
        auto value = node.value<std::int64_t>();
        if (!value || *value < lo || *value > hi) {
            return "must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
        }
        // The number counts in the unit of the field's type, 3 being 3 ms for seatHold but 3 s for
        // ticketMaxAge, so a key's suffix (_ms or _s) must match its field.
        target = Duration(*value);
        return std::nullopt;
    };
}

Setter Real(double& target, double lo, double hi) {
    return [&target, lo, hi](const toml::node& node) -> std::optional<std::string> {
        auto value = node.value<double>();
        if (!value || *value < lo || *value > hi) return "must be a number greater than 0";
        target = *value;
        return std::nullopt;
    };
}

Setter Text(std::string& target) {
    return [&target](const toml::node& node) -> std::optional<std::string> {
        auto value = node.value<std::string>();
        if (!value || !node.is_string()) return "must be a string";
        target = *value;
        return std::nullopt;
    };
}

Setter Flag(bool& target) {
    return [&target](const toml::node& node) -> std::optional<std::string> {
        if (!node.is_boolean()) return "must be true or false";
        target = *node.value<bool>();
        return std::nullopt;
    };
}

// A value as the file wrote it, for the error; the secret's never.
std::string Written(const std::string& key, const toml::node& node) {
    if (key == "ticket_secret" || key == "redis_url") return "(not shown)";  // may hold a password
    std::ostringstream text;
    node.visit([&](const auto& value) { text << value; });
    return text.str();
}

}  // namespace

// Fields are written while the table is walked, so when a later key throws, the keys handled
// before it have already changed config.
void ApplyToml(Config& config, const std::string& tomlText) {
    toml::table table;
    try {
        table = toml::parse(tomlText);
    } catch (const toml::parse_error& error) {
        std::ostringstream out;
        out << "config line " << error.source().begin.line << ": " << error.description();
        throw services::ConfigError("", "", out.str());
    }
    Limits& l = config.limits;
    // The keys form one flat list, limits included: a [limits] section would arrive as the single
    // key "limits" and be refused as unknown. Bounds here hold for one key alone; max_frame_bytes
    // = 256 passes, then fails in Validate beside the default payload limit of 1024, which needs
    // 1088.
    const std::map<std::string, Setter> setters = {
        {"address", Text(config.address)},
        {"port", Integer(config.port, 0, 65535)},
        {"threads", Integer(config.threads, 0, 256)},
        {"dev_plain_ws", Flag(config.devPlainWs)},
        {"cert_file", Text(config.certFile)},
        {"key_file", Text(config.keyFile)},
        {"ticket_secret", Text(config.ticketSecret)},
        {"region", Text(config.region)},
        {"metrics_public", Flag(config.metricsPublic)},
        {"log_level", Text(config.logLevel)},
        {"max_connections", Integer(l.maxConnections, 1, 10'000'000)},
        {"max_pending_logins", Integer(l.maxPendingLogins, 1, 10'000'000)},
        {"max_pending_per_address", Integer(l.maxPendingPerAddress, 1, 10'000'000)},
        {"max_rooms", Integer(l.maxRooms, 1, 10'000'000)},
        {"max_frame_bytes", Integer(l.maxFrameBytes, 256, 1 << 24)},
        {"max_event_payload", Integer(l.maxEventPayload, 0, 1 << 23)},
        {"max_players", Integer(l.maxPlayers, 1, 255)},
        {"send_queue_bytes", Integer(l.sendQueueBytes, 1024, 1LL << 32)},
        {"events_per_second", Real(l.eventsPerSecond, 1e-6, 1e9)},
        {"events_burst", Real(l.eventsBurst, 1, 1e9)},
        {"operations_per_second", Real(l.operationsPerSecond, 1e-6, 1e9)},
        {"operations_burst", Real(l.operationsBurst, 1, 1e9)},
        {"login_timeout_ms", Span(config.loginTimeout, 1, 3'600'000)},
        {"idle_timeout_ms", Span(config.idleTimeout, 1, 86'400'000)},
        {"empty_room_ttl_ms", Span(config.emptyRoomTtl, 0, 86'400'000)},
        {"drain_timeout_ms", Span(config.drainTimeout, 0, 3'600'000)},
        {"close_timeout_ms", Span(config.closeTimeout, 1, 60'000)},
        {"ticket_max_age_s", Span(config.ticketMaxAge, 1, 366LL * 24 * 3600)},
        {"ticket_max_skew_s", Span(config.ticketMaxSkew, 0, 3600)},
        {"redis_url", Text(config.redisUrl)},
        {"node_id", Text(config.nodeId)},
        {"advertised_address", Text(config.advertisedAddress)},
        {"advertised_port", Integer(config.advertisedPort, 0, 65535)},
        {"directory_ttl_ms", Span(config.directoryTtl, 300, 3'600'000)},
        {"directory_timeout_ms", Span(config.directoryTimeout, 10, 60'000)},
        {"seat_hold_ms", Span(config.seatHold, 100, 600'000)},
    };
    for (const auto& [key, node] : table) {
        const std::string name(key.str());
        auto setter = setters.find(name);
        if (setter == setters.end()) throw services::ConfigError(name, "", "unknown config key");
        if (auto error = setter->second(node)) {
            throw services::ConfigError(name, Written(name, node), *error);
        }
    }
}

// The order of the cuts matters: credentials go first, since a password may hold '/' or ':', then
// the database, which leaves host and port. If :p@ss@cache:6380/2 follows the scheme, the last '@'
// ends the password p@ss, the slash splits off database 2, and the last colon parts cache from
// 6380.
std::optional<std::string> ParseRedisUrl(const std::string& url, RedisAddress& address) {
    const std::string scheme = "redis://";
    if (url.compare(0, scheme.size(), scheme) != 0) return "must start with redis://";
    std::string rest = url.substr(scheme.size());
    // Starting from the caller's values lets parts absent from the URL keep them, such as port
    // 6379 of a default RedisAddress. The copy is stored back at the very end, so an error leaves
    // the caller's address untouched.
    RedisAddress parsed = address;
    if (auto at = rest.rfind('@'); at != std::string::npos) {
        std::string user = rest.substr(0, at);
        if (!user.empty() && user[0] == ':') user.erase(0, 1);
        parsed.password = user;
        rest.erase(0, at + 1);
    }
    if (auto slash = rest.find('/'); slash != std::string::npos) {
        const std::string db = rest.substr(slash + 1);
        rest.erase(slash);
        if (!db.empty()) {
            int n = -1;
            auto [end, ec] = std::from_chars(db.data(), db.data() + db.size(), n);
            // from_chars stops at the first character that is no digit, so the end is compared
            // too: 2x parses as 2 and is still refused.
            if (ec != std::errc() || end != db.data() + db.size() || n < 0 || n > 255) {
                return "has a bad database number \"" + db + "\"";
            }
            parsed.database = n;
        }
    }
    std::string host = rest;
    // Colons inside a bracketed IPv6 host belong to the host, so the last colon starts a port only
    // if it comes after the ']'. In [::1] it lies inside and no port is read; in [::1]:6380 the
    // ']' at index 4 precedes the colon at index 5.
    if (auto colon = rest.rfind(':');
        colon != std::string::npos && (rest[0] != '[' || rest.find(']') < colon)) {
        host = rest.substr(0, colon);
        const std::string port = rest.substr(colon + 1);
        unsigned n = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
        // n is wider than the port field, so 70000 is caught here instead of being cut to 4464 by
        // the cast.
        if (ec != std::errc() || end != port.data() + port.size() || n == 0 || n > 65535) {
            return "has a bad port \"" + port + "\"";
        }
        parsed.port = static_cast<std::uint16_t>(n);
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty()) return "names no host";
    parsed.host = host;
    address = parsed;
    return std::nullopt;
}

void Validate(const Config& config) {
    if (config.ticketSecret.empty()) {
        throw services::ConfigError(
            "ticket_secret", "",
            "missing: set it in the config, --ticket-secret-file or QUORLAN_ROOMS_TICKET_SECRET");
    }
    if (!config.devPlainWs && (config.certFile.empty() || config.keyFile.empty())) {
        throw services::ConfigError(config.certFile.empty() ? "cert_file" : "key_file", "",
                                    "TLS needs cert_file and key_file (plain ws:// only with "
                                    "dev_plain_ws = true)");
    }
    if (config.logLevel != "debug" && config.logLevel != "info" && config.logLevel != "warn" &&
        config.logLevel != "error") {
        throw services::ConfigError("log_level", config.logLevel,
                                    "must be debug, info, warn or error");
    }
    if (!config.redisUrl.empty()) {
        RedisAddress address;
        if (auto error = ParseRedisUrl(config.redisUrl, address)) {
            // The URL may carry the directory's password: it is not written out.
            throw services::ConfigError("redis_url", "", *error);
        }
        // The wildcard addresses suit listening on every interface, but a client redirected to one
        // would not reach this node. A node without a shared directory sends nobody elsewhere, so
        // the check depends on redis_url.
        if (config.advertisedAddress.empty() || config.advertisedAddress == "0.0.0.0" ||
            config.advertisedAddress == "::") {
            throw services::ConfigError("advertised_address", config.advertisedAddress,
                                        "with redis_url set, it must name where clients reach "
                                        "this node");
        }
    }
    // The 64 bytes leave room for the envelope around a payload. Equality passes: a frame limit of
    // 8192 allows a payload limit of up to 8128.
    if (config.limits.maxFrameBytes < config.limits.maxEventPayload + 64) {
        throw services::ConfigError("max_frame_bytes", std::to_string(config.limits.maxFrameBytes),
                                    "must exceed max_event_payload by at least 64 bytes");
    }
}

}  // namespace quorlan::rooms
