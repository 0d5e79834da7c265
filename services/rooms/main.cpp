// quorlan-rooms: the real-time room service of Quorlan.

#include <google/protobuf/stubs/logging.h>
#include <spdlog/spdlog.h>
#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "services/common/ConfigError.h"
#include "services/common/Descriptors.h"
#include "services/rooms/Config.h"
#include "services/rooms/Server.h"

namespace {

// False means the file could not be opened, and text is then left alone. An empty file succeeds
// and gives an empty text.
bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using quorlan::rooms::Config;
    CLI::App app{"quorlan-rooms: real-time room service (WebSocket + protobuf)"};
    std::string configPath;
    // Optionals tell an option that was not given from one that was, so that only given options
    // override the config file.
    std::optional<std::string> address, certFile, keyFile, logLevel, secretFile;
    std::optional<std::uint16_t> port;
    std::optional<unsigned> threads;
    bool devPlainWs = false;
    app.add_option("-c,--config", configPath, "TOML config file");
    app.add_option("--address", address, "listen address (default 0.0.0.0)");
    app.add_option("--port", port, "listen port (default 9443)");
    app.add_option("--threads", threads, "worker threads (0: one per core)");
    app.add_option("--cert", certFile, "TLS certificate chain (PEM)");
    app.add_option("--key", keyFile, "TLS private key (PEM)");
    app.add_option("--ticket-secret-file", secretFile,
                   "file holding the ticket secret shared with the backend");
    app.add_option("--log-level", logLevel, "debug, info, warn or error");
    app.add_flag("--dev-plain-ws", devPlainWs, "development only: serve plain ws:// without TLS");
    // Returns from main by itself for --help or a bad option, so nothing below runs in those
    // cases.
    CLI11_PARSE(app, argc, argv);

    Config config;
    try {
        // Later sources win: built-in defaults, then the file, then the command line. With port
        // 7000 in the file, --port 8000 gives 8000, and without the option 7000 stays.
        if (!configPath.empty()) {
            std::string text;
            if (!ReadFile(configPath, text)) {
                throw quorlan::services::ConfigError("", "", "cannot read config " + configPath);
            }
            quorlan::rooms::ApplyToml(config, text);
        }
        if (address) config.address = *address;
        if (port) config.port = *port;
        if (threads) config.threads = *threads;
        if (certFile) config.certFile = *certFile;
        if (keyFile) config.keyFile = *keyFile;
        if (logLevel) config.logLevel = *logLevel;
        // The flag can only switch plain WebSockets on; leaving it out does not undo the config
        // file.
        if (devPlainWs) config.devPlainWs = true;
        // The secret never travels on the command line, where other users could read it.
        if (secretFile) {
            std::string secret;
            if (!ReadFile(*secretFile, secret)) {
                throw quorlan::services::ConfigError("", "", "cannot read the ticket secret file");
            }
            // Editors and echo end a file with a line break that is not part of the secret:
            // "abc\r\n" becomes "abc". Spaces and inner line breaks stay.
            while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r'))
                secret.pop_back();
            config.ticketSecret = secret;
        } else if (const char* env = std::getenv("QUORLAN_ROOMS_TICKET_SECRET")) {
            // Read only when no secret file was named, and taken as it stands, line breaks
            // included. A variable that is set but empty still replaces the earlier value.
            config.ticketSecret = env;
        }
        // Must come after all the sources are merged, since a value from the file may be replaced
        // by an option.
        quorlan::rooms::Validate(config);
    } catch (const quorlan::services::ConfigError& e) {
        return quorlan::services::ReportConfigError("quorlan-rooms", e);
    }

    spdlog::set_pattern("ts=%Y-%m-%dT%H:%M:%S.%eZ level=%l %v", spdlog::pattern_time_type::utc);
    // For a name it does not know, from_str returns off instead of failing.
    spdlog::set_level(spdlog::level::from_str(config.logLevel));
    // The protobuf library reports bad client bytes (such as invalid UTF-8) on its own; those
    // frames are already refused and logged by the service, so its lines go to debug.
    google::protobuf::SetLogHandler(
        [](google::protobuf::LogLevel, const char*, int, const std::string& message) {
            spdlog::debug("event=protobuf message=\"{}\"", message);
        });
    if (config.devPlainWs) spdlog::warn("event=insecure reason=\"plain ws:// without TLS\"");
    // Done before the server exists, because each connection it accepts uses up a descriptor.
    const auto files = quorlan::services::RaiseOpenFileLimit();
    spdlog::info("event=open_file_limit soft={} was={} hard={}", files.now, files.before,
                 files.hard);

    quorlan::rooms::Server server(config);
    try {
        // Failures to start arrive as exceptions and end the process with status 1, before any
        // signal handling is set up.
        server.Start();
    } catch (const std::exception& e) {
        spdlog::error("event=start_failed reason=\"{}\"", e.what());
        return 1;
    }
    // A context of its own, run by the main thread alone, keeps the wait for signals apart from
    // the server's work.
    boost::asio::io_context signals;
    boost::asio::signal_set set(signals, SIGTERM, SIGINT);
    // One wait is all the work this context has, so run returns after the first signal. The set
    // stays registered until main ends, so a second SIGTERM during Drain does not kill the
    // process.
    set.async_wait([&](const boost::system::error_code& ec, int signal) {
        if (!ec) spdlog::info("event=signal signal={}", signal);
    });
    signals.run();
    // Reached only once the wait above has finished; the process exits with 0 after Drain returns.
    server.Drain();
    return 0;
}
