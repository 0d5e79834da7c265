/*
 * Builds a Config from TOML text in separate stages that have to run in order. ParseConfig starts
 * from DefaultConfig, refuses unknown keys, then overlays what the table holds, with Get checking
 * types and ranges and Resolve anchoring file paths. LoadConfigFile is the same path fed from a
 * file, with that file's folder as the anchor. Parsing leaves markers such as -1 and 0 in place;
 * ResolveDefaults replaces them once the values they depend on are final, and ValidateConfig
 * checks a Config without changing it. Errors leave as ConfigError at the first problem found.
 */
#include "services/backend/Config.h"

#include <algorithm>

#include <spdlog/common.h>
#include <toml++/toml.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace quorlan::backend {
namespace {

using services::ConfigError;

// Keys whose values are never repeated in an error message.
const std::set<std::string> kSecretKeys = {"room_ticket_secret"};

// Has to list each top-level key that ParseConfig reads: a key read there but absent here would be
// refused as unknown before its value is looked at. Entries inside the versions table are not
// checked against this set.
const std::set<std::string> kKeys = {
    "listen_address",
    "port",
    "threads",
    "store_threads",
    "max_connections",
    "base_path",
    "tls_certificate",
    "tls_private_key",
    "database",
    "database_connections",
    "sqlite_synchronous",
    "room_ticket_secret",
    "country_header",
    "starting_coins",
    "starting_gems",
    "request_timeout_ms",
    "shutdown_grace_ms",
    "max_header_bytes",
    "max_target_bytes",
    "access_log",
    "log_level",
    "probe_text",
    "versions",
    "ads_folder",
};

// A value as the config file wrote it, for an error message.
std::string Written(const std::string& key, const toml::node& node) {
    // Tested before the value is formatted, so a room_ticket_secret written as a number, for
    // instance, is refused without being echoed.
    if (kSecretKeys.count(key)) return "(not shown)";
    std::ostringstream text;
    // A toml::node does not know its value type statically; visit calls the lambda with the
    // concrete one, so wrong-typed values can be printed too.
    node.visit([&](const auto& value) { text << value; });
    return text.str();
}

// An absent key gives the fallback; a present one must have exactly the right type, so port =
// "8080" is refused rather than converted. T follows from the fallback unless the caller spells it
// out, and for integers it also sets the accepted range.
template <typename T>
T Get(const toml::table& table, const std::string& key, T fallback) {
    const toml::node* node = table.get(key);
    if (!node) return fallback;
    if constexpr (std::is_same_v<T, std::string>) {
        if (auto value = node->value_exact<std::string>()) return *value;
        throw ConfigError(key, Written(key, *node), "must be a string");
    } else if constexpr (std::is_same_v<T, bool>) {
        if (auto value = node->value_exact<bool>()) return *value;
        throw ConfigError(key, Written(key, *node), "must be true or false");
    } else {
        // TOML integers are signed 64-bit, so the value is read at that width and compared with
        // T's limits before it is narrowed. With T = std::uint16_t, 70000 exceeds 65535 and is
        // refused instead of wrapping to 4464.
        auto value = node->value_exact<std::int64_t>();
        if (!value) throw ConfigError(key, Written(key, *node), "must be an integer");
        if (*value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max()) {
            throw ConfigError(key, std::to_string(*value), "is out of range");
        }
        return static_cast<T>(*value);
    }
}

// Joins a relative path to the folder: "/etc/app" and "tls/cert.pem" give "/etc/app/tls/cert.pem".
// An empty path must stay empty, because joining it would yield the folder itself and
// ValidateConfig could no longer tell that the setting is missing. In-memory databases and
// PostgreSQL URLs are not file paths and pass through untouched.
std::string Resolve(const std::string& folder, const std::string& path) {
    if (path.empty() || folder.empty() || path == ":memory:" || IsPostgresUrl(path)) return path;
    std::filesystem::path p(path);
    if (p.is_absolute()) return path;
    return (std::filesystem::path(folder) / p).string();
}

}  // namespace

