// quorlan-backend: the web backend behind guest accounts, statistics, balances and the
// published version.
#include <signal.h>
#include <spdlog/spdlog.h>
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <thread>

#include "services/backend/Config.h"
#include "services/common/ConfigError.h"
#include "services/common/Descriptors.h"

namespace {

// Command-line values, kept apart from the config so that they can be applied after the file is
// read. Each default marks an option as not given: port and storeThreads start below zero because
// 0 is a valid choice for both, while threads can use 0 since its range starts at 1.
struct Overrides {
    std::string configFile;
    std::string listen;
    int port = -1;
    int threads = 0;
    int storeThreads = -2;
    std::string database;
    std::string basePath;
    std::string certificate;
    std::string privateKey;
    std::string logLevel;
    std::string adsFolder;
    bool insecureHttp = false;
    bool noAccessLog = false;
};

}  // namespace

// Builds the configuration, blocks the stop signals, then opens the store and serves until one of
// them arrives. Errors in the configuration are reported by ReportConfigError, whose result
// becomes the exit code; later failures are logged and return 1.
int main(int argc, char** argv) {
    CLI::App app{
        "quorlan-backend: guest registration, statistics, balance writes and the published "
        "version, over HTTPS.\nSettings come from the TOML file given with --config; the "
        "options below override it. QUORLAN_BACKEND_ROOM_TICKET_SECRET, when set, replaces "
        "room_ticket_secret."};
    Overrides o;
    app.add_option("-c,--config", o.configFile, "TOML config file")->check(CLI::ExistingFile);
    app.add_option("--listen", o.listen, "address to listen on (default 0.0.0.0)");
    app.add_option("-p,--port", o.port, "port to listen on (default 8443)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--threads", o.threads, "worker threads (default 4)")->check(CLI::Range(1, 256));
    app.add_option("--store-threads", o.storeThreads,
                   "threads for requests that wait on the store; 0: on the network threads "
                   "(default 64)")
        ->check(CLI::Range(0, 1024));
    app.add_option("--database", o.database,
                   "SQLite file path, or a postgresql:// URL (default quorlan-backend.sqlite3)");
    app.add_option("--base-path", o.basePath, "path of the game's scripts (default /games_db/)");
    app.add_option("--tls-certificate", o.certificate, "PEM certificate chain");
    app.add_option("--tls-private-key", o.privateKey, "PEM private key");
    app.add_flag("--insecure-http", o.insecureHttp,
                 "serve plain HTTP (only behind a TLS-terminating proxy, or in tests)");
    app.add_flag("--no-access-log", o.noAccessLog, "do not log one line per request");
    app.add_option("--ads-folder", o.adsFolder,
                   "folder of the house advertisements' catalogue.toml and pictures (default: "
                   "none, every advertisement request is no fill)");
    app.add_option("--log-level", o.logLevel, "trace, debug, info, warn, error (default info)");
    // Returns from main by itself on a bad option or after printing help, so nothing below runs in
    // those cases.
    CLI11_PARSE(app, argc, argv);

    spdlog::set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %l %v", spdlog::pattern_time_type::utc);

    quorlan::backend::Config config;
    try {
        config = o.configFile.empty() ? quorlan::backend::DefaultConfig()
                                      : quorlan::backend::LoadConfigFile(o.configFile);
        if (!o.listen.empty()) config.server.address = o.listen;
        // Port 0 passes this test and overrides the file, letting the system pick a free port.
        if (o.port >= 0) config.server.port = static_cast<std::uint16_t>(o.port);
        if (o.threads > 0) config.server.threads = o.threads;
        if (o.storeThreads >= 0) config.server.storeThreads = o.storeThreads;
        if (!o.database.empty()) config.store.database = o.database;
        if (!o.basePath.empty()) config.api.basePath = o.basePath;
        if (!o.certificate.empty()) config.server.certificateFile = o.certificate;
        if (!o.privateKey.empty()) config.server.privateKeyFile = o.privateKey;
        if (!o.logLevel.empty()) config.logLevel = o.logLevel;
        if (!o.adsFolder.empty()) config.adsFolder = o.adsFolder;
        if (o.insecureHttp) config.server.tls = false;
        if (o.noAccessLog) config.server.accessLog = false;
        // A secret from the environment keeps it out of config files and process lists.
        if (const char* secret = std::getenv("QUORLAN_BACKEND_ROOM_TICKET_SECRET")) {
            config.api.roomTicketSecret = secret;
        }
        quorlan::backend::ResolveDefaults(config);
        // Runs after the overrides, so the file, the options and the environment are checked as
        // one final result.
        quorlan::backend::ValidateConfig(config);
    } catch (const quorlan::services::ConfigError& e) {
        return quorlan::services::ReportConfigError("quorlan-backend", e);
    }
    spdlog::set_level(spdlog::level::from_str(config.logLevel));

    // The worker threads inherit this mask, so SIGTERM and SIGINT reach only the wait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Has to come before the store and server are created, since they may start threads. Blocking
    // is also what lets sigwait collect the signal; otherwise its default action would end the
    // process without a shutdown.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the peer has closed then returns an error instead of killing the
    // process.
    signal(SIGPIPE, SIG_IGN);
    const auto files = quorlan::services::RaiseOpenFileLimit();
    spdlog::info("open-file limit {} (was {}, hard limit {})", files.now, files.before, files.hard);

    try {
        // The order of these objects matters: the API uses the store, metrics and advertisements,
        // and the server uses the API. They are destroyed in reverse, so nothing is released while
        // a later one may still use it.
        auto store = quorlan::backend::OpenStore(config.store);
        quorlan::backend::Metrics metrics;
        std::unique_ptr<quorlan::backend::HouseAds> ads =
            config.adsFolder.empty() ? std::make_unique<quorlan::backend::HouseAds>()
                                     : quorlan::backend::HouseAds::Load(config.adsFolder);
        if (!config.adsFolder.empty()) {
            spdlog::info("house advertisements from {}", config.adsFolder);
        }
        quorlan::backend::Api api(config.api, *store, metrics, ads.get());
        quorlan::backend::Server server(config.server, api, metrics);
        server.Start();
        if (config.api.roomTicketSecret.empty()) {
            spdlog::warn("room_ticket_secret is not set: registrations carry no room ticket");
        }
        if (!config.server.tls) spdlog::warn("serving plain HTTP (--insecure-http)");
        spdlog::info(
            "listening address={} port={} tls={} threads={} store_threads={} store={} "
            "base_path={}",
            config.server.address, server.Port(), config.server.tls, config.server.threads,
            config.server.storeThreads,
            quorlan::backend::IsPostgresUrl(config.store.database) ? "postgresql" : "sqlite",
            config.api.basePath);
        int received = 0;
        // The main thread sleeps here for the whole life of the service.
        sigwait(&signals, &received);
        spdlog::info("signal {} received, finishing requests in flight", received);
        server.Shutdown();
        // Must return before the block ends, because the API and the store are destroyed right
        // after it.
        server.Wait();
        spdlog::info("stopped");
    } catch (const std::exception& e) {
        spdlog::error("cannot run: {}", e.what());
        return 1;
    }
    return 0;
}
