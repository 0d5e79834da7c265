#pragma once

#include <stdexcept>
#include <string>

#include "Api.h"
#include "Server.h"
#include "Store.h"

namespace backend {

class ConfigError : public std::runtime_error {
 public:
    using std::runtime_error::runtime_error;
};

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

// Threads that run requests off the network threads when store_threads is left at -1. A
// write holds its thread until its commit, so these bound the writes in flight and with
// them the size of a commit group: with too few, a slow disk sync makes requests queue for
// a thread instead of joining the next group.
inline constexpr int kStoreThreads = 64;
// Store connections when database_connections is left at 0: one per network thread, and
// up to this many for the store threads, which mostly wait on commits, not connections.
inline constexpr int kStoreConnections = 16;

// Fills in the defaults that depend on other keys: store_threads = -1 becomes
// kStoreThreads, database_connections = 0 the larger of threads and
// min(store_threads, kStoreConnections).
void ResolveDefaults(Config& config);

// Checks values that only make sense together; throws ConfigError naming the problem.
void ValidateConfig(const Config& config);

}  // namespace backend
