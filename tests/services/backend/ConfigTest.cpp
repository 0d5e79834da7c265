/*
 * Checks how backend configuration text becomes a Config and which mistakes are refused.
 * ParseConfig turns TOML text, plus an optional folder for relative paths, into a Config;
 * ResolveDefaults then fills in the thread and connection counts that depend on the chosen store,
 * and ValidateConfig checks ranges and combinations. Mistakes surface as services::ConfigError
 * from either parsing or validation, and ErrorOf folds both into one optional result. The tests
 * work on text alone and start no server.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/backend/Config.h"

namespace quorlan::backend {
namespace {

// The certificate and database are relative, so they gain the folder prefix, while the key's path
// starts with a slash and must come through unchanged.
TEST(BackendConfigTest, ReadsEveryKeyAndResolvesPathsAgainstTheConfigFolder) {
    Config c = ParseConfig(R"(
listen_address = "127.0.0.1"
port = 9443
threads = 2
base_path = "/api/"
tls_certificate = "certs/server.pem"
tls_private_key = "/abs/server.key"
database = "data/backend.sqlite3"
database_connections = 3
sqlite_synchronous = "normal"
room_ticket_secret = "s3cret"
country_header = "CF-IPCountry"
starting_coins = 500
starting_gems = 5
request_timeout_ms = 2500
shutdown_grace_ms = 100
max_header_bytes = 4096
max_target_bytes = 1024
access_log = false
log_level = "debug"
probe_text = "hello"
[versions]
"com.quorlan.ludo" = "1.2.3"
)",
                           "/etc/quorlan");
    EXPECT_EQ(c.server.address, "127.0.0.1");
    EXPECT_EQ(c.server.port, 9443);
    EXPECT_EQ(c.server.threads, 2);
    EXPECT_EQ(c.api.basePath, "/api/");
    EXPECT_EQ(c.server.certificateFile, "/etc/quorlan/certs/server.pem");
    EXPECT_EQ(c.server.privateKeyFile, "/abs/server.key");
    EXPECT_EQ(c.store.database, "/etc/quorlan/data/backend.sqlite3");
    EXPECT_EQ(c.store.connections, 3);
    EXPECT_EQ(c.store.sqliteSynchronous, "normal");
    EXPECT_EQ(c.api.roomTicketSecret, "s3cret");
    EXPECT_EQ(c.server.countryHeader, "CF-IPCountry");
    EXPECT_EQ(c.api.startingCoins, 500);
    EXPECT_EQ(c.api.startingGems, 5);
    EXPECT_EQ(c.server.requestTimeout.count(), 2500);
    EXPECT_EQ(c.server.shutdownGrace.count(), 100);
    EXPECT_EQ(c.server.maxHeaderBytes, 4096u);
    EXPECT_EQ(c.api.maxTargetBytes, 1024u);
    EXPECT_FALSE(c.server.accessLog);
    EXPECT_EQ(c.logLevel, "debug");
    EXPECT_EQ(c.api.probeText, "hello");
    EXPECT_EQ(c.api.versions.at("com.quorlan.ludo"), "1.2.3");
    // TLS is left at its default here, so validation passes because both the certificate and the
    // key are named.
    EXPECT_NO_THROW(ValidateConfig(c));
}

TEST(BackendConfigTest, PostgresUrlIsNotTreatedAsAPath) {
    Config c = ParseConfig(R"(database = "postgresql://u@127.0.0.1:5432/db")", "/etc/quorlan");
    EXPECT_EQ(c.store.database, "postgresql://u@127.0.0.1:5432/db");
}

TEST(BackendConfigTest, DefaultsNeedTlsFilesUnlessPlainHttpIsAskedFor) {
    Config c = DefaultConfig();
    EXPECT_EQ(c.server.port, 8443);
    EXPECT_EQ(c.api.basePath, "/games_db/");
    EXPECT_EQ(c.api.startingCoins, 1000);
    EXPECT_EQ(c.api.startingGems, 10);
    // The defaults ask for TLS but name no certificate or key, so they are refused until tls is
    // switched off.
    EXPECT_THROW(ValidateConfig(c), services::ConfigError);
    c.server.tls = false;
    EXPECT_NO_THROW(ValidateConfig(c));
}

TEST(BackendConfigTest, StoreThreadsAndConnectionsFollowTheStoreUnlessGiven) {
    struct Case {
        const char* text;
        int storeThreads;
        int connections;
    };
    // A PostgreSQL store gets at least kStoreConnections, raised by the larger thread count:
    // threads = 32 gives 32 connections. With store_threads = 0 the default network threads count
    // instead and give 4. An explicit database_connections wins over both, as in the last case.
    for (const Case& k : std::vector<Case>{
             {"threads = 2", kStoreThreads, kStoreConnections},
             {"threads = 2\ndatabase = \"postgresql://u@h/db\"", kStoreThreads, kStoreConnections},
             {"store_threads = 8", 8, 8},
             {"threads = 32\ndatabase = \"postgres://u@h/db\"", kStoreThreads, 32},
             {"store_threads = 0\ndatabase = \"postgresql://u@h/db\"", 0, 4},
             {"store_threads = 6\ndatabase_connections = 3", 6, 3},
         }) {
        Config c = ParseConfig(k.text);
        ResolveDefaults(c);
        EXPECT_EQ(c.server.storeThreads, k.storeThreads) << k.text;
        EXPECT_EQ(c.store.connections, k.connections) << k.text;
    }
}

// The error a config text gets, from parsing or, when it parses, from the checks.
std::optional<services::ConfigError> ErrorOf(const char* text) {
    try {
        Config c = ParseConfig(text);
        // Without this, each text that parses would fail for its missing certificate and hide the
        // mistake under test.
        c.server.tls = false;
        ValidateConfig(c);
    } catch (const services::ConfigError& e) {
        return e;
    }
    return std::nullopt;
}

TEST(BackendConfigTest, RefusesMistakesNamingTheKeyAndTheValueWritten) {
    struct Case {
        const char* text;
        const char* key;
        const char* value;
    };
    // A secret of the wrong type must be reported without its value, hence "(not shown)". Text
    // that is not TOML at all has no key to blame, so key and value are both empty.
    for (const Case& k : std::vector<Case>{
             {"prot = 8443", "prot", ""},            // unknown key (typo)
             {"port = \"8443\"", "port", "'8443'"},  // a string, in TOML's literal form
             {"port = 70000", "port", "70000"},
             {"starting_coins = 3000000000", "starting_coins", "3000000000"},
             {"versions = 3", "versions", "3"},
             {"[versions]\nx = 1", "versions.x", "1"},
             {"port = ", "", ""},  // not TOML: the file as a whole
             {"room_ticket_secret = 12345", "room_ticket_secret", "(not shown)"},
             {"base_path = \"games_db\"", "base_path", "games_db"},
             {"threads = 0", "threads", "0"},
             {"sqlite_synchronous = \"off\"", "sqlite_synchronous", "off"},
             {"max_header_bytes = 10", "max_header_bytes", "10"},
             {"store_threads = -2", "store_threads", "-2"},
             {"store_threads = 5000", "store_threads", "5000"},
             {"log_level = \"loud\"", "log_level", "loud"},
         }) {
        auto error = ErrorOf(k.text);
        // Key() and Value() are read through the optional below, so an accepted text has to stop
        // the test here.
        ASSERT_TRUE(error) << k.text;
        EXPECT_EQ(error->Key(), k.key) << k.text;
        EXPECT_EQ(error->Value(), k.value) << k.text;
        // The message has to fit on one log line, even when it stems from a TOML parser.
        EXPECT_EQ(std::string(error->what()).find('\n'), std::string::npos) << k.text;
    }
    // The counterpart to "loud" above: "off" is a valid log level although it is refused for
    // sqlite_synchronous.
    EXPECT_FALSE(ErrorOf("log_level = \"off\""));
}

}  // namespace
}  // namespace quorlan::backend