// The database name is relative. ParseConfig sends it through Resolve even when the key is absent,
// so with a config file the default database lies beside that file.
Config DefaultConfig() {
    Config config;
    config.store.database = "quorlan-backend.sqlite3";
    // Chosen in ResolveStoreThreads once the store is known.
    config.server.storeThreads = -1;
    return config;
}

Config ParseConfig(const std::string& text, const std::string& baseFolder) {
    toml::table table;
    try {
        table = toml::parse(text);
    } catch (const toml::parse_error& e) {
        std::ostringstream message;
        message << "config is not valid TOML: " << e.description() << " at line "
                << e.source().begin.line;
        throw ConfigError("", "", message.str());
    }
    // Runs before any value is read, so a misspelt key is reported ahead of a wrong type
    // elsewhere.
    for (const auto& [key, node] : table) {
        if (!kKeys.count(std::string(key.str()))) {
            throw ConfigError(std::string(key.str()), "", "unknown config key");
        }
    }
    Config c = DefaultConfig();
    c.server.address = Get(table, "listen_address", c.server.address);
    c.server.port = Get<std::uint16_t>(table, "port", c.server.port);
    c.server.threads = Get(table, "threads", c.server.threads);
    c.server.storeThreads = Get(table, "store_threads", c.server.storeThreads);
    c.server.maxConnections = Get(table, "max_connections", c.server.maxConnections);
    c.api.basePath = Get(table, "base_path", c.api.basePath);
    c.server.certificateFile = Resolve(baseFolder, Get(table, "tls_certificate", std::string()));
    c.server.privateKeyFile = Resolve(baseFolder, Get(table, "tls_private_key", std::string()));
    c.store.database = Resolve(baseFolder, Get(table, "database", c.store.database));
    // Zero marks the count as not chosen; ResolveDefaults derives it later.
    c.store.connections = Get(table, "database_connections", 0);
    c.store.sqliteSynchronous = Get(table, "sqlite_synchronous", c.store.sqliteSynchronous);
    c.api.roomTicketSecret = Get(table, "room_ticket_secret", std::string());
    c.server.countryHeader = Get(table, "country_header", std::string());
    c.api.startingCoins = Get(table, "starting_coins", c.api.startingCoins);
    c.api.startingGems = Get(table, "starting_gems", c.api.startingGems);
    // Read as a signed count, so zero and negative durations get through here and are left to
    // ValidateConfig.
    c.server.requestTimeout = std::chrono::milliseconds(
        Get<std::int64_t>(table, "request_timeout_ms", c.server.requestTimeout.count()));
    c.server.shutdownGrace = std::chrono::milliseconds(
        Get<std::int64_t>(table, "shutdown_grace_ms", c.server.shutdownGrace.count()));
    c.server.maxHeaderBytes = Get(table, "max_header_bytes", c.server.maxHeaderBytes);
    // Spelling out the type limits the key to 0 through 4294967295, whatever the width of the
    // field.
    c.api.maxTargetBytes = Get<std::uint32_t>(table, "max_target_bytes",
                                              static_cast<std::uint32_t>(c.api.maxTargetBytes));
    c.server.accessLog = Get(table, "access_log", c.server.accessLog);
    c.logLevel = Get(table, "log_level", c.logLevel);
    c.api.probeText = Get(table, "probe_text", c.api.probeText);
    c.adsFolder = Resolve(baseFolder, Get(table, "ads_folder", std::string()));
    // Entries are laid over the versions already in the defaults: a known id is overwritten, a new
    // one added, and the rest stay.
    if (const toml::node* node = table.get("versions")) {
        const toml::table* versions = node->as_table();
        if (!versions) throw ConfigError("versions", Written("versions", *node), "must be a table");
        for (const auto& [id, value] : *versions) {
            auto version = value.value_exact<std::string>();
            if (!version) {
                // The dotted form points the error at the entry rather than at the whole table.
                const std::string key = "versions." + std::string(id.str());
                throw ConfigError(key, Written(key, value), "must be a string");
            }
            c.api.versions[std::string(id.str())] = *version;
        }
    }
    return c;
}

