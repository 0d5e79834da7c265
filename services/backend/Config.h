#pragma once

// Settings of the backend: a TOML file, then command-line overrides, then the defaults that
// depend on other keys, then the checks of values that only make sense together. Every
// mistake is a services::ConfigError naming the key.

#include <string>

#include "services/backend/Api.h"
#include "services/backend/Server.h"
#include "services/backend/Store.h"
#include "services/common/ConfigError.h"

namespace quorlan::backend {

struct Config {
    ServerOptions server;
    StoreOptions store;
    ApiSettings api;
    // Folder of the house advertisements (catalogue.toml and its PNG files); empty serves
    // none, so every advertisement request is no fill.
    std::string adsFolder;
    std::string logLevel = "info";
};

// Defaults of every key, as documented in the README.
Config DefaultConfig();

// Reads a TOML file over the defaults. Relative file paths in it (certificate, key,
// SQLite database) are taken relative to the file's own folder. Unknown keys and values of
// the wrong type are refused, so a typo never silently falls back to a default.
Config LoadConfigFile(const std::string& path);

// Same, from TOML text; relative paths stay relative to the working folder.
Config ParseConfig(const std::string& text, const std::string& baseFolder = "");

// Threads that run requests off the network threads when store_threads is left at -1:
// registrations, name and avatar writes, and with PostgreSQL reads, each of which holds its
// thread while it waits on the store. Field writes hold none (they are answered from their
// commit).
inline constexpr int kStoreThreads = 64;
// Store connections when database_connections is left at 0: one per network thread, and
// up to this many for the store threads, which mostly wait on commits, not connections.
inline constexpr int kStoreConnections = 16;

// Fills in the defaults that depend on other keys: store_threads = -1 becomes
// kStoreThreads, database_connections = 0 the larger of threads and
// min(store_threads, kStoreConnections).
void ResolveDefaults(Config& config);

// Checks values that only make sense together; throws services::ConfigError naming the key.
void ValidateConfig(const Config& config);

}  // namespace quorlan::backend