Config LoadConfigFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw ConfigError("", "", "cannot read config file " + path);
    std::stringstream text;
    text << in.rdbuf();
    // Made absolute first, because a bare file name has an empty parent path and Resolve would
    // then leave relative paths as they are.
    auto folder = std::filesystem::absolute(path).parent_path().string();
    return ParseConfig(text.str(), folder);
}

// Call this after the last override and before the counts are used. A second call changes nothing.
void ResolveDefaults(Config& c) {
    if (c.server.storeThreads < 0) {
        // A write waits for the commit that holds it (and a PostgreSQL call for its round
        // trip), which the network threads should not sit through: they go on reading the
        // other requests, whose writes then share that commit's successor.
        c.server.storeThreads = kStoreThreads;
    }
    // Depends on storeThreads being settled above. With threads 4 and store_threads -1, the latter
    // becomes 64, min(64, 16) is 16 and max(4, 16) gives 16 connections; with store_threads 0 the
    // result is just threads.
    if (c.store.connections == 0) {
        c.store.connections =
            std::max(c.server.threads, std::min(c.server.storeThreads, kStoreConnections));
    }
}

void ValidateConfig(const Config& c) {
    const auto& base = c.api.basePath;
    // The size test comes first: it keeps front() and back() off an empty string, and it refuses a
    // lone "/", whose single character would satisfy both.
    if (base.size() < 2 || base.front() != '/' || base.back() != '/') {
        throw ConfigError("base_path", base,
                          "must start and end with \"/\", for example \"/games_db/\"");
    }
    if (c.server.threads < 1 || c.server.threads > 256) {
        throw ConfigError("threads", std::to_string(c.server.threads), "must be between 1 and 256");
    }
    if (c.server.maxConnections < 1) {
        throw ConfigError("max_connections", std::to_string(c.server.maxConnections),
                          "must be at least 1");
    }
    // Without TLS the two files may be missing. When both are missing, the error names the
    // certificate.
    if (c.server.tls && (c.server.certificateFile.empty() || c.server.privateKeyFile.empty())) {
        throw ConfigError(c.server.certificateFile.empty() ? "tls_certificate" : "tls_private_key",
                          "",
                          "tls_certificate and tls_private_key are required (or --insecure-http "
                          "behind a TLS proxy)");
    }
    if (c.store.database.empty()) throw ConfigError("database", "", "must not be empty");
    if (c.store.sqliteSynchronous != "full" && c.store.sqliteSynchronous != "normal") {
        throw ConfigError("sqlite_synchronous", c.store.sqliteSynchronous,
                          "must be \"full\" or \"normal\"");
    }
    if (c.server.requestTimeout.count() <= 0) {
        throw ConfigError("request_timeout_ms", std::to_string(c.server.requestTimeout.count()),
                          "must be positive");
    }
    if (c.server.shutdownGrace.count() < 0) {
        throw ConfigError("shutdown_grace_ms", std::to_string(c.server.shutdownGrace.count()),
                          "must not be negative");
    }
    if (c.server.maxHeaderBytes < 512) {
        throw ConfigError("max_header_bytes", std::to_string(c.server.maxHeaderBytes),
                          "must be at least 512");
    }
    if (c.api.maxTargetBytes < 64) {
        throw ConfigError("max_target_bytes", std::to_string(c.api.maxTargetBytes),
                          "must be at least 64");
    }
    if (c.store.connections < 0) {
        throw ConfigError("database_connections", std::to_string(c.store.connections),
                          "must not be negative");
    }
    // -1 is accepted here, as is 0 for database_connections above, so the check also passes on a
    // Config that ResolveDefaults has not yet filled in.
    if (c.server.storeThreads < -1 || c.server.storeThreads > 1024) {
        throw ConfigError("store_threads", std::to_string(c.server.storeThreads),
                          "must be between 0 and 1024 (or -1: chosen by the store)");
    }
    // spdlog answers off for names it does not know, so off counts as valid only when the text
    // really says "off".
    const auto level = spdlog::level::from_str(c.logLevel);
    if (level == spdlog::level::off && c.logLevel != "off") {
        throw ConfigError("log_level", c.logLevel,
                          "must be trace, debug, info, warn, error, critical or off");
    }
}

}  // namespace quorlan::backend
